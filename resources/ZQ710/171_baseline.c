/*
 * baseline.c - baseline tracking.
 *
 * Temperature and humidity move the untouched count slowly in both directions. A value below
 * the baseline cannot be a touch (a finger only adds capacitance), so the baseline follows it
 * down quickly; upwards it creeps by one count every BASELINE_UP_SCANS scans, far slower than
 * any touch rises.
 */
#include "baseline.h"
#include "touch.h"

#define BASELINE_UP_SCANS 16

static __xdata unsigned int base[TOUCH_MAX_CH];
static __xdata unsigned char up_count[TOUCH_MAX_CH];

void baseline_reset(unsigned char ch, unsigned int value)
{
    base[ch] = value;
    up_count[ch] = 0;
}

unsigned int baseline_get(unsigned char ch)
{
    return base[ch];
}

void baseline_track(unsigned char ch, unsigned int value, unsigned char held, unsigned int limit)
{
    unsigned int b = base[ch];
    if (held) {
        up_count[ch] = 0;
        return;
    }
    if (value < b) {
        base[ch] = b - ((b - value + 1) >> 1);
        up_count[ch] = 0;
    } else if (value > b && value - b < limit) {
        if (++up_count[ch] >= BASELINE_UP_SCANS) {
            up_count[ch] = 0;
            base[ch] = b + 1;
        }
    } else {
        up_count[ch] = 0;
    }
}

unsigned int baseline_delta(unsigned char ch, unsigned int value)
{
    return value > base[ch] ? value - base[ch] : 0;
}
