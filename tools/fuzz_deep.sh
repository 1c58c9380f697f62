#!/usr/bin/env bash
# The deep fuzz run: every target (or those named) for ten minutes, then on until it has run
# ten million inputs, at most thirty minutes in all. Prints the coverage edges after the first
# ten minutes beside the final figures; exits non-zero on any finding.
#   tools/fuzz_deep.sh [TARGET...]      (FUZZ_BUILD as for tools/fuzz.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
want=10000000
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
status=0
summary=()
for t in "${targets[@]}"; do
  first=$(bash tools/fuzz.sh 600 "$t" | tail -n +2 | grep "^$t " || true)
  [ -z "$first" ] && { echo "$t: no result"; status=1; continue; }
  read -r _ runs edges10 corpus state <<<"$first"
  total=$runs
  edges=$edges10
  if [ "$state" = ok ] && [ "$runs" -lt "$want" ]; then
    more=$(FUZZ_RUNS=$((want - runs)) bash tools/fuzz.sh 1200 "$t" | tail -n +2 | grep "^$t " || true)
    read -r _ runs2 edges corpus state <<<"$more"
    total=$((runs + runs2))
  fi
  [ "$state" = ok ] || status=1
  summary+=("$(printf '%-22s %12s %10s %8s %8s %s' "$t" "$total" "$edges10" "$edges" "$corpus" "$state")")
  printf '%s\n' "${summary[-1]}"
done
printf '\n%-22s %12s %10s %8s %8s\n' target runs edges@10m edges corpus
printf '%s\n' "${summary[@]}"
exit $status
