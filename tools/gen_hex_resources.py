#!/usr/bin/env python3
"""Writes the embedded HEX images under resources/HEX/.

The images are Orvix's own stand-ins: small calibration programs for the three RingCal chip
families and a bridge firmware image for the "Internal HEX" upgrade. Their bytes are made up
from a fixed seed so that the files never change between runs; the RingCal programs carry the
marker the virtual bridge looks for before it answers a calibration request.

The configuration generator's base image (246) is the touch-key firmware built from
resources/ZQ710; tools/build_template_image.sh writes it.

Usage: tools/gen_hex_resources.py [resources-dir]
"""
import os
import sys


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield (state >> 16) & 0xFF


def record(address, data, rtype=0):
    body = [len(data), (address >> 8) & 0xFF, address & 0xFF, rtype] + list(data)
    checksum = (0x100 - (sum(body) & 0xFF)) & 0xFF
    return ":" + "".join("%02X" % b for b in body) + "%02X" % checksum + "\n"


def hex_text(image):
    """image: dict address -> byte; written in 16-byte records of every 16-byte block present."""
    blocks = sorted({a & ~0xF for a in image})
    out = []
    for b in blocks:
        out.append(record(b, [image.get(b + k, 0xFF) for k in range(16)]))
    out.append(":00000001FF\n")
    return "".join(out)


def program(size, seed, marker, entry=0x30):
    rnd = lcg(seed)
    data = [next(rnd) for _ in range(size)]
    # A jump over the marker to the program body, as the chips start at address 0.
    data[0:3] = [0x02, (entry >> 8) & 0xFF, entry & 0xFF]
    text = marker.encode("ascii")
    data[0x10:0x10 + len(text)] = list(text)
    return data


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..",
                                                                "resources")
    out_dir = os.path.join(root, "HEX")
    os.makedirs(out_dir, exist_ok=True)
    images = {}
    # RingCal programs: one gap-free range from address 0, ending below 0x200.
    for rid, family, size in ((213, 1, 0x1A0), (212, 2, 0x180), (269, 3, 0x140)):
        data = program(size, 0x5200 + family, "ORVIX-RINGCAL-F%d" % family)
        images[rid] = {a: b for a, b in enumerate(data)}
    # Bridge firmware for the internal upgrade: 12 KiB from address 0.
    images[243] = {a: b for a, b in enumerate(program(0x3000, 0x2430, "ORVIX-BRIDGE-FW 1.0"))}
    for rid, image in images.items():
        with open(os.path.join(out_dir, "%d.hex" % rid), "w", newline="\n") as f:
            f.write(hex_text(image))


if __name__ == "__main__":
    main()
