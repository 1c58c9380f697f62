#!/bin/sh
# Links the objects of comp.sh into OGM.ihx and packs it into OGM.hex. The board's
# microcontroller has 64 KiB of code flash (the target image in hexArry takes most of it) and
# 256 bytes of internal RAM.
set -e
cd "$(dirname "$0")"

rm -f OGM.ihx OGM.hex OGM.hex.tmp
sdcc -mmcs51 --model-small --code-size 0x10000 --iram-size 0x100 \
    -o OGM.ihx \
    main.rel system.rel timer.rel delay.rel led.rel key.rel uart.rel \
    i2cmaster.rel boot.rel record.rel hex.rel
# Written under another name first, so that OGM.hex never exists half-written.
packihx OGM.ihx > OGM.hex.tmp
mv OGM.hex.tmp OGM.hex
