#!/usr/bin/env python3
"""Reports the longest UI-thread stall of connect, disconnect, closing a busy tool window and
shutdown, as measured by the window test UiStall (a 16 ms timer on the UI thread).

    tools/ui_stall_report.py [--binary build/tests/orvix_gui_tests] [--runs 3] [--target 50]

Runs the test offscreen --runs times and prints, per phase, the worst and the median of the
longest gaps between two timer ticks. Exit status 1 when a phase's worst exceeds --target ms or
the test did not report every phase.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

PHASES = ["connect", "disconnect", "tool-close", "shutdown"]
LINE = re.compile(r"^ui-stall (\S+) (\d+)$")


def run_once(binary):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run(
        [binary, "--gtest_filter=UiStall.*"],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
        timeout=300,
    )
    found = {}
    for line in proc.stdout.splitlines():
        m = LINE.match(line.strip())
        if m:
            found[m.group(1)] = int(m.group(2))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--binary", default=os.path.join(here, "..", "build", "tests", "orvix_gui_tests")
    )
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--target", type=int, default=50, help="ms")
    args = parser.parse_args()

    samples = {p: [] for p in PHASES}
    for _ in range(args.runs):
        for phase, ms in run_once(args.binary).items():
            samples.setdefault(phase, []).append(ms)

    ok = True
    print(f"{'phase':<12} {'worst ms':>9} {'median ms':>10}  runs  (target < {args.target} ms)")
    for phase in PHASES:
        values = samples.get(phase, [])
        if not values:
            print(f"{phase:<12} {'-':>9} {'-':>10}  0     not reported")
            ok = False
            continue
        worst = max(values)
        mark = "" if worst < args.target else "  OVER"
        ok = ok and worst < args.target
        print(f"{phase:<12} {worst:>9} {statistics.median(values):>10.0f}  {len(values):<4}{mark}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
