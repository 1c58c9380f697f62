/*
 * system.h - bringing the controller up.
 */
#ifndef SYSTEM_H
#define SYSTEM_H

/* Clock, ports, tick and watchdog; interrupts stay off until system_run(). */
void system_init(void);
void system_run(void);

#endif
