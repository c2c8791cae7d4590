#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and fixture tests,
# the same engine tests under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz
# target for a few seconds on its seed inputs.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export MTOOLS_SKIP_CHECK=1
passed=0
failed=0
status=0

run_ctest() {  # build-dir label
  local log
  log=$(mktemp)
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 900 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [ "$rc" -eq 0 ] || { echo "$2: ctest failed"; status=1; }
  rm -f "$log"
}

echo "== layer order of the includes"
if bash scripts/check-layers.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi

echo "== build (release with debug info)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j "$JOBS" || exit 1
run_ctest build main

echo "== engine tests under ASan/UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=ON -DSV_UI=OFF -DSV_BENCH=OFF >/dev/null || exit 1
cmake --build build-asan -j "$JOBS" || exit 1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan sanitizers

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSV_FUZZ=ON \
  -DSV_TESTS=OFF -DSV_UI=OFF -DSV_BENCH=OFF >/dev/null || exit 1
cmake --build build-fuzz -j "$JOBS" || exit 1
for target in build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds="fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  if "$target" -max_total_time="${SV_FUZZ_SECONDS:-5}" -rss_limit_mb=4096 -print_final_stats=0 \
       "$work" $seeds >"$work.log" 2>&1; then
    echo "fuzz $name: ok"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work.log"
    failed=$((failed + 1)); status=1
  fi
  rm -rf "$work" "$work.log"
done

echo "summary: $passed passed, $failed failed"
exit $status
