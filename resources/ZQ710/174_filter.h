/*
 * filter.h - smoothing of the raw samples per channel.
 */
#ifndef FILTER_H
#define FILTER_H

void filter_reset(unsigned char ch, unsigned int value);
/* Feeds one raw sample; returns the smoothed value. */
unsigned int filter_update(unsigned char ch, unsigned int raw);

#endif
