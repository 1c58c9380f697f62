/*
 * system.c - puts every pin in its idle state before anything runs, then starts the tick and
 * the serial log.
 */
#include "system.h"
#include "delay.h"
#include "led.h"
#include "sfr.h"
#include "timer.h"
#include "uart.h"

/* A ZQ chip answers on I2C within a few tens of milliseconds after its supply rises. */
#define TARGET_START_MS 100

void system_init(void)
{
    EA = 0;
    TARGET_VDD = 0;
    I2C_SCL = 1;
    I2C_SDA = 1;
    KEY_START = 1; /* released, so the pin can be read */
    led_show(LED_OFF);
    timer_init();
    uart_init();
    EA = 1;
}

void target_power(unsigned char on)
{
    TARGET_VDD = on ? 1 : 0;
    if (on) {
        delay_ms(TARGET_START_MS);
    }
}
