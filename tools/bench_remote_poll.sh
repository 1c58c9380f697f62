#!/usr/bin/env bash
# Poll rate of orvix-cli monitor against the virtual bridge, direct on its tty and through a
# local ser2net (rfc2217:// and socket://), with the bridge's wire-time emulation on.
#
#   tools/bench_remote_poll.sh [build-dir] [seconds] [device]
#
# Prints one line per path with its polls per second and the share of the direct rate. A
# remote bridge is meant to keep at least 95 % of the direct rate.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-10}"
device="${3:-KV2}"
cli="$build/src/cli/orvix-cli"
sim="$build/src/sim/orvix-sim"
for b in "$cli" "$sim"; do
    [ -x "$b" ] || { echo "bench_remote_poll: $b not found (build orvix-cli and orvix-sim)" >&2; exit 2; }
done
ser2net="$(command -v ser2net || true)"
[ -n "$ser2net" ] || [ ! -x /usr/sbin/ser2net ] || ser2net=/usr/sbin/ser2net
[ -n "$ser2net" ] || { echo "bench_remote_poll: ser2net is not installed (tools/setup.sh)" >&2; exit 2; }

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export ORVIX_HOME="$work/home"
mkdir -p "$ORVIX_HOME"

"$sim" --device "$device" --link "$work/bridge" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/bridge" ] && break; sleep 0.1; done
tty="$(readlink -f "$work/bridge")"

# socket:// carries no line settings: the server's own must match the bridge type's rate.
case "$device" in
    V7100) baud=57600 ;; KV2) baud=250000 ;; KV3) baud=125000 ;; KV5) baud=115200 ;;
    *) echo "bench_remote_poll: unknown device $device" >&2; exit 2 ;;
esac
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rfc="$(free_port)"
raw="$(free_port)"
cat >"$work/ser2net.yaml" <<YAML
connection: &rfc
  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,$rfc
  connector: serialdev,$tty,9600n81,local
  options:
    chardelay: false
connection: &raw
  accepter: tcp(nodelay),127.0.0.1,$raw
  connector: serialdev,$tty,${baud}n81,local
  options:
    chardelay: false
YAML
"$ser2net" -n -d -c "$work/ser2net.yaml" >"$work/ser2net.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -qi ":$(printf '%04X' "$rfc") .* 0A " /proc/net/tcp && grep -qi ":$(printf '%04X' "$raw") .* 0A " /proc/net/tcp && break
    sleep 0.1
done

rate() {
    "$cli" monitor --port "$1" --device "$device" --rate 100 --seconds "$seconds" \
        >/dev/null 2>"$work/monitor.err" || { cat "$work/monitor.err" >&2; echo 0; return; }
    sed -n 's/^polls: .*, \([0-9.]*\) polls\/s$/\1/p' "$work/monitor.err" | tail -1
}

direct="$(rate "$tty")"
via_rfc="$(rate "rfc2217://127.0.0.1:$rfc")"
via_raw="$(rate "socket://127.0.0.1:$raw")"
share() { awk -v a="$1" -v b="$direct" 'BEGIN { if (b > 0) printf "%.1f", 100 * a / b; else print "n/a" }'; }
printf 'direct   %s  %7s polls/s\n' "$tty" "$direct"
printf 'rfc2217  ser2net  %7s polls/s  %s %% of direct\n' "$via_rfc" "$(share "$via_rfc")"
printf 'socket   ser2net  %7s polls/s  %s %% of direct\n' "$via_raw" "$(share "$via_raw")"
