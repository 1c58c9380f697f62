/*
 * sensing.h - one sample of one electrode from the touch sensing unit.
 */
#ifndef SENSING_H
#define SENSING_H

void sensing_init(void);
/* The sum of cfg.add_cnt conversions on `pin`, saturated at 0xFFFF. Sets STATUS_SENSE_ERROR
 * and returns 0 when the unit does not finish a conversion. */
unsigned int sensing_sample(unsigned char pin);

#endif
