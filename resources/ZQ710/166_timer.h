/*
 * timer.h - the 250 us system tick: the millisecond counter and the LED PWM phase.
 */
#ifndef TIMER_H
#define TIMER_H

#define TIMER0_INTERRUPT 1

void timer_init(void);
/* Milliseconds since timer_init(), wrapping at 65536. */
unsigned int timer_ms(void);
/* Whether `period` ms have passed since *since; if so, moves *since on by one period. */
unsigned char timer_due(unsigned int *since, unsigned int period);

/* The prototype must be seen where main() is compiled. */
void timer0_isr(void) __interrupt(TIMER0_INTERRUPT);

#endif
