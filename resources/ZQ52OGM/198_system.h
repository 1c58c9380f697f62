/*
 * system.h - board start-up and the target's supply.
 */
#ifndef SYSTEM_H
#define SYSTEM_H

#define CLOCK_HZ 11059200UL

void system_init(void);
/* Switches the target's supply; on waits until the target has started. */
void target_power(unsigned char on);

#endif
