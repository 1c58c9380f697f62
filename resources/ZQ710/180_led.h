/*
 * led.h - LED outputs: key n lights the LED on pin LED_CHn while n < LED_CH_NUM.
 */
#ifndef LED_H
#define LED_H

/* PWM resolution: brightness runs 0..LED_PWM_STEPS; a power of two. */
#define LED_PWM_STEPS 16

/* What the timer interrupt puts on P1 (index 0) and P2 (index 1) in each PWM phase. */
extern volatile unsigned char led_mask[2];
extern volatile unsigned char led_image[2][LED_PWM_STEPS];

void led_init(void);
/* Sets the targets from the pressed keys (bit n = key n). */
void led_set_keys(unsigned char keys);
/* Moves the brightness one step towards the targets; called every LED_FADE_MS. */
void led_step(void);

#define LED_FADE_MS 16

#endif
