#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan + coverage) and runs
# each for a bounded time. A crash, a leak, a hang or a broken property fails
# the run; the input that did it is kept and its path printed: save it under
# tests/fixtures/fuzz/<target>/ so that the ordinary test suite replays it.
#
#   bash tests/fuzz/run.sh [SECONDS [TARGET...]]     (default 60, all targets)
#
# The targets are the tests/fuzz/fuzz_<target>.cpp files, every one of them
# unless named. They run side by side, as many at once as there are
# processors (at most 4; KVOR_FUZZ_JOBS sets it), each on one.
#
# Seeds: tests/fixtures/fuzz/<target>/ and the fixtures and corpus folders of
# the kinds of input that the target reads: a line "// fuzz seeds: KIND..." in
# its fuzz_<target>.cpp names them (each KIND is a folder of tests/fixtures
# and of ../shared/corpus, when there), "// fuzz max_len: N" the longest
# input; without them a target whose name has "sym" or "sexp" in it reads
# the symbol fixtures and corpus, any other all of them. The growing corpus
# and the artifacts live in $KVOR_FUZZ_BUILD (default build-fuzz) under
# fuzz-<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."

secs=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/fuzz_*.cpp; do
    t=${src##*/fuzz_}
    targets+=("${t%.cpp}")
  done
fi
build=${KVOR_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
fuzz_jobs=${KVOR_FUZZ_JOBS:-$(nproc)}
[ "$fuzz_jobs" -gt 4 ] && [ -z "${KVOR_FUZZ_JOBS:-}" ] && fuzz_jobs=4
[ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVOR_FUZZ=ON -DKVOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target kvor_fuzz

shared=../shared/corpus

# One target's run; its report goes to $work/report, its status to $work/status.
fuzz_one() {
  local t=$1 bin=$build/tests/fuzz/kvor_fuzz_$1 work=$build/fuzz-$1
  local src=tests/fuzz/fuzz_$t.cpp kinds=() seeds=() max_len=65536 line
  mkdir -p "$work/corpus" "$work/artifacts"
  : >"$work/report"
  line=$(grep -m1 -E '^// fuzz seeds:' "$src" 2>/dev/null || true)
  if [ -n "$line" ]; then
    read -r -a kinds <<<"${line#// fuzz seeds:}"
  else
    case $t in
      lines) kinds=(lib net); max_len=16384 ;;
      lib) kinds=(lib sym) ;;
      net) kinds=(net) ;;
      sym) kinds=(sym) ;;
      *sym*|*sexp*) kinds=(sym symframe symdraw) ;;
      *) kinds=(lib net sym symframe symdraw) ;;
    esac
  fi
  line=$(grep -m1 -E '^// fuzz max_len:' "$src" 2>/dev/null || true)
  [ -n "$line" ] && max_len=${line##*:} && max_len=${max_len// /}
  [ -d "tests/fixtures/fuzz/$t" ] && seeds+=("tests/fixtures/fuzz/$t")
  for k in "${kinds[@]}"; do
    [ -d "tests/fixtures/$k" ] && seeds+=("tests/fixtures/$k")
    [ -d "$shared/$k" ] && seeds+=("$shared/$k")
  done
  echo "fuzz $t: ${secs}s, seeds ${seeds[*]}" >>"$work/report"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$bin" -max_total_time="$secs" -max_len="$max_len" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|stat::peak_rss_mb)' \
      "$work/log" >>"$work/report" || true
    echo 0 >"$work/status"
  else
    {
      tail -n 60 "$work/log"
      echo "fuzz $t: FAILED; the input is in $work/artifacts/:"
      ls -l "$work/artifacts/"
      echo "save it as tests/fixtures/fuzz/$t/<what-it-shows> so that ctest replays it"
    } >>"$work/report"
    echo 1 >"$work/status"
  fi
}

passed=0
failed=0
run=()
for t in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/kvor_fuzz_$t" ]; then
    echo "fuzz $t: no target built"
    failed=$((failed + 1))
    continue
  fi
  rm -f "$build/fuzz-$t/status"
  run+=("$t")
  fuzz_one "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
done
wait
for t in "${run[@]}"; do
  cat "$build/fuzz-$t/report"
  if [ "$(cat "$build/fuzz-$t/status" 2>/dev/null)" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
