/*
 * record.c - the image is checked whole before the target is touched: erasing the target and
 * then finding a broken record would leave it without firmware.
 */
#include "record.h"
#include "hex.h"

record_t record_first(void)
{
    return hexArry;
}

unsigned int record_size(record_t r)
{
    return (unsigned int)r[0] + 5;
}

record_t record_next(record_t r)
{
    return r + record_size(r);
}

unsigned char record_type(record_t r)
{
    return r[3];
}

static unsigned char record_valid(record_t r)
{
    unsigned int i;
    unsigned char sum = 0;
    unsigned int size = record_size(r);
    for (i = 0; i < size; ++i) {
        sum += r[i];
    }
    return sum == 0;
}

unsigned char record_check_image(void)
{
    record_t r = record_first();
    unsigned int n;
    for (n = 0; n < RECORD_MAX_COUNT; ++n) {
        if (!record_valid(r)) {
            return 0;
        }
        if (record_type(r) == RECORD_TYPE_END) {
            return 1;
        }
        r = record_next(r);
    }
    return 0;
}
