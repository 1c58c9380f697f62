/*
 * sfr.h - registers of the programming board's microcontroller and the board's pins.
 *
 * The board carries a plain 8052-compatible microcontroller (12 clocks per machine cycle) on an
 * 11.0592 MHz crystal. Its port pins are quasi-bidirectional: writing 1 releases a pin, which
 * the board's pull-ups then hold high, so the I2C lines need no direction register.
 */
#ifndef SFR_H
#define SFR_H

__sfr __at(0x80) P0;
__sfr __at(0x81) SP;
__sfr __at(0x87) PCON;
__sfr __at(0x88) TCON;
__sfr __at(0x89) TMOD;
__sfr __at(0x8A) TL0;
__sfr __at(0x8B) TL1;
__sfr __at(0x8C) TH0;
__sfr __at(0x8D) TH1;
__sfr __at(0x90) P1;
__sfr __at(0x98) SCON;
__sfr __at(0x99) SBUF;
__sfr __at(0xA0) P2;
__sfr __at(0xA8) IE;
__sfr __at(0xB0) P3;
__sfr __at(0xB8) IP;
__sfr __at(0xD0) PSW;
__sfr __at(0xE0) ACC;
__sfr __at(0xF0) B;

__sbit __at(0x8C) TR0;
__sbit __at(0x8D) TF0;
__sbit __at(0x8E) TR1;
__sbit __at(0x99) TI;
__sbit __at(0xA9) ET0;
__sbit __at(0xAF) EA;

/* Board pins. */
__sbit __at(0x90) LED_BUSY;   /* P1.0, lit when low */
__sbit __at(0x91) LED_PASS;   /* P1.1, lit when low */
__sbit __at(0x92) LED_FAIL;   /* P1.2, lit when low */
__sbit __at(0x93) TARGET_VDD; /* P1.3, high switches the target's supply on */
__sbit __at(0x96) I2C_SCL;    /* P1.6 */
__sbit __at(0x97) I2C_SDA;    /* P1.7 */
__sbit __at(0xB2) KEY_START;  /* P3.2, low while pressed */

#define TIMER0_INTERRUPT 1

#endif
