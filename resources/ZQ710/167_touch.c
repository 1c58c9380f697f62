/*
 * touch.c - one scan: sample, smooth, compare with the baseline, decide, debounce, publish.
 *
 * Channels beyond TS_CH_NUM, or whose pin is PORT_NONE, are not sampled and never press.
 */
#include "touch.h"
#include "baseline.h"
#include "filter.h"
#include "keys.h"
#include "ports.h"
#include "registers.h"
#include "sensing.h"
#include "threshold.h"

/* Scans spent letting the filter settle before the baselines are taken. */
#define TOUCH_CAL_SCANS 8

static unsigned char cal_scans;

void touch_restart(void)
{
    unsigned char i;
    cal_scans = 0;
    keys_reset();
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        reg_put16(REG_RAW + 2 * i, 0);
        reg_put16(REG_BASELINE + 2 * i, 0);
        reg_put16(REG_DELTA + 2 * i, 0);
    }
}

static void scan_channel(unsigned char ch)
{
    unsigned char pin = cfg.ts_pin[ch];
    unsigned int value;
    unsigned int delta;
    unsigned char pressed;
    if (ch >= cfg.ts_ch_num || !ports_valid(pin)) {
        keys_update(ch, 0);
        return;
    }
    if (cal_scans == 0) {
        value = sensing_sample(pin);
        filter_reset(ch, value);
    } else {
        value = filter_update(ch, sensing_sample(pin));
    }
    if (cal_scans < TOUCH_CAL_SCANS) {
        baseline_reset(ch, value);
        delta = 0;
        pressed = 0;
    } else {
        delta = baseline_delta(ch, value);
        pressed = keys_update(ch, threshold_touched(ch, delta, (keys_state() >> ch) & 1));
        if (keys_take_stuck(ch)) {
            baseline_reset(ch, value);
            delta = 0;
        } else {
            baseline_track(ch, value, pressed, threshold_drift_limit(ch));
        }
    }
    reg_put16(REG_RAW + 2 * ch, value);
    reg_put16(REG_BASELINE + 2 * ch, baseline_get(ch));
    reg_put16(REG_DELTA + 2 * ch, delta);
}

void touch_scan(void)
{
    unsigned char ch;
    for (ch = 0; ch < TOUCH_MAX_CH; ++ch) {
        scan_channel(ch);
    }
    if (cal_scans < TOUCH_CAL_SCANS) {
        ++cal_scans;
    }
    reg_file[REG_KEY_STATE] = keys_state();
    ++reg_file[REG_SCAN_COUNT];
}
