/*
 * clock.h - core clock set-up.
 */
#ifndef CLOCK_H
#define CLOCK_H

/* Core clock after clock_init(): the 12 MHz RC undivided, one machine cycle per microsecond. */
#define CLOCK_HZ 12000000UL

void clock_init(void);

#endif
