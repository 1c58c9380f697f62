#!/bin/sh
# Compiles every C source of the programming board to an object file (.rel) with SDCC for the
# 8051 core. Each file is named on its own line; nothing is built from file names.
set -e
cd "$(dirname "$0")"

cc() {
    sdcc -mmcs51 --model-small --std-sdcc11 --opt-code-size -c "$@"
}

cc main.c
cc system.c
cc timer.c
cc delay.c
cc led.c
cc key.c
cc uart.c
cc i2cmaster.c
cc boot.c
cc record.c
cc hex.c
