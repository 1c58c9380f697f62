/*
 * i2cmaster.h - register access to the target chip at SLA1_ADDR.
 *
 * SLA1_ADDR, the target's slave address, is defined in front of this text by the source
 * generator. ZQ chips answer at a 10-bit address; a 7-bit target needs I2C_10BIT_ADDRESS 0.
 */
#ifndef I2CMASTER_H
#define I2CMASTER_H

#ifndef SLA1_ADDR
#error "SLA1_ADDR (the target's slave address) must be defined before this header"
#endif

#ifndef I2C_10BIT_ADDRESS
#define I2C_10BIT_ADDRESS 1
#endif

/* Both return 1 when the target acknowledged every byte, 0 otherwise. */
unsigned char i2c_write_reg(unsigned char reg, unsigned char value);
unsigned char i2c_read_reg(unsigned char reg, unsigned char *value);

#endif
