/*
 * baseline.h - the untouched level of each channel.
 */
#ifndef BASELINE_H
#define BASELINE_H

void baseline_reset(unsigned char ch, unsigned int value);
unsigned int baseline_get(unsigned char ch);
/* Follows slow changes of the untouched level. `held` freezes it (a key is pressed); drifting
 * up stops once the value is `limit` or more above the baseline, so a slowly approaching
 * finger is not learnt as the new untouched level. */
void baseline_track(unsigned char ch, unsigned int value, unsigned char held, unsigned int limit);
/* value - baseline, 0 when the value is below the baseline. */
unsigned int baseline_delta(unsigned char ch, unsigned int value);

#endif
