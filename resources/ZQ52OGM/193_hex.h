/*
 * hex.h - the target image, generated into hex.c from an Intel HEX file.
 *
 * hexArry holds the file's records back to back, each as its bytes: length, address high,
 * address low, type, the data, checksum. It carries no size; the image ends with the first
 * record of type 01 (record.c walks it).
 */
#ifndef HEX_H
#define HEX_H

/* The generated hex.c spells the code-space qualifier the short way. */
#ifndef code
#define code __code
#endif

extern unsigned char code hexArry[];

#endif
