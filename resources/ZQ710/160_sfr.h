/*
 * sfr.h - special function registers of the touch-key controller.
 *
 * The controller is an 8051 core (12 clocks per machine cycle) with a charge-counting touch
 * sensing unit, a hardware I2C slave with 10-bit address matching, a flash controller that
 * programs its own code flash, and a watchdog. The core registers are the standard 8051 ones.
 * The peripheral registers below describe a made-up but plausible part: their addresses and
 * bits are this project's own model, and a real part's data sheet replaces them.
 */
#ifndef SFR_H
#define SFR_H

/* Standard 8051 core. */
__sfr __at(0x80) P0;
__sfr __at(0x81) SP;
__sfr __at(0x87) PCON;
__sfr __at(0x88) TCON;
__sfr __at(0x89) TMOD;
__sfr __at(0x8A) TL0;
__sfr __at(0x8C) TH0;
__sfr __at(0x90) P1;
__sfr __at(0xA0) P2;
__sfr __at(0xA8) IE;
__sfr __at(0xB8) IP;
__sfr __at(0xD0) PSW;
__sfr __at(0xE0) ACC;
__sfr __at(0xF0) B;

__sbit __at(0x8C) TR0; /* TCON.4: timer 0 run */
__sbit __at(0x8D) TF0; /* TCON.5: timer 0 overflow */
__sbit __at(0xA9) ET0; /* IE.1: timer 0 interrupt enable */
__sbit __at(0xAF) EA;  /* IE.7: global interrupt enable */

/* Clock: a 12 MHz internal RC oscillator, divided by 2^CKCON for the core. */
__sfr __at(0x8E) CKCON;
__sfr __at(0x8F) OSCCON;
#define OSC_RC_ON     0x01
#define OSC_RC_STABLE 0x80

/* Port modes: a 1 bit makes the pin a push-pull output, a 0 bit an input. A touch pin stays an
 * input; the sensing unit reaches it through its own multiplexer (TSPIN). */
__sfr __at(0x91) P1MOD;
__sfr __at(0xA1) P2MOD;

/* Touch sensing unit. One conversion charges the electrode on pin TSPIN TSENCT times through
 * the series resistor chosen by TSSR and counts reference clocks meanwhile; the count grows
 * with the electrode's capacitance, so a finger raises it. */
__sfr __at(0x9A) TSCON;
__sfr __at(0x9B) TSPIN;   /* 0..7 = P1.0..P1.7, 8..15 = P2.0..P2.7 */
__sfr __at(0x9C) TSSR;    /* series resistor / noise filter selection (the TSnR_ codes) */
__sfr __at(0x9D) TSENCTH; /* charge cycles per conversion, high byte */
__sfr __at(0x9E) TSENCTL; /* charge cycles per conversion, low byte */
__sfr __at(0xA2) TSCNTH;  /* result, high byte; reading it latches the low byte */
__sfr __at(0xA3) TSCNTL;  /* result, low byte */
#define TS_ENABLE 0x80
#define TS_DONE   0x02
#define TS_START  0x01 /* clears itself when the conversion starts */

/* I2C slave. The unit matches the 10-bit address I2CADRH:I2CADRL, acknowledges by itself and
 * stretches the clock after each event until software writes I2CSTA. */
__sfr __at(0xB1) I2CCON;
__sfr __at(0xB2) I2CSTA;
__sfr __at(0xB3) I2CDAT;
__sfr __at(0xB4) I2CADRH; /* address bits 9..8 */
__sfr __at(0xB5) I2CADRL; /* address bits 7..0 */
#define I2C_ENABLE  0x80
#define I2C_10BIT   0x40
#define I2C_ST_ADRW 0x01 /* addressed for writing */
#define I2C_ST_ADRR 0x02 /* addressed for reading: load the first byte into I2CDAT */
#define I2C_ST_RX   0x04 /* a byte arrived in I2CDAT */
#define I2C_ST_TX   0x08 /* a byte went out and was acknowledged: load the next one */
#define I2C_ST_STOP 0x10 /* stop condition */

/* Flash controller. Every command needs the two-byte unlock sequence on FKEY first; the core
 * stalls until the command is done. Reading flash is an ordinary MOVC. */
__sfr __at(0xC1) FCON;
__sfr __at(0xC2) FADRH;
__sfr __at(0xC3) FADRL;
__sfr __at(0xC4) FDAT;
__sfr __at(0xC5) FKEY;
#define FLASH_CMD_PROGRAM 0x01 /* write FDAT to FADR (bits can only go from 1 to 0) */
#define FLASH_CMD_ERASE   0x02 /* set the 1 KiB page that holds FADR to 0xFF */
#define FLASH_ERROR       0x80 /* reads 1 after a command on a locked address */
#define FLASH_KEY1        0xA5
#define FLASH_KEY2        0x5A

/* Watchdog: resets the core unless cleared within its period. */
__sfr __at(0xC9) WDTCON;
__sfr __at(0xCA) WDTCLR;
#define WDT_ENABLE     0x80
#define WDT_PERIOD_512 0x05 /* about 512 ms */
#define WDT_CLEAR_KEY  0x5A

/* Extra interrupt enables; the I2C slave is interrupt 8 (vector 0x0043). */
__sfr __at(0xE8) EIE;
__sbit __at(0xE8) EI2C;
#define I2C_INTERRUPT 8

#endif
