/*
 * main.c - touch-key firmware: configuration at start-up, then the scan loop.
 *
 * The loop scans every SCAN_PERIOD_MS, drives the LEDs from the key states, and does the flash
 * work the host asked for through the registers. Everything timing-critical (the PWM, the I2C
 * protocol) runs in interrupts; the loop only has to come round within the watchdog period.
 */
#include "main.h"
#include "i2c_slave.h"
#include "led.h"
#include "ports.h"
#include "registers.h"
#include "sensing.h"
#include "system.h"
#include "timer.h"
#include "touch.h"
#include "watchdog.h"

/* The address the I2C unit answers at; it is set up again only when that changes. */
static unsigned int active_address;
static unsigned char address_set;

/* Takes the configuration registers into use: pins and the scan start over. */
static void start_configuration(void)
{
    config_apply();
    ports_init();
    led_init();
    if (!address_set || cfg.slave_id != active_address) {
        i2c_slave_init(cfg.slave_id);
        active_address = cfg.slave_id;
        address_set = 1;
    }
    touch_restart();
}

static void do_host_requests(void)
{
    unsigned char events = reg_take_events();
    if (events & REG_EVENT_ERASE) {
        config_erase();
        config_load();
        start_configuration();
    } else if (events & REG_EVENT_STORE) {
        config_store();
        start_configuration();
    }
}

void main(void)
{
    unsigned int next_scan;
    unsigned int next_fade;

    system_init();
    reg_init();
    config_load();
    start_configuration();
    sensing_init();
    system_run();

    next_scan = timer_ms();
    next_fade = next_scan;
    for (;;) {
        watchdog_kick();
        do_host_requests();
        if (timer_due(&next_scan, SCAN_PERIOD_MS)) {
            touch_scan();
            led_set_keys(reg_file[REG_KEY_STATE]);
        }
        if (timer_due(&next_fade, LED_FADE_MS)) {
            led_step();
        }
    }
}
