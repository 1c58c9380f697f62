/*
 * touch.h - the scan of all touch channels.
 */
#ifndef TOUCH_H
#define TOUCH_H

#define TOUCH_MAX_CH 8

/* Starts over: the next TOUCH_CAL_SCANS scans learn the baselines. */
void touch_restart(void);
/* Samples every configured channel once and publishes the results in the registers. */
void touch_scan(void);

#endif
