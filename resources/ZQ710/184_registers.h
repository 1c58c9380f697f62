/*
 * registers.h - the register map the I2C slave exposes, and the configuration it carries.
 *
 * The host reads and writes 256 byte registers. Status and measurements are read-only; the
 * configuration registers mirror the configuration area and may be written. A write of
 * CONFIG_MAGIC to REG_MAGIC_CODE stores the configuration registers in flash and applies them;
 * a write of REG_CMD_ERASE to REG_CONFIG_CMD erases the area, so the built-in defaults return.
 */
#ifndef REGISTERS_H
#define REGISTERS_H

#include "touch.h"

/* Status and measurements (read-only). 16-bit values are high byte first. */
#define REG_KEY_STATE   0x00 /* bit n: key n pressed */
#define REG_FW_VERSION  0x01
#define REG_STATUS      0x02
#define REG_SCAN_COUNT  0x03 /* counts completed scans, wraps */
#define REG_RAW         0x10 /* filtered count per channel, 8 x 2 bytes */
#define REG_BASELINE    0x20 /* baseline per channel, 8 x 2 bytes */
#define REG_DELTA       0x80 /* count above baseline per channel, 8 x 2 bytes */

/* REG_STATUS bits */
#define STATUS_CONFIG_FLASH 0x01 /* configuration came from the flash area */
#define STATUS_FLASH_ERROR  0x02 /* the last flash store or erase failed */
#define STATUS_SENSE_ERROR  0x04 /* a conversion did not finish */

/* Commands (write-only in effect). */
#define REG_CONFIG_CMD 0x35
#define REG_CMD_ERASE  0x81

/* Configuration registers. */
#define REG_I2C_SLAVE_ID    0x46
#define REG_TS_CH_NUM       0x47
#define REG_LED_CH_NUM      0x48
#define REG_SENSING_ADD_CNT 0x49
#define REG_MAGIC_CODE      0x4A
#define REG_LED_LOW_DRIVING 0x4B
#define REG_LED_PWM         0x4C
#define REG_TS_PORT         0x50 /* 8 bytes */
#define REG_LED_PORT        0x5C /* 8 bytes */
#define REG_CH_MAX          0x68 /* 8 x 2 bytes */
#define REG_TSENCT_HIGH     0xA5
#define REG_TSENCT_LOW      0xA6
#define REG_TS_SR_MODE      0xA7

/* What the I2C interrupt asks the main loop to do. */
#define REG_EVENT_STORE 0x01
#define REG_EVENT_ERASE 0x02

/* The configuration in use, taken from the registers by config_apply(). */
struct touch_config {
    unsigned char ts_ch_num;   /* 0..TOUCH_MAX_CH */
    unsigned char led_ch_num;  /* 0..TOUCH_MAX_CH */
    unsigned char add_cnt;     /* conversions summed per sample, 1..10 */
    unsigned char ts_sr;       /* TSSR value */
    unsigned int sense_count;  /* charge cycles per conversion, at least 1 */
    unsigned int slave_id;     /* 10-bit I2C address */
    unsigned char led_low;     /* LEDs are on when their pin is low */
    unsigned char led_pwm;     /* LEDs fade instead of switching */
    unsigned int ch_max[TOUCH_MAX_CH];
    unsigned char ts_pin[TOUCH_MAX_CH];
    unsigned char led_pin[TOUCH_MAX_CH];
};

extern __xdata volatile unsigned char reg_file[256];
extern volatile unsigned char reg_events;
extern __code const unsigned char reg_writable[32];
extern __xdata struct touch_config cfg;

#define REG_IS_WRITABLE(a) (reg_writable[(a) >> 3] & (1 << ((a) & 7)))

void reg_init(void);
void reg_put16(unsigned char addr, unsigned int value);
unsigned char reg_take_events(void);

void config_load(void);
void config_apply(void);
unsigned char config_store(void);
unsigned char config_erase(void);

#endif
