/*
 * key.c - a contact bounces for a few milliseconds; a level counts once it has held for
 * KEY_DEBOUNCE_MS without a change.
 */
#include "key.h"
#include "sfr.h"
#include "timer.h"

#define KEY_DEBOUNCE_MS 20

static void wait_level(unsigned char pressed)
{
    unsigned int since = timer_ms();
    for (;;) {
        if ((KEY_START == 0) != pressed) {
            since = timer_ms();
        } else if ((unsigned int)(timer_ms() - since) >= KEY_DEBOUNCE_MS) {
            return;
        }
    }
}

void key_wait_press(void)
{
    wait_level(1);
}

void key_wait_release(void)
{
    wait_level(0);
}
