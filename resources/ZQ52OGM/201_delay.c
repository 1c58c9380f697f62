/*
 * delay.c - waits. One pass of the delay_us loop takes about four machine cycles (4.3 us), so it
 * rounds the wait up to whole passes.
 */
#include "delay.h"
#include "timer.h"

void delay_us(unsigned char us)
{
    unsigned char n = (us + 3) >> 2;
    while (n--) {
        __asm__("nop");
    }
}

void delay_ms(unsigned int ms)
{
    unsigned int start = timer_ms();
    /* One extra tick: the first may already be almost over. */
    while ((unsigned int)(timer_ms() - start) <= ms) {
    }
}
