# Shared by the window benchmarks (sourced, not run): a fresh settings location with every
# channel on in both charts, and the window started under Xvfb against the virtual bridge.
#
#   gui_bench_prepare NAME APP [GraphSettingVal]   makes $work with the settings file
#   gui_bench_start SECONDS                        starts the window; sets $pid and $runner

gui_bench_prepare() {
    bench_name="$1"
    app="$2"
    local graph="${3:-}"
    if [ ! -x "$app" ]; then
        echo "$bench_name: $app not found (build the orvix target first)" >&2
        exit 2
    fi
    command -v xvfb-run >/dev/null || { echo "$bench_name: xvfb-run is not installed" >&2; exit 2; }
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    export ORVIX_HOME="$work/home"
    mkdir -p "$ORVIX_HOME"
    # Bridge type KV2, whose line rate carries 100 polls a second.
    cat > "$ORVIX_HOME/Orvix.ini" <<INI
[OrvixOption]
version=VALMORINE Orvix 1.9b
ConnectSettingVal=00010100000000
GraphCheck0=11111111111111111111111111111111
GraphCheck1=11111111111111111111111111111111
INI
    if [ -n "$graph" ]; then
        echo "GraphSettingVal=$graph" >> "$ORVIX_HOME/Orvix.ini"
    fi
}

gui_bench_start() {
    local total="$1"
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$app" --sim --connect --print-status --quit-after "$total" \
        >"$work/status.log" 2>"$work/stderr.log" &
    runner=$!
    # The application process under xvfb-run.
    pid=""
    for _ in $(seq 1 100); do
        pid="$(pgrep -n -f -x "$app --sim --connect --print-status --quit-after $total" || true)"
        [ -n "$pid" ] && break
        sleep 0.1
    done
    if [ -z "$pid" ]; then
        echo "$bench_name: the application did not start" >&2
        cat "$work/stderr.log" >&2
        exit 1
    fi
}

# Mean polls per second the status line showed, leaving out the first SKIP lines.
gui_bench_poll_rate() {
    grep -o 'TXCount : [0-9]*' "$work/status.log" | awk -v skip="$1" \
        'NR > skip { n++; sum += $3 } END { if (n) printf "%.0f", sum / n; else print "?" }'
}
