/*
 * sensing.c - drives the charge-counting sensing unit.
 *
 * Summing several conversions (SENSING_ADD_CNT_MAX) trades scan time for noise: uncorrelated
 * noise grows with the square root of the count while the touch signal grows with the count.
 */
#include "sensing.h"
#include "delay.h"
#include "registers.h"
#include "sfr.h"

/* A conversion of 65535 charge cycles takes under 70 ms; a bound far above that on the wait
 * keeps a stuck unit from hanging the scan (the watchdog would reset the part instead). */
#define CONVERSION_POLLS 20000
/* The electrode settles after the multiplexer switches. */
#define PIN_SETTLE_US 20

void sensing_init(void)
{
    TSCON = TS_ENABLE;
}

unsigned int sensing_sample(unsigned char pin)
{
    unsigned long sum = 0;
    unsigned char n;
    TSPIN = pin;
    TSSR = cfg.ts_sr;
    TSENCTH = cfg.sense_count >> 8;
    TSENCTL = cfg.sense_count & 0xFF;
    delay_us(PIN_SETTLE_US);
    for (n = 0; n < cfg.add_cnt; ++n) {
        unsigned int polls = 0;
        unsigned char high;
        TSCON = TS_ENABLE | TS_START;
        while (!(TSCON & TS_DONE)) {
            if (++polls == CONVERSION_POLLS) {
                reg_file[REG_STATUS] |= STATUS_SENSE_ERROR;
                return 0;
            }
        }
        high = TSCNTH; /* latches the low byte */
        sum += ((unsigned int)high << 8) | TSCNTL;
    }
    return sum > 0xFFFF ? 0xFFFF : (unsigned int)sum;
}
