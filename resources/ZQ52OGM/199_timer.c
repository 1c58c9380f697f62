/*
 * timer.c - timer 0 in 16-bit mode, reloaded in the interrupt: 922 machine cycles of
 * 1.085 us make one millisecond (0.04 % long, plenty for time-outs).
 */
#include "timer.h"
#include "system.h"

#define TICKS_PER_MS  ((unsigned int)(CLOCK_HZ / 12 / 1000 + 1))
#define RELOAD        ((unsigned int)(0x10000UL - TICKS_PER_MS))

static volatile unsigned int ms_count;

void timer_init(void)
{
    ms_count = 0;
    TMOD = (TMOD & 0xF0) | 0x01;
    TH0 = RELOAD >> 8;
    TL0 = RELOAD & 0xFF;
    ET0 = 1;
    TR0 = 1;
}

void timer0_isr(void) __interrupt(TIMER0_INTERRUPT)
{
    TR0 = 0;
    TH0 = RELOAD >> 8;
    TL0 = RELOAD & 0xFF;
    TR0 = 1;
    ++ms_count;
}

unsigned int timer_ms(void)
{
    unsigned int ms;
    __critical {
        ms = ms_count;
    }
    return ms;
}
