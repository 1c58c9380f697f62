#!/usr/bin/env bash
# Resident memory of the window application while it polls the virtual bridge under Xvfb.
#
#   tools/bench_gui_memory.sh LIMIT [minutes] [path/to/orvix]
#
# Starts orvix --sim --connect at 100 polls a second with all 32 channels on in both charts and
# the charts' sample limit (the graph settings' Limit, also their Xmax) set to LIMIT, then prints
# the process's resident memory (VmRSS) once a minute with the samples polled so far. Once the
# polls pass LIMIT the charts hold LIMIT samples each and the figure should stay flat; the last
# line compares the final figure with the first one taken a whole minute after the limit was
# reached.
#
# The Limit setting is stored as four hexadecimal digits: LIMIT must lie in 2..65535.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/gui_bench_lib.sh
. "$here/tools/gui_bench_lib.sh"
limit="${1:-}"
minutes="${2:-10}"
if ! [[ "$limit" =~ ^[0-9]+$ ]] || [ "$limit" -lt 2 ] || [ "$limit" -gt 65535 ]; then
    echo "bench_gui_memory: LIMIT must be a number of samples in 2..65535 (the setting has four hex digits)" >&2
    exit 2
fi
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
    echo "bench_gui_memory: minutes must be a whole number of at least 1" >&2
    exit 2
fi
# Stored order: Xmin, Limit, Ygap, Ymax, Ymin, Xmax, Dot, DotSize.
graph="$(printf '%04x%04x%04x%04x%04x%04x%04x%04x' 0 "$limit" 300 65535 0 "$limit" 0 1)"
gui_bench_prepare bench_gui_memory "${3:-$here/build/src/gui/orvix}" "$graph"
gui_bench_start $((minutes * 60 + 30))

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
polls() { grep -o 'TXCount : [0-9]*' "$work/status.log" | awk '{ n += $3 } END { print n + 0 }'; }

echo "limit ${limit} samples, ${minutes} min"
full=""
before=0 # polls counted at the previous figure
for m in $(seq 1 "$minutes"); do
    sleep 60
    kb="$(rss "$pid" || true)"
    if [ -z "$kb" ]; then
        echo "bench_gui_memory: the application ended early" >&2
        cat "$work/stderr.log" >&2
        exit 1
    fi
    n="$(polls)"
    echo "minute ${m}: VmRSS ${kb} kB after ${n} polls"
    # The reference is the first figure a whole minute after the limit was reached: the minute
    # in which it is reached still fills the charts (and their buffers take their last step).
    if [ -z "$full" ] && [ "$before" -ge "$limit" ]; then
        full="$kb"
        full_minute="$m"
    fi
    before="$n"
done
wait "$runner" || true
echo "poll rate: $(gui_bench_poll_rate 2) polls/s (status line mean, first two seconds left out)"
if [ -z "$full" ]; then
    echo "limit not reached a minute before the end: no figure to compare (run longer)"
    exit 1
fi
echo "after the limit: minute ${full_minute} ${full} kB, last ${kb} kB, change $((kb - full)) kB"
