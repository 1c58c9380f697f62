/*
 * led.h - the three status LEDs.
 */
#ifndef LED_H
#define LED_H

#define LED_OFF  0
#define LED_BUSY_ON 1
#define LED_PASS_ON 2
#define LED_FAIL_ON 3

/* Lights exactly the LED named (or none). */
void led_show(unsigned char which);

#endif
