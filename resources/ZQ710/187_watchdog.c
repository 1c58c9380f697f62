/*
 * watchdog.c - a 512 ms watchdog, cleared once per main-loop pass and around long flash work.
 */
#include "watchdog.h"
#include "sfr.h"

void watchdog_init(void)
{
    WDTCLR = WDT_CLEAR_KEY;
    WDTCON = WDT_ENABLE | WDT_PERIOD_512;
}

void watchdog_kick(void)
{
    WDTCLR = WDT_CLEAR_KEY;
}
