/*
 * uart.c - serial mode 1 clocked by timer 1 in auto-reload mode: 11.0592 MHz / 12 / 32 / 3 =
 * 9600 baud. Sending waits for the previous byte, which is fine for a log.
 */
#include "uart.h"
#include "sfr.h"

#define BAUD_9600_RELOAD 0xFD

void uart_init(void)
{
    SCON = 0x50; /* mode 1, receiver on */
    TMOD = (TMOD & 0x0F) | 0x20;
    TH1 = BAUD_9600_RELOAD;
    TL1 = BAUD_9600_RELOAD;
    TR1 = 1;
    TI = 1; /* the transmitter is free */
}

void uart_putc(char c)
{
    while (!TI) {
    }
    TI = 0;
    SBUF = c;
}

void uart_puts(const char *s)
{
    while (*s) {
        uart_putc(*s++);
    }
}

void uart_puthex(unsigned char b)
{
    static __code const char digits[] = "0123456789ABCDEF";
    uart_putc(digits[b >> 4]);
    uart_putc(digits[b & 0x0F]);
}
