/*
 * threshold.h - the touch decision per channel.
 */
#ifndef THRESHOLD_H
#define THRESHOLD_H

/* Whether `delta` counts as a touch. A pressed key is held down to 3/4 of the threshold
 * (CHn_MAX), so a reading hovering at the threshold does not chatter. A threshold of 0
 * disables the channel. */
unsigned char threshold_touched(unsigned char ch, unsigned int delta, unsigned char pressed);
/* Half the threshold: how far above the baseline it may still drift up. */
unsigned int threshold_drift_limit(unsigned char ch);

#endif
