/*
 * timer.h - the 1 ms tick.
 */
#ifndef TIMER_H
#define TIMER_H

#include "sfr.h"

void timer_init(void);
/* Milliseconds since timer_init(), wrapping at 65536. */
unsigned int timer_ms(void);

/* The prototype must be seen where main() is compiled. */
void timer0_isr(void) __interrupt(TIMER0_INTERRUPT);

#endif
