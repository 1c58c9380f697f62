/*
 * watchdog.h - the watchdog resets the controller when the main loop stops running.
 */
#ifndef WATCHDOG_H
#define WATCHDOG_H

void watchdog_init(void);
void watchdog_kick(void);

#endif
