/*
 * led.c - BUSY while programming, then PASS or FAIL until the next start.
 */
#include "led.h"
#include "sfr.h"

void led_show(unsigned char which)
{
    LED_BUSY = which != LED_BUSY_ON;
    LED_PASS = which != LED_PASS_ON;
    LED_FAIL = which != LED_FAIL_ON;
}
