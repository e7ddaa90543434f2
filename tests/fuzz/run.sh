#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan + coverage) and runs
# each for a bounded time. A crash, a leak, a hang or a broken property fails
# the run; the input that did it is kept and its path printed: save it under
# tests/fixtures/fuzz/<target>/ so that the ordinary test suite replays it.
#
#   bash tests/fuzz/run.sh [SECONDS [TARGET...]]     (default 60, all targets)
#
# Seeds: tests/fixtures/fuzz/<target>/, the other fixtures of tests/fixtures
# (the symbol fixtures with their .dcm files for the library target),
# and ../shared/corpus when it is there. The growing corpus and the artifacts
# live in $KVOR_FUZZ_BUILD (default build-fuzz) under fuzz-<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."

secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(lines lib net sym)
build=${KVOR_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVOR_FUZZ=ON -DKVOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target kvor_fuzz

shared=../shared/corpus
passed=0
failed=0
for t in "${targets[@]}"; do
  bin=$build/tests/fuzz/kvor_fuzz_$t
  if [ ! -x "$bin" ]; then
    echo "fuzz $t: no target built"
    continue
  fi
  work=$build/fuzz-$t
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  case $t in
    lines) kinds=(lib net); max_len=16384 ;;
    lib) kinds=(lib sym); max_len=65536 ;;
    net) kinds=(net); max_len=65536 ;;
    sym) kinds=(sym); max_len=65536 ;;
  esac
  [ -d "tests/fixtures/fuzz/$t" ] && seeds+=("tests/fixtures/fuzz/$t")
  for k in "${kinds[@]}"; do
    [ -d "tests/fixtures/$k" ] && seeds+=("tests/fixtures/$k")
    [ -d "$shared/$k" ] && seeds+=("$shared/$k")
  done
  echo "fuzz $t: ${secs}s, seeds ${seeds[*]}"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$bin" -max_total_time="$secs" -max_len="$max_len" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|stat::peak_rss_mb)' "$work/log" || true
    passed=$((passed + 1))
  else
    tail -n 60 "$work/log"
    echo "fuzz $t: FAILED; the input is in $work/artifacts/:"
    ls -l "$work/artifacts/"
    echo "save it as tests/fixtures/fuzz/$t/<what-it-shows> so that ctest replays it"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
