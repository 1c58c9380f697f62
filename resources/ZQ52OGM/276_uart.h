/*
 * uart.h - a one-way progress log on the serial port (9600 baud, 8N1).
 */
#ifndef UART_H
#define UART_H

void uart_init(void);
void uart_putc(char c);
void uart_puts(const char *s);
void uart_puthex(unsigned char b);

#endif
