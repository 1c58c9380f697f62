/*
 * config_area.c - the configuration area at 0x3C00 and the built-in defaults.
 *
 * Both arrays hold the same 64 bytes, made from Configuration.h in the layout the
 * configuration tools write: the area is placed at its fixed flash address, where the tools can
 * rewrite it in a HEX image or through the registers, and the second copy stays in ordinary code
 * space as the fallback when the area has been erased.
 */
#include "config_types.h"
#include "Configuration.h"

#define B(v)  ((v) & 0xFF)
#define HI(v) (((v) >> 8) & 0xFF)

#define CONFIG_AREA_BYTES                                                                     \
    {                                                                                         \
        /* 0x3C00 */                                                                          \
        B(CON_TS_CH_NUM), B(CON_LED_CH_NUM), B(CON_SENSING_ADD_CNT_MAX),                     \
        B(CON_TS_SR_DEFULT_MODE_0), HI(CON_TSENCT_VAL_MODE_0), B(CON_TSENCT_VAL_MODE_0),     \
        B(CON_I2C_SLAVE_ID), B(CON_LED_LOW_DRIVING), B(CON_LED_PWM),                         \
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                                            \
        /* 0x3C10 */                                                                          \
        HI(CON_CH0_MAX), B(CON_CH0_MAX), HI(CON_CH1_MAX), B(CON_CH1_MAX),                    \
        HI(CON_CH2_MAX), B(CON_CH2_MAX), HI(CON_CH3_MAX), B(CON_CH3_MAX),                    \
        HI(CON_CH4_MAX), B(CON_CH4_MAX), HI(CON_CH5_MAX), B(CON_CH5_MAX),                    \
        HI(CON_CH6_MAX), B(CON_CH6_MAX), HI(CON_CH7_MAX), B(CON_CH7_MAX),                    \
        /* 0x3C20 */                                                                          \
        B(CON_TS_CH0), B(CON_TS_CH1), B(CON_TS_CH2), B(CON_TS_CH3),                          \
        B(CON_TS_CH4), B(CON_TS_CH5), B(CON_TS_CH6), B(CON_TS_CH7),                          \
        B(CON_LED_CH0), B(CON_LED_CH1), B(CON_LED_CH2), B(CON_LED_CH3),                      \
        B(CON_LED_CH4), B(CON_LED_CH5), B(CON_LED_CH6), B(CON_LED_CH7),                      \
        /* 0x3C30 */                                                                          \
        B(CON_MAGIC_CODE), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                         \
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF                                       \
    }

__code __at(CONFIG_AREA_ADDR) const unsigned char config_area[CONFIG_AREA_SIZE] =
    CONFIG_AREA_BYTES;

__code const unsigned char config_defaults[CONFIG_AREA_SIZE] = CONFIG_AREA_BYTES;
