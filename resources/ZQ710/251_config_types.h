/*
 * config_types.h - the names Configuration.h uses for its values, and the layout of the
 * configuration area in flash.
 */
#ifndef CONFIG_TYPES_H
#define CONFIG_TYPES_H

/* Noise-filter settings of the sensing unit (values of TSSR). */
#define TS0R_ 0x01
#define TS1R_ 0x06
#define TS2R_ 0x02
#define TS3R_ 0x0C
#define TS4R_ 0x14
#define TS5R_ 0x04
#define TS6R_ 0x18
#define TS7R_ 0x28

#define TRUE  1
#define FALSE 0

/* The configuration area: 64 bytes at the top of the code flash, in one erasable page. */
#define CONFIG_AREA_ADDR 0x3C00
#define CONFIG_AREA_SIZE 64

/* Byte offsets inside the area. */
#define CFG_TS_CH_NUM        0x00
#define CFG_LED_CH_NUM       0x01
#define CFG_SENSING_ADD_CNT  0x02
#define CFG_TS_SR_MODE       0x03
#define CFG_TSENCT_HIGH      0x04
#define CFG_TSENCT_LOW       0x05
#define CFG_I2C_SLAVE_ID     0x06
#define CFG_LED_LOW_DRIVING  0x07
#define CFG_LED_PWM          0x08
#define CFG_CH_MAX           0x10 /* eight thresholds, high byte first */
#define CFG_TS_PORT          0x20 /* eight touch pins */
#define CFG_LED_PORT         0x28 /* eight LED pins */
#define CFG_MAGIC_CODE       0x30

/* The area counts only while this byte is at CFG_MAGIC_CODE; an erased area reads 0xFF. */
#define CONFIG_MAGIC 0xAA
/* A port byte that names no pin. */
#define PORT_NONE 0xFF

/* The configuration compiled from Configuration.h, used when the flash area is not valid. */
extern __code const unsigned char config_defaults[CONFIG_AREA_SIZE];

#endif
