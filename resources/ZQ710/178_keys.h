/*
 * keys.h - the key state machine of each channel.
 */
#ifndef KEYS_H
#define KEYS_H

void keys_reset(void);
/* Feeds one scan's touch decision; returns 1 while the key counts as pressed. */
unsigned char keys_update(unsigned char ch, unsigned char touched);
/* 1 once after a key was forced up for being held too long; the caller recalibrates. */
unsigned char keys_take_stuck(unsigned char ch);
/* Bit n set while key n is pressed. */
unsigned char keys_state(void);

#endif
