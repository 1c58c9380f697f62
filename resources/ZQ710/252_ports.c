/*
 * ports.c - pin numbering and pin modes.
 */
#include "ports.h"
#include "sfr.h"

void ports_init(void)
{
    /* Everything starts as an input; the LED module turns its pins into outputs. */
    P1MOD = 0x00;
    P2MOD = 0x00;
}

unsigned char ports_valid(unsigned char pin)
{
    return pin < PORT_PINS;
}

unsigned char ports_group(unsigned char pin)
{
    return pin >> 3;
}

unsigned char ports_mask(unsigned char pin)
{
    return 1 << (pin & 7);
}

void ports_make_output(unsigned char pin)
{
    if (!ports_valid(pin)) {
        return;
    }
    if (ports_group(pin) == 0) {
        P1MOD |= ports_mask(pin);
    } else {
        P2MOD |= ports_mask(pin);
    }
}
