/*
 * delay.c - a counted loop; one pass takes four machine cycles (DJNZ plus overhead) at one
 * machine cycle per microsecond.
 */
#include "delay.h"

void delay_us(unsigned char us)
{
    unsigned char n = (us + 3) >> 2;
    while (n--) {
        __asm__("nop");
        __asm__("nop");
    }
}
