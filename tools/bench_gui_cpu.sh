#!/usr/bin/env bash
# CPU use of the window application while it polls the virtual bridge, measured under Xvfb.
#
#   tools/bench_gui_cpu.sh [path/to/orvix] [seconds]
#
# Starts orvix --sim --connect on a fresh settings location (bridge type KV2, whose line rate
# carries 100 polls a second), lets it settle, then reports the process's CPU time over the
# measured span as a share of one core, with the poll rate the status line showed. All 32
# channels are on in both charts, so the charts draw what an engineer watching them would see.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/gui_bench_lib.sh
. "$here/tools/gui_bench_lib.sh"
seconds="${2:-30}"
settle=5
target=10

gui_bench_prepare bench_gui_cpu "${1:-$here/build/src/gui/orvix}"
total=$((settle + seconds + 2))
gui_bench_start "$total"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"

sleep "$settle"
t0="$(ticks "$pid")"
s0="$(date +%s.%N)"
sleep "$seconds"
t1="$(ticks "$pid")"
s1="$(date +%s.%N)"
wait "$runner" || true

cpu="$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$s0" -v e="$s1" \
    'BEGIN { printf "%.1f", 100 * (b - a) / hz / (e - s) }')"
rate="$(gui_bench_poll_rate "$settle")"

echo "orvix CPU: ${cpu}% of one core over ${seconds} s at ${rate} polls/s (target < ${target}%)"
awk -v c="$cpu" -v t="$target" 'BEGIN { exit !(c < t) }'
