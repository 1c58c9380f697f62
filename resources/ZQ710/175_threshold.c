/*
 * threshold.c - per-channel thresholds with hysteresis.
 */
#include "threshold.h"
#include "registers.h"

unsigned char threshold_touched(unsigned char ch, unsigned int delta, unsigned char pressed)
{
    unsigned int on = cfg.ch_max[ch];
    if (on == 0) {
        return 0;
    }
    if (pressed) {
        /* The shift truncates: a threshold of 10 holds down to 8, and one below 4 gets no
           hysteresis. */
        return delta >= on - (on >> 2);
    }
    return delta >= on;
}

unsigned int threshold_drift_limit(unsigned char ch)
{
    unsigned int half = cfg.ch_max[ch] >> 1;
    /* Thresholds 0 and 1 halve to 0, a limit that would block all upward drift. */
    return half ? half : 1;
}
