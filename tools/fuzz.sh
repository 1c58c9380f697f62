#!/usr/bin/env bash
# Builds the fuzz targets (clang; core and the virtual bridge instrumented) and runs every target
# for SECONDS seconds from its seed corpus, with its dictionary and the largest input its kind
# can be (tests/fuzz/max_len). Prints each target's runs, coverage edges and corpus size; exits
# non-zero on any crash, leak, hang or sanitizer report.
#   tools/fuzz.sh [SECONDS] [TARGET...]        (FUZZ_BUILD=build-fuzz, FUZZ_JOBS=nproc)
# FUZZ_RUNS=N also ends each target after N inputs. The working corpus under FUZZ_BUILD stays,
# so a later run carries on from the coverage an earlier one reached.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DORVIX_FUZZ=ON -DORVIX_GUI=OFF \
    -DORVIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
printf '%-22s %12s %8s %8s\n' target runs edges corpus
for t in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$t
  work=$build/corpus/$t
  mkdir -p "$work" "$build/artifacts/$t"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/")
  [ -f "tests/fuzz/dict/$t.dict" ] && args+=(-dict="tests/fuzz/dict/$t.dict")
  max_len=$(awk -v t="$t" '$1 == t { print $2 }' tests/fuzz/max_len)
  [ -n "$max_len" ] && args+=(-max_len="$max_len")
  # A unit that runs this long is a hang in the code under test.
  args+=(-timeout=60)
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  log=$build/$t.log
  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  # New inputs go to the working corpus only; the checked-in seeds stay as they are.
  if "$build/tests/fuzz/$t" "${args[@]}" "${corpora[@]}" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$line")
  printf '%-22s %12s %8s %8s %s\n' "$t" "${runs:-?}" "${edges:-?}" "${corp:-?}" "$status"
  if [ "$status" != ok ]; then
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|==[0-9]+==' "$log" | head -20 || true
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (logs and inputs under $build/)"
  exit 1
fi
