/*
 * ports.h - pin numbers as the configuration names them: 0..7 are P1.0..P1.7, 8..15 are
 * P2.0..P2.7, PORT_NONE (0xFF) is no pin.
 */
#ifndef PORTS_H
#define PORTS_H

#define PORT_PINS 16

void ports_init(void);
unsigned char ports_valid(unsigned char pin);
/* 0 for P1, 1 for P2. */
unsigned char ports_group(unsigned char pin);
unsigned char ports_mask(unsigned char pin);
void ports_make_output(unsigned char pin);

#endif
