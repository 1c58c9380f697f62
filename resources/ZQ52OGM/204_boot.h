/*
 * boot.h - programming the target through its I2C bootloader.
 */
#ifndef BOOT_H
#define BOOT_H

/* Bootloader registers of the target. */
#define BOOT_REG_ENTER   0xC1 /* write BOOT_CMD: enter the bootloader */
#define BOOT_REG_ERASE   0xC2 /* write BOOT_CMD: erase the code flash */
#define BOOT_REG_DATA    0xC3 /* write one byte of the current HEX record */
#define BOOT_REG_WRITE   0xC4 /* write 0x00: program the record sent */
#define BOOT_REG_EXIT    0xC5 /* write BOOT_CMD: leave the bootloader, start the firmware */
#define BOOT_REG_ERROR   0xD1 /* reads BOOT_READY once the last step is done without error */
#define BOOT_REG_STATE   0xD3
#define BOOT_REG_VERSION 0xD4

#define BOOT_CMD   0x81
#define BOOT_READY 0xE0

/* Results of boot_program(). */
#define BOOT_OK          0
#define BOOT_ERR_IMAGE   1 /* hexArry is broken; the target was not touched */
#define BOOT_ERR_NO_REPLY 2 /* the target did not acknowledge entering the bootloader */
#define BOOT_ERR_ERASE   3 /* the erase did not finish */
#define BOOT_ERR_RECORD  4 /* a record was not taken; boot_failed_at() says where */
#define BOOT_ERR_EXIT    5

unsigned char boot_program(void);
/* The address of the record that failed (BOOT_ERR_RECORD). */
unsigned int boot_failed_at(void);

#endif
