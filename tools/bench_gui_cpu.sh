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
app="${1:-$here/build/src/gui/orvix}"
seconds="${2:-30}"
settle=5
target=20

if [ ! -x "$app" ]; then
    echo "bench_gui_cpu: $app not found (build the orvix target first)" >&2
    exit 2
fi
command -v xvfb-run >/dev/null || { echo "bench_gui_cpu: xvfb-run is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ORVIX_HOME="$work/home"
mkdir -p "$ORVIX_HOME"
cat > "$ORVIX_HOME/Orvix.ini" <<INI
[OrvixOption]
version=VALMORINE Orvix 1.9b
ConnectSettingVal=00010100000000
GraphCheck0=11111111111111111111111111111111
GraphCheck1=11111111111111111111111111111111
INI

total=$((settle + seconds + 2))
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$app" --sim --connect --print-status --quit-after "$total" >"$work/status.log" 2>"$work/stderr.log" &
runner=$!

# The application process under xvfb-run.
pid=""
for _ in $(seq 1 100); do
    pid="$(pgrep -n -f -x "$app --sim --connect --print-status --quit-after $total" || true)"
    [ -n "$pid" ] && break
    sleep 0.1
done
if [ -z "$pid" ]; then
    echo "bench_gui_cpu: the application did not start" >&2
    cat "$work/stderr.log" >&2
    exit 1
fi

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
rate="$(grep -o 'TXCount : [0-9]*' "$work/status.log" | awk -v skip="$settle" \
    'NR > skip { n++; sum += $3 } END { if (n) printf "%.0f", sum / n; else print "?" }')"

echo "orvix CPU: ${cpu}% of one core over ${seconds} s at ${rate} polls/s (target < ${target}%)"
awk -v c="$cpu" -v t="$target" 'BEGIN { exit !(c < t) }'
