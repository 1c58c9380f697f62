/*
 * led.c - LED brightness and the per-phase pin images for the timer interrupt.
 *
 * Each LED has a brightness 0..LED_PWM_STEPS; in PWM phase p it is lit when its brightness is
 * above p. Without LED_PWM the brightness jumps between off and full; with it, it fades by one
 * step per LED_FADE_MS. With LED_LOW_DRIVING the pin sinks the LED current, so lit means low.
 */
#include "led.h"
#include "ports.h"
#include "registers.h"

volatile unsigned char led_mask[2];
volatile unsigned char led_image[2][LED_PWM_STEPS];

static __xdata unsigned char level[TOUCH_MAX_CH];
static unsigned char target_keys;

static void build_images(void)
{
    unsigned char phase;
    unsigned char i;
    for (phase = 0; phase < LED_PWM_STEPS; ++phase) {
        unsigned char lit[2] = {0, 0};
        for (i = 0; i < cfg.led_ch_num; ++i) {
            unsigned char pin = cfg.led_pin[i];
            if (ports_valid(pin) && level[i] > phase) {
                lit[ports_group(pin)] |= ports_mask(pin);
            }
        }
        /* One port image per assignment, so the interrupt never sees half of a phase. */
        led_image[0][phase] = (cfg.led_low ? ~lit[0] : lit[0]) & led_mask[0];
        led_image[1][phase] = (cfg.led_low ? ~lit[1] : lit[1]) & led_mask[1];
    }
}

void led_init(void)
{
    unsigned char i;
    unsigned char mask[2] = {0, 0};
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        level[i] = 0;
    }
    target_keys = 0;
    for (i = 0; i < cfg.led_ch_num; ++i) {
        unsigned char pin = cfg.led_pin[i];
        if (ports_valid(pin)) {
            mask[ports_group(pin)] |= ports_mask(pin);
            ports_make_output(pin);
        }
    }
    __critical {
        led_mask[0] = mask[0];
        led_mask[1] = mask[1];
    }
    build_images();
}

void led_set_keys(unsigned char keys)
{
    unsigned char i;
    if (keys == target_keys) {
        return; /* rebuilding the images costs a few milliseconds */
    }
    target_keys = keys;
    if (cfg.led_pwm) {
        return; /* led_step() fades towards the new targets */
    }
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        level[i] = (keys & (1 << i)) ? LED_PWM_STEPS : 0;
    }
    build_images();
}

void led_step(void)
{
    unsigned char i;
    unsigned char changed = 0;
    if (!cfg.led_pwm) {
        return;
    }
    for (i = 0; i < TOUCH_MAX_CH; ++i) {
        unsigned char want = (target_keys & (1 << i)) ? LED_PWM_STEPS : 0;
        if (level[i] < want) {
            ++level[i];
            changed = 1;
        } else if (level[i] > want) {
            --level[i];
            changed = 1;
        }
    }
    if (changed) {
        build_images();
    }
}
