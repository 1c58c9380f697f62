/*
 * i2cmaster.c - a bit-banged I2C master (standard mode or slower).
 *
 * A register write is  S addr+W reg value P;  a register read is  S addr+W reg Sr addr+R value
 * (NACK) P. With a 10-bit address, addr+W is the two bytes 11110(A9)(A8)0 and A7..A0, and after
 * the repeated start only the first byte is sent again, with R.
 *
 * The target may hold SCL low while it is busy (clock stretching); the master waits for the line
 * to rise, up to a bound, so a dead or missing target fails the transfer instead of hanging.
 */
#include "i2cmaster.h"
#include "delay.h"
#include "sfr.h"

#define HALF_BIT_US      5
#define STRETCH_LOOPS    2000 /* about 10 ms */
#define ADDR10_PREFIX    0xF0

static unsigned char scl_release(void)
{
    unsigned int n;
    I2C_SCL = 1;
    for (n = 0; n < STRETCH_LOOPS; ++n) {
        if (I2C_SCL) {
            return 1;
        }
    }
    return 0;
}

static void i2c_start(void)
{
    I2C_SDA = 1;
    scl_release();
    delay_us(HALF_BIT_US);
    I2C_SDA = 0;
    delay_us(HALF_BIT_US);
    I2C_SCL = 0;
}

static void i2c_stop(void)
{
    I2C_SDA = 0;
    delay_us(HALF_BIT_US);
    scl_release();
    delay_us(HALF_BIT_US);
    I2C_SDA = 1;
    delay_us(HALF_BIT_US);
}

/* Sends a byte; returns 1 on ACK. */
static unsigned char i2c_send(unsigned char b)
{
    unsigned char i;
    unsigned char ack;
    for (i = 0; i < 8; ++i) {
        I2C_SDA = (b & 0x80) ? 1 : 0;
        b <<= 1;
        delay_us(HALF_BIT_US);
        if (!scl_release()) {
            return 0;
        }
        delay_us(HALF_BIT_US);
        I2C_SCL = 0;
    }
    I2C_SDA = 1; /* let the target drive ACK */
    delay_us(HALF_BIT_US);
    if (!scl_release()) {
        return 0;
    }
    ack = I2C_SDA == 0;
    delay_us(HALF_BIT_US);
    I2C_SCL = 0;
    return ack;
}

/* Receives a byte and answers NACK: every read here is a single byte. */
static unsigned char i2c_receive_last(unsigned char *b)
{
    unsigned char i;
    unsigned char v = 0;
    I2C_SDA = 1;
    for (i = 0; i < 8; ++i) {
        delay_us(HALF_BIT_US);
        if (!scl_release()) {
            return 0;
        }
        v = (v << 1) | (I2C_SDA ? 1 : 0);
        delay_us(HALF_BIT_US);
        I2C_SCL = 0;
    }
    I2C_SDA = 1; /* NACK */
    delay_us(HALF_BIT_US);
    if (!scl_release()) {
        return 0;
    }
    delay_us(HALF_BIT_US);
    I2C_SCL = 0;
    *b = v;
    return 1;
}

static unsigned char send_address_write(void)
{
#if I2C_10BIT_ADDRESS
    return i2c_send(ADDR10_PREFIX | (((SLA1_ADDR) >> 7) & 0x06)) &&
           i2c_send((SLA1_ADDR) & 0xFF);
#else
    return i2c_send(((SLA1_ADDR) << 1) & 0xFE);
#endif
}

static unsigned char send_address_read(void)
{
#if I2C_10BIT_ADDRESS
    return i2c_send(ADDR10_PREFIX | (((SLA1_ADDR) >> 7) & 0x06) | 0x01);
#else
    return i2c_send((((SLA1_ADDR) << 1) & 0xFE) | 0x01);
#endif
}

unsigned char i2c_write_reg(unsigned char reg, unsigned char value)
{
    unsigned char ok;
    i2c_start();
    ok = send_address_write() && i2c_send(reg) && i2c_send(value);
    i2c_stop();
    return ok;
}

unsigned char i2c_read_reg(unsigned char reg, unsigned char *value)
{
    unsigned char ok;
    i2c_start();
    ok = send_address_write() && i2c_send(reg);
    if (ok) {
        i2c_start(); /* repeated start */
        ok = send_address_read() && i2c_receive_last(value);
    }
    i2c_stop();
    return ok;
}
