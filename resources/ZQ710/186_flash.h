/*
 * flash.h - reading and rewriting the code flash (used for the configuration area).
 */
#ifndef FLASH_H
#define FLASH_H

#define FLASH_PAGE_SIZE 1024

unsigned char flash_read(unsigned int addr);
/* Both return 1 on success, 0 when the controller refused or the result does not read back. */
unsigned char flash_erase_page(unsigned int addr);
unsigned char flash_program(unsigned int addr, unsigned char value);

#endif
