/*
 * boot.c - the programming sequence:
 *
 *   enter (0xC1 <- 0x81), erase (0xC2 <- 0x81) and wait until 0xD1 reads 0xE0;
 *   for every record of hexArry up to and including the end record: each of its bytes to 0xC3,
 *   then 0xC4 <- 0x00, and wait until 0xD1 reads 0xE0;
 *   exit (0xC5 <- 0x81).
 *
 * Every wait is bounded. After a failure the target is left in its bootloader: it must not
 * start a half-written firmware, and the next run can begin again with the erase.
 */
#include "boot.h"
#include "delay.h"
#include "i2cmaster.h"
#include "record.h"
#include "timer.h"
#include "uart.h"

#define BOOT_ENTER_MS         50
#define BOOT_ERASE_TIMEOUT_MS 3000
#define BOOT_WRITE_TIMEOUT_MS 200
#define BOOT_POLL_MS          1

static unsigned int failed_at;

unsigned int boot_failed_at(void)
{
    return failed_at;
}

/* Polls the error-state register until it reads ready. A read the target does not acknowledge
 * (busy with flash) counts as not ready yet. */
static unsigned char wait_ready(unsigned int timeout_ms)
{
    unsigned int start = timer_ms();
    unsigned char state;
    do {
        if (i2c_read_reg(BOOT_REG_ERROR, &state) && state == BOOT_READY) {
            return 1;
        }
        delay_ms(BOOT_POLL_MS);
    } while ((unsigned int)(timer_ms() - start) < timeout_ms);
    return 0;
}

static unsigned char send_record(record_t r)
{
    unsigned int i;
    unsigned int size = record_size(r);
    for (i = 0; i < size; ++i) {
        if (!i2c_write_reg(BOOT_REG_DATA, r[i])) {
            return 0;
        }
    }
    return i2c_write_reg(BOOT_REG_WRITE, 0x00) && wait_ready(BOOT_WRITE_TIMEOUT_MS);
}

static void log_register(const char *name, unsigned char reg)
{
    unsigned char v;
    uart_puts(name);
    if (i2c_read_reg(reg, &v)) {
        uart_puthex(v);
    } else {
        uart_puts("--");
    }
    uart_puts("\r\n");
}

unsigned char boot_program(void)
{
    record_t r;
    if (!record_check_image()) {
        return BOOT_ERR_IMAGE;
    }
    if (!i2c_write_reg(BOOT_REG_ENTER, BOOT_CMD)) {
        return BOOT_ERR_NO_REPLY;
    }
    delay_ms(BOOT_ENTER_MS);
    log_register("boot version ", BOOT_REG_VERSION);
    log_register("boot state ", BOOT_REG_STATE);

    if (!i2c_write_reg(BOOT_REG_ERASE, BOOT_CMD) || !wait_ready(BOOT_ERASE_TIMEOUT_MS)) {
        return BOOT_ERR_ERASE;
    }
    for (r = record_first();; r = record_next(r)) {
        if (!send_record(r)) {
            failed_at = ((unsigned int)r[1] << 8) | r[2];
            return BOOT_ERR_RECORD;
        }
        if (record_type(r) == RECORD_TYPE_END) {
            break;
        }
    }
    return i2c_write_reg(BOOT_REG_EXIT, BOOT_CMD) ? BOOT_OK : BOOT_ERR_EXIT;
}
