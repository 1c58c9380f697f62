/*
 * configuration.c - reference copy.
 *
 * The configuration generator writes configuration.c as nothing but an include of the
 * Configuration.h it generates, and puts this text beside it as configuration.c_. The values
 * are used by config_area.c, which places them in the flash configuration area at 0x3C00, and
 * by registers.c, which loads them into the RAM registers at start-up.
 */
#include "Configuration.h"
