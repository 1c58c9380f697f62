/*
 * i2c_slave.h - the host's access to the register map.
 *
 * A write transfer's first byte sets the register pointer; each further byte is written to the
 * register at the pointer, which then advances. A read transfer returns the registers from the
 * pointer on. The pointer wraps from 0xFF to 0x00. Writes to registers the host may not write
 * are acknowledged and dropped.
 */
#ifndef I2C_SLAVE_H
#define I2C_SLAVE_H

#include "sfr.h"

void i2c_slave_init(unsigned int address);

/* The prototype must be seen where main() is compiled. */
void i2c_slave_isr(void) __interrupt(I2C_INTERRUPT);

#endif
