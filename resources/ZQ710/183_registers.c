/*
 * registers.c - the register file, and moving the configuration between the flash area, the
 * registers and the configuration in use.
 */
#include "registers.h"
#include "config_types.h"
#include "flash.h"
#include "main.h"

__xdata volatile unsigned char reg_file[256];
volatile unsigned char reg_events;
__xdata struct touch_config cfg;

/* One bit per register, set for the registers the host may write: 0x35, 0x46..0x4C,
 * 0x50..0x57, 0x5C..0x63, 0x68..0x77 and 0xA5..0xA7. */
__code const unsigned char reg_writable[32] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, /* 0x00..0x3F */
    0xC0, 0x1F, 0xFF, 0xF0, 0x0F, 0xFF, 0xFF, 0x00, /* 0x40..0x7F */
    0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, /* 0x80..0xBF */
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, /* 0xC0..0xFF */
};

/* Where each configuration byte lives: its offset in the flash area, its register. */
static __code const unsigned char config_map[][2] = {
    {CFG_TS_CH_NUM, REG_TS_CH_NUM},
    {CFG_LED_CH_NUM, REG_LED_CH_NUM},
    {CFG_SENSING_ADD_CNT, REG_SENSING_ADD_CNT},
    {CFG_TS_SR_MODE, REG_TS_SR_MODE},
    {CFG_TSENCT_HIGH, REG_TSENCT_HIGH},
    {CFG_TSENCT_LOW, REG_TSENCT_LOW},
    {CFG_I2C_SLAVE_ID, REG_I2C_SLAVE_ID},
    {CFG_LED_LOW_DRIVING, REG_LED_LOW_DRIVING},
    {CFG_LED_PWM, REG_LED_PWM},
    {CFG_CH_MAX + 0, REG_CH_MAX + 0},   {CFG_CH_MAX + 1, REG_CH_MAX + 1},
    {CFG_CH_MAX + 2, REG_CH_MAX + 2},   {CFG_CH_MAX + 3, REG_CH_MAX + 3},
    {CFG_CH_MAX + 4, REG_CH_MAX + 4},   {CFG_CH_MAX + 5, REG_CH_MAX + 5},
    {CFG_CH_MAX + 6, REG_CH_MAX + 6},   {CFG_CH_MAX + 7, REG_CH_MAX + 7},
    {CFG_CH_MAX + 8, REG_CH_MAX + 8},   {CFG_CH_MAX + 9, REG_CH_MAX + 9},
    {CFG_CH_MAX + 10, REG_CH_MAX + 10}, {CFG_CH_MAX + 11, REG_CH_MAX + 11},
    {CFG_CH_MAX + 12, REG_CH_MAX + 12}, {CFG_CH_MAX + 13, REG_CH_MAX + 13},
    {CFG_CH_MAX + 14, REG_CH_MAX + 14}, {CFG_CH_MAX + 15, REG_CH_MAX + 15},
    {CFG_TS_PORT + 0, REG_TS_PORT + 0}, {CFG_TS_PORT + 1, REG_TS_PORT + 1},
    {CFG_TS_PORT + 2, REG_TS_PORT + 2}, {CFG_TS_PORT + 3, REG_TS_PORT + 3},
    {CFG_TS_PORT + 4, REG_TS_PORT + 4}, {CFG_TS_PORT + 5, REG_TS_PORT + 5},
    {CFG_TS_PORT + 6, REG_TS_PORT + 6}, {CFG_TS_PORT + 7, REG_TS_PORT + 7},
    {CFG_LED_PORT + 0, REG_LED_PORT + 0}, {CFG_LED_PORT + 1, REG_LED_PORT + 1},
    {CFG_LED_PORT + 2, REG_LED_PORT + 2}, {CFG_LED_PORT + 3, REG_LED_PORT + 3},
    {CFG_LED_PORT + 4, REG_LED_PORT + 4}, {CFG_LED_PORT + 5, REG_LED_PORT + 5},
    {CFG_LED_PORT + 6, REG_LED_PORT + 6}, {CFG_LED_PORT + 7, REG_LED_PORT + 7},
    /* Last, so that a store cut short leaves the area without its magic code. */
    {CFG_MAGIC_CODE, REG_MAGIC_CODE},
};
#define CONFIG_MAP_SIZE (sizeof(config_map) / sizeof(config_map[0]))

