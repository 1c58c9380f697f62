/*
 * main.c - OGM programming board: each press of START programs the target chip with the image
 * in hexArry and shows PASS or FAIL; the serial port logs what happened.
 */
#include "boot.h"
#include "key.h"
#include "led.h"
#include "system.h"
#include "timer.h"
#include "uart.h"

static void report(unsigned char result)
{
    static __code const char *const texts[] = {
        "PASS", "image broken", "no reply", "erase failed", "record failed at ", "exit failed",
    };
    uart_puts(result < sizeof(texts) / sizeof(texts[0]) ? texts[result] : "error");
    if (result == BOOT_ERR_RECORD) {
        unsigned int a = boot_failed_at();
        uart_puthex(a >> 8);
        uart_puthex(a & 0xFF);
    }
    uart_puts("\r\n");
}

void main(void)
{
    unsigned char result;
    system_init();
    uart_puts("OGM programmer ready\r\n");
    for (;;) {
        key_wait_press();
        led_show(LED_BUSY_ON);
        target_power(1);
        result = boot_program();
        target_power(0);
        led_show(result == BOOT_OK ? LED_PASS_ON : LED_FAIL_ON);
        report(result);
        key_wait_release();
    }
}
