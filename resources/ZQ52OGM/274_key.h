/*
 * key.h - the START key.
 */
#ifndef KEY_H
#define KEY_H

/* Return once the key has been pressed, or released, for the debounce time. */
void key_wait_press(void);
void key_wait_release(void);

#endif