void reg_init(void)
{
    unsigned int a;
    for (a = 0; a < 256; ++a) {
        reg_file[a] = 0;
    }
    reg_file[REG_FW_VERSION] = FW_VERSION;
    reg_events = 0;
}

/* The I2C interrupt reads registers at any time: a 16-bit value is changed as one. */
void reg_put16(unsigned char addr, unsigned int value)
{
    __critical {
        reg_file[addr] = value >> 8;
        reg_file[(unsigned char)(addr + 1)] = value & 0xFF;
    }
}

unsigned char reg_take_events(void)
{
    unsigned char e;
    __critical {
        e = reg_events;
        reg_events = 0;
    }
    return e;
}

/* Fills the configuration registers from the flash area when it carries the magic code, from
 * the built-in defaults otherwise. */
void config_load(void)
{
    unsigned char i;
    unsigned char from_flash =
        flash_read(CONFIG_AREA_ADDR + CFG_MAGIC_CODE) == CONFIG_MAGIC;
    for (i = 0; i < CONFIG_MAP_SIZE; ++i) {
        unsigned char ofs = config_map[i][0];
        reg_file[config_map[i][1]] =
            from_flash ? flash_read(CONFIG_AREA_ADDR + ofs) : config_defaults[ofs];
    }
    if (from_flash) {
        reg_file[REG_STATUS] |= STATUS_CONFIG_FLASH;
    } else {
        reg_file[REG_STATUS] &= ~STATUS_CONFIG_FLASH;
    }
}

static unsigned char clamp(unsigned char v, unsigned char lo, unsigned char hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static unsigned int reg16(unsigned char addr)
{
    unsigned int v;
    __critical {
        v = ((unsigned int)reg_file[addr] << 8) | reg_file[(unsigned char)(addr + 1)];
    }
    return v;
}

/* Takes the configuration registers into use, bounding what the loops index with. */
void config_apply(void)
{
    unsigned char i;
    cfg.ts_ch_num = clamp(reg_file[REG_TS_CH_NUM], 0, TOUCH_MAX_CH);
    cfg.led_ch_num = clamp(reg_file[REG_LED_CH_NUM], 0, TOUCH_MAX_CH);
    cfg.add_cnt = clamp(reg_file[REG_SENSING_ADD_CNT], 1, 10);
    cfg.ts_sr = reg_file[REG_TS_SR_MODE];
    cfg.sense_count = reg16(REG_TSENCT_HIGH);
    if (cfg.sense_count == 0) {
        cfg.sense_count = 1;
    }
    cfg.slave_id = reg_file[REG_I2C_SLAVE_ID];
    cfg.led_low = reg_file[REG_LED_LOW_DRIVING] != 0;
    cfg.led_pwm = reg_file[REG_LED_PWM] != 0;
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        cfg.ch_max[i] = reg16(REG_CH_MAX + 2 * i);
        cfg.ts_pin[i] = reg_file[REG_TS_PORT + i];
        cfg.led_pin[i] = reg_file[REG_LED_PORT + i];
    }
}

/* Rewrites the flash area from the configuration registers. Returns 1 when every byte reads
 * back as written. */
unsigned char config_store(void)
{
    unsigned char i;
    unsigned char ok = flash_erase_page(CONFIG_AREA_ADDR);
    for (i = 0; ok && i < CONFIG_MAP_SIZE; ++i) {
        ok = flash_program(CONFIG_AREA_ADDR + config_map[i][0], reg_file[config_map[i][1]]);
    }
    if (ok) {
        reg_file[REG_STATUS] &= ~STATUS_FLASH_ERROR;
    } else {
        reg_file[REG_STATUS] |= STATUS_FLASH_ERROR;
    }
    return ok;
}

/* Erases the flash area; the next config_load() takes the built-in defaults. */
unsigned char config_erase(void)
{
    unsigned char ok = flash_erase_page(CONFIG_AREA_ADDR);
    if (ok) {
        reg_file[REG_STATUS] &= ~STATUS_FLASH_ERROR;
    } else {
        reg_file[REG_STATUS] |= STATUS_FLASH_ERROR;
    }
    return ok;
}
