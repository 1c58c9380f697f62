/*
 * clock.c - starts the internal RC oscillator and runs the core from it undivided.
 */
#include "clock.h"
#include "sfr.h"

void clock_init(void)
{
    unsigned int wait;
    OSCCON |= OSC_RC_ON;
    /* The oscillator reports stable within about 100 us; the bound only guards a broken part,
     * which then runs on from its reset clock. */
    for (wait = 0; wait < 2000 && !(OSCCON & OSC_RC_STABLE); ++wait) {
    }
    CKCON = 0;
}
