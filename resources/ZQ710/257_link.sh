#!/bin/sh
# Links the objects of comp.sh into ZQ710.ihx and packs it into ZQ710.hex.
#
# --code-size 0x3C00 keeps all code below the configuration area; config_area.c places the
# area itself at 0x3C00..0x3C3F. The controller has 256 bytes of internal RAM and 512 bytes of
# external RAM (the register file lives there).
set -e
cd "$(dirname "$0")"

rm -f ZQ710.ihx ZQ710.hex ZQ710.hex.tmp
sdcc -mmcs51 --model-small --code-size 0x3C00 --iram-size 0x100 --xram-size 0x200 \
    -o ZQ710.ihx \
    main.rel system.rel clock.rel timer.rel delay.rel watchdog.rel ports.rel \
    touch.rel sensing.rel filter.rel baseline.rel threshold.rel keys.rel led.rel \
    i2c_slave.rel registers.rel flash.rel config_area.rel configuration.rel
# Written under another name first, so that ZQ710.hex never exists half-written.
packihx ZQ710.ihx > ZQ710.hex.tmp
mv ZQ710.hex.tmp ZQ710.hex
