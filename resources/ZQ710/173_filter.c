/*
 * filter.c - a first-order low-pass (exponential average) with weight 1/4 per new sample.
 *
 * It removes sample-to-sample noise while a real touch, which lasts tens of scans, still
 * reaches its full level within a few scans. Rounding half up makes the output settle within one
 * count of a steady input.
 */
#include "filter.h"
#include "touch.h"

#define FILTER_SHIFT 2

static __xdata unsigned int smooth[TOUCH_MAX_CH];

void filter_reset(unsigned char ch, unsigned int value)
{
    smooth[ch] = value;
}

unsigned int filter_update(unsigned char ch, unsigned int raw)
{
    unsigned int s = smooth[ch];
    if (raw >= s) {
        s += (raw - s + (1 << (FILTER_SHIFT - 1))) >> FILTER_SHIFT;
    } else {
        s -= (s - raw + (1 << (FILTER_SHIFT - 1))) >> FILTER_SHIFT;
    }
    smooth[ch] = s;
    return s;
}
