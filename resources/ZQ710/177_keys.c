/*
 * keys.c - debounced key states.
 *
 *   RELEASED --touch--> PRESSING --KEY_DEBOUNCE scans--> PRESSED
 *   PRESSED --no touch--> RELEASING --KEY_DEBOUNCE scans--> RELEASED
 *
 * A touch lost while PRESSING, or found again while RELEASING, goes back to where it came
 * from. A key PRESSED for KEY_STUCK_SCANS is released and reported stuck: nobody holds a key
 * that long, so the baseline is wrong (water on the panel, an object lying on it) and is
 * learnt again from the present level.
 */
#include "keys.h"
#include "touch.h"

#define KEY_RELEASED  0
#define KEY_PRESSING  1
#define KEY_PRESSED   2
#define KEY_RELEASING 3

#define KEY_DEBOUNCE    3
#define KEY_STUCK_SCANS 2000 /* about 20 s at the 10 ms scan period */

static __xdata unsigned char state[TOUCH_MAX_CH];
static __xdata unsigned char count[TOUCH_MAX_CH];
static __xdata unsigned int held[TOUCH_MAX_CH];
static unsigned char stuck;
static unsigned char pressed_bits;

void keys_reset(void)
{
    unsigned char i;
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        state[i] = KEY_RELEASED;
        count[i] = 0;
        held[i] = 0;
    }
    stuck = 0;
    pressed_bits = 0;
}

unsigned char keys_update(unsigned char ch, unsigned char touched)
{
    unsigned char bit = 1 << ch;
    switch (state[ch]) {
    case KEY_RELEASED:
        if (touched) {
            state[ch] = KEY_PRESSING;
            count[ch] = 1;
        }
        break;
    case KEY_PRESSING:
        if (!touched) {
            state[ch] = KEY_RELEASED;
        } else if (++count[ch] >= KEY_DEBOUNCE) {
            state[ch] = KEY_PRESSED;
            held[ch] = 0;
        }
        break;
    case KEY_PRESSED:
        if (!touched) {
            state[ch] = KEY_RELEASING;
            count[ch] = 1;
        } else if (++held[ch] >= KEY_STUCK_SCANS) {
            state[ch] = KEY_RELEASED;
            stuck |= bit;
        }
        break;
    default: /* KEY_RELEASING */
        if (touched) {
            state[ch] = KEY_PRESSED;
        } else if (++count[ch] >= KEY_DEBOUNCE) {
            state[ch] = KEY_RELEASED;
        }
        break;
    }
    if (state[ch] == KEY_PRESSED || state[ch] == KEY_RELEASING) {
        pressed_bits |= bit;
    } else {
        pressed_bits &= ~bit;
    }
    return (pressed_bits & bit) != 0;
}

unsigned char keys_take_stuck(unsigned char ch)
{
    unsigned char bit = 1 << ch;
    if (stuck & bit) {
        stuck &= ~bit;
        return 1;
    }
    return 0;
}

unsigned char keys_state(void)
{
    return pressed_bits;
}
