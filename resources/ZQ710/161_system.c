/*
 * system.c - start-up order: the clock first (every timing depends on it), then the pins in a
 * safe state, then the tick and the watchdog.
 */
#include "system.h"
#include "clock.h"
#include "ports.h"
#include "sfr.h"
#include "timer.h"
#include "watchdog.h"

void system_init(void)
{
    EA = 0;
    clock_init();
    ports_init();
    timer_init();
    watchdog_init();
}

void system_run(void)
{
    EA = 1;
}
