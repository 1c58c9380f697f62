/*
 * flash.c - code flash access through the flash controller.
 *
 * Reads go through a code-space pointer (MOVC), so the compiler cannot fold them into the
 * values the image was built with: the configuration tools rewrite the area after the build.
 */
#include "flash.h"
#include "sfr.h"
#include "watchdog.h"

unsigned char flash_read(unsigned int addr)
{
    return *(const __code unsigned char *)addr;
}

/* One unlocked command. The interrupts stay off from the key sequence to the command, as the
 * controller drops the unlock on any other SFR access in between. */
static unsigned char flash_command(unsigned int addr, unsigned char value, unsigned char cmd)
{
    unsigned char ok;
    __critical {
        FADRH = addr >> 8;
        FADRL = addr & 0xFF;
        FDAT = value;
        FKEY = FLASH_KEY1;
        FKEY = FLASH_KEY2;
        FCON = cmd;
        ok = (FCON & FLASH_ERROR) == 0;
    }
    return ok;
}

unsigned char flash_erase_page(unsigned int addr)
{
    unsigned int a;
    unsigned int page = addr & ~(FLASH_PAGE_SIZE - 1);
    watchdog_kick(); /* an erase stalls the core for several milliseconds */
    if (!flash_command(page, 0xFF, FLASH_CMD_ERASE)) {
        return 0;
    }
    watchdog_kick();
    for (a = 0; a < FLASH_PAGE_SIZE; ++a) {
        if (flash_read(page + a) != 0xFF) {
            return 0;
        }
    }
    return 1;
}

unsigned char flash_program(unsigned int addr, unsigned char value)
{
    return flash_command(addr, value, FLASH_CMD_PROGRAM) && flash_read(addr) == value;
}
