#!/bin/sh
# Builds resources/HEX/246.hex, the configuration generator's template image, from the touch-key
# firmware project in resources/ZQ710.
#
# The project is laid out as the generator writes it (the "<id>_" prefixes stripped, the
# default Configuration.h, configuration.c as an include of it, both templates beside them with
# "_" appended), built with its own comp.sh and link.sh, and the image is written back without
# the configuration area (0x3C00 and up, which the generator adds itself) in 16-byte records.
#
# Usage: tools/build_template_image.sh [output.hex]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/resources/HEX/246.hex"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in "$root"/resources/ZQ710/*_*; do
    name=$(basename "$f")
    cp "$f" "$work/${name#*_}"
done
mv "$work/configuration.c" "$work/configuration.c_"
cp "$work/Configuration.h" "$work/Configuration.h_"
printf '\n#include "Configuration.h"\n\n\n' > "$work/configuration.c"

(cd "$work" && sh comp.sh && sh link.sh)

python3 - "$work/ZQ710.hex" "$out" <<'PY'
import sys

CONFIG_AREA = 0x3C00
image = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if not line.startswith(":"):
        continue
    raw = bytes.fromhex(line[1:])
    if raw[3] == 1:
        break
    if raw[3] != 0:
        continue
    addr = raw[1] << 8 | raw[2]
    for k, b in enumerate(raw[4:4 + raw[0]]):
        image[addr + k] = b

lines = []
for block in sorted({a & ~0xF for a in image if a < CONFIG_AREA}):
    body = [16, block >> 8, block & 0xFF, 0] + [image.get(block + k, 0xFF) for k in range(16)]
    body.append(-sum(body) & 0xFF)
    lines.append(":" + "".join("%02X" % b for b in body) + "\n")
lines.append(":00000001FF\n")
with open(sys.argv[2], "w", newline="\n") as f:
    f.writelines(lines)
PY
echo "wrote $out"
