/*
 * record.h - walking the records of hexArry.
 */
#ifndef RECORD_H
#define RECORD_H

#define RECORD_TYPE_DATA 0x00
#define RECORD_TYPE_END  0x01

/* Far more records than a 64 KiB image needs; an array without an end record stops here. */
#define RECORD_MAX_COUNT 8192

typedef const __code unsigned char *record_t;

record_t record_first(void);
record_t record_next(record_t r);
unsigned char record_type(record_t r);
/* Bytes the record occupies: length + 5. */
unsigned int record_size(record_t r);
/* Whether hexArry holds well-formed records (every checksum right) up to an end record. */
unsigned char record_check_image(void);

#endif
