/*
 * main.h - firmware identity and the main loop's pace.
 */
#ifndef MAIN_H
#define MAIN_H

#define FW_VERSION 0x10 /* 1.0, read from REG_FW_VERSION */

#define SCAN_PERIOD_MS 10

#endif
