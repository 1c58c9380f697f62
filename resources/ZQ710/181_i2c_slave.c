/*
 * i2c_slave.c - the I2C slave interrupt.
 *
 * The handler touches the register file directly and calls nothing, so no non-reentrant
 * function is shared with the main loop. Writes that need flash work (storing or erasing the
 * configuration) only raise an event for the main loop, and only at the stop condition: the
 * main loop may restart the I2C unit afterwards, which must not cut the host's transfer short.
 */
#include "i2c_slave.h"
#include "config_types.h"
#include "registers.h"

static unsigned char pointer;
static unsigned char pointer_set;
static unsigned char pending_events;

void i2c_slave_init(unsigned int address)
{
    EI2C = 0;
    I2CCON = 0;
    I2CADRH = (address >> 8) & 0x03;
    I2CADRL = address & 0xFF;
    pointer = 0;
    pointer_set = 0;
    pending_events = 0;
    I2CCON = I2C_ENABLE | I2C_10BIT;
    EI2C = 1;
}

void i2c_slave_isr(void) __interrupt(I2C_INTERRUPT)
{
    unsigned char status = I2CSTA;
    if (status & I2C_ST_ADRW) {
        pointer_set = 0;
    }
    if (status & I2C_ST_RX) {
        unsigned char b = I2CDAT;
        if (!pointer_set) {
            pointer = b;
            pointer_set = 1;
        } else {
            if (REG_IS_WRITABLE(pointer)) {
                reg_file[pointer] = b;
                if (pointer == REG_MAGIC_CODE && b == CONFIG_MAGIC) {
                    pending_events |= REG_EVENT_STORE;
                } else if (pointer == REG_CONFIG_CMD && b == REG_CMD_ERASE) {
                    pending_events |= REG_EVENT_ERASE;
                }
            }
            ++pointer;
        }
    }
    if (status & (I2C_ST_ADRR | I2C_ST_TX)) {
        I2CDAT = reg_file[pointer];
        ++pointer;
    }
    if (status & I2C_ST_STOP) {
        reg_events |= pending_events;
        pending_events = 0;
    }
    I2CSTA = 0; /* release the clock */
}
