#!/bin/sh
# Compiles every C source of the touch-key firmware to an object file (.rel) with SDCC for the
# 8051 core. Each file is named on its own line; nothing is built from file names.
set -e
cd "$(dirname "$0")"

cc() {
    sdcc -mmcs51 --model-small --std-sdcc11 --opt-code-size -c "$@"
}

cc main.c
cc system.c
cc clock.c
cc timer.c
cc delay.c
cc watchdog.c
cc ports.c
cc touch.c
cc sensing.c
cc filter.c
cc baseline.c
cc threshold.c
cc keys.c
cc led.c
cc i2c_slave.c
cc registers.c
cc flash.c
cc config_area.c
# The generated configuration.c only includes Configuration.h; compiling it checks the header
# on its own, and the empty unit it makes is not worth a warning.
cc --disable-warning 190 configuration.c
