/*
 * timer.c - timer 0 in 8-bit auto-reload mode, one interrupt every 250 machine cycles (250 us).
 *
 * Each interrupt advances the LED PWM phase and puts that phase's pin image on the ports (a
 * 4 ms PWM period, too fast to flicker); every fourth one advances the millisecond counter.
 */
#include "timer.h"
#include "led.h"
#include "sfr.h"

#define TICKS_PER_INTERRUPT 250
#define INTERRUPTS_PER_MS   4

static volatile unsigned int ms_count;
static unsigned char sub_ms;
static unsigned char pwm_phase;

void timer_init(void)
{
    ms_count = 0;
    sub_ms = 0;
    pwm_phase = 0;
    TMOD = (TMOD & 0xF0) | 0x02; /* timer 0, mode 2 */
    TH0 = (unsigned char)(256 - TICKS_PER_INTERRUPT);
    TL0 = (unsigned char)(256 - TICKS_PER_INTERRUPT);
    ET0 = 1;
    TR0 = 1;
}

void timer0_isr(void) __interrupt(TIMER0_INTERRUPT)
{
    pwm_phase = (pwm_phase + 1) & (LED_PWM_STEPS - 1);
    /* Only the LED pins change; the other pins of the port are inputs or unused. */
    P1 = (P1 & ~led_mask[0]) | led_image[0][pwm_phase];
    P2 = (P2 & ~led_mask[1]) | led_image[1][pwm_phase];
    if (++sub_ms == INTERRUPTS_PER_MS) {
        sub_ms = 0;
        ++ms_count;
    }
}

unsigned int timer_ms(void)
{
    unsigned int ms;
    __critical {
        ms = ms_count;
    }
    return ms;
}

unsigned char timer_due(unsigned int *since, unsigned int period)
{
    unsigned int late = timer_ms() - *since;
    if (late < period) {
        return 0;
    }
    /* Keep the pace, but after a long stall (a flash erase) start afresh instead of catching
     * up with a burst of periods. */
    *since += late < 2 * period ? period : late;
    return 1;
}
