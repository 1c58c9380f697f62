/*
 * delay.h - short busy waits, for settling times too short for the millisecond tick.
 */
#ifndef DELAY_H
#define DELAY_H

/* At least `us` microseconds (about 4 us granularity at the 12 MHz core clock). */
void delay_us(unsigned char us);

#endif
