#!/usr/bin/env bash
# CPU use of the window application while it polls the virtual bridge, measured under Xvfb.
#
#   tools/bench_gui_cpu.sh [path/to/orvix] [seconds] [limit]
#
# Starts orvix --sim --connect on a fresh settings location (bridge type KV2, whose line rate
# carries 100 polls a second; all 32 channels on in both charts, so the charts draw what an
# engineer watching them would see) and measures two spans of the given length:
#   filling    from 5 s after the start, while the charts still gather samples (every frame
#              lays the whole chart out afresh);
#   scrolling  once the charts hold their limit (graph settings Limit and Xmax, 10000 unless
#              given), where the window stays all day (the charts move by whole pixels).
# Each line gives the process's CPU time as a share of one core, the same without the thread of
# the virtual bridge (which stands in for the bridge box and is not the window's cost), and the
# poll rate the status line showed. The exit status says whether both spans met the target.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/gui_bench_lib.sh
. "$here/tools/gui_bench_lib.sh"
seconds="${2:-30}"
limit="${3:-10000}"
settle=5
target=10
if ! [[ "$limit" =~ ^[0-9]+$ ]] || [ "$limit" -lt 2 ] || [ "$limit" -gt 65535 ]; then
    echo "bench_gui_cpu: limit must be a number of samples in 2..65535" >&2
    exit 2
fi

# Stored order: Xmin, Limit, Ygap, Ymax, Ymin, Xmax, Dot, DotSize.
graph="$(printf '%04x%04x%04x%04x%04x%04x%04x%04x' 0 "$limit" 300 65535 0 "$limit" 0 1)"
gui_bench_prepare bench_gui_cpu "${1:-$here/build/src/gui/orvix}" "$graph"
# Long enough for both spans even at a slower poll rate; the run is ended once measured.
gui_bench_start $((settle + 2 * seconds + 2 * limit / 100 + 60))

hz="$(getconf CLK_TCK)"
# Ticks of the whole process, and of the virtual bridge's thread.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
bridge_ticks() {
    local n=0 t
    for t in /proc/"$pid"/task/*; do
        if [ "$(cat "$t/comm" 2>/dev/null)" = "orvix-sim" ]; then
            n=$((n + $(awk '{print $14 + $15}' "$t/stat")))
        fi
    done
    echo "$n"
}
polls() { grep -o 'TXCount : [0-9]*' "$work/status.log" | awk '{ n += $3 } END { print n + 0 }'; }
lines() { grep -c 'TXCount' "$work/status.log" || true; }

failed=0
measure() {
    local name="$1" t0 b0 s0 l0 t1 b1 s1 cpu window rate
    t0="$(ticks)"; b0="$(bridge_ticks)"; s0="$(date +%s.%N)"; l0="$(lines)"
    sleep "$seconds"
    t1="$(ticks)"; b1="$(bridge_ticks)"; s1="$(date +%s.%N)"
    cpu="$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$s0" -v e="$s1" \
        'BEGIN { printf "%.1f", 100 * (b - a) / hz / (e - s) }')"
    window="$(awk -v a="$t0" -v b="$t1" -v c="$b0" -v d="$b1" -v hz="$hz" -v s="$s0" -v e="$s1" \
        'BEGIN { printf "%.1f", 100 * ((b - a) - (d - c)) / hz / (e - s) }')"
    rate="$(gui_bench_poll_rate "$l0")"
    echo "orvix CPU, ${name}: ${cpu}% of one core (${window}% without the virtual bridge) over ${seconds} s at ${rate} polls/s (target < ${target}%)"
    awk -v c="$cpu" -v t="$target" 'BEGIN { exit !(c < t) }' || failed=1
}

sleep "$settle"
measure "filling"
while [ "$(polls)" -le "$((limit + 200))" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "bench_gui_cpu: the application ended before the charts reached their limit" >&2
        exit 1
    fi
    sleep 1
done
measure "scrolling"
kill "$pid" 2>/dev/null || true
wait "$runner" || true
exit "$failed"
