/*
 * delay.h - waits.
 */
#ifndef DELAY_H
#define DELAY_H

/* Busy wait of at least `us` microseconds, for the I2C bit timing. */
void delay_us(unsigned char us);
/* Wait on the millisecond tick. */
void delay_ms(unsigned int ms);

#endif
