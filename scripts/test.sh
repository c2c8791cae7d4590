#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the layer check; the release
# build (GCC) and all its tests; the engine, its tests and the headless driver built with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer, and those tests again, the road tests
# included; then each libFuzzer target (clang) for a few seconds on its seed inputs.
# With CI=true every build treats warnings as errors. SV_JOBS overrides the parallelism.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

JOBS=${SV_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export MTOOLS_SKIP_CHECK=1
if [ "${CI:-}" = "true" ]; then WERROR=ON; else WERROR=OFF; fi
passed=0
failed=0
skipped=0
status=0
skip_notes=$(mktemp)
trap 'rm -f "$skip_notes"' EXIT

# configure build-dir c-compiler c++-compiler cmake-options...: a folder first made with another
# compiler is made again, since CMake keeps the compiler of its first run.
configure() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  local cache="$dir/CMakeCache.txt" want have
  want=$(realpath "$(command -v "$cxx")") || { echo "$cxx is not installed"; return 1; }
  if [ -f "$cache" ]; then
    have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
    have=$(realpath "$(command -v "$have")" 2>/dev/null)
    if [ "$have" != "$want" ]; then
      echo "($dir was made with another compiler; making it again)"
      rm -rf "$dir"
    fi
  fi
  local compilers=()
  [ -f "$cache" ] || compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
  cmake -S . -B "$dir" -G Ninja "${compilers[@]}" -DSV_WERROR="$WERROR" "$@" >/dev/null
}

# Turns the XML escapes of ctest's JUnit report back into text.
unescape() {
  sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&#10;/ /g' -e 's/&amp;/\&/g'
}

run_ctest() {  # build-dir label
  local log junit
  log=$(mktemp)
  junit=$(mktemp)
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 900 --output-junit "$junit" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total bad skip disabled
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    # ctest counts a skipped test among the passed ones, and leaves disabled ones out of the total.
    skip=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
    disabled=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$log")
    passed=$((passed + total - bad - skip))
    failed=$((failed + bad))
    skipped=$((skipped + skip + disabled))
  else
    echo "$2: ctest gave no summary"
    failed=$((failed + 1))
  fi
  # Each skipped test with the reason it gave: gtest prints "<file>:<line>: Skipped", the
  # reason, then "[  SKIPPED ] <name>".
  awk -v label="$2" '
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      disabled = ($0 ~ /status="disabled"/); skip = 0; inreason = 0; reason = ""
      if (disabled) reason = "disabled"
    }
    /<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/ { skip = 1 }
    skip && /^\[  SKIPPED \]/ { inreason = 0 }
    skip && inreason && NF { reason = reason (reason == "" ? "" : " ") $0 }
    skip && /: Skipped$/ { inreason = 1 }
    /<\/testcase>/ {
      if (skip || disabled) printf "%s: %s: %s\n", label, name, (reason == "" ? "no reason given" : reason)
      skip = 0; disabled = 0
    }
  ' "$junit" | unescape >>"$skip_notes"
  [ "$rc" -eq 0 ] || { echo "$2: ctest failed"; status=1; }
  rm -f "$log" "$junit"
}

echo "== layer order of the includes"
if bash scripts/check-layers.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi

echo "== build (release with debug info, GCC)"
configure build gcc g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
cmake --build build -j "$JOBS" || exit 1
run_ctest build main

echo "== engine, tests and headless driver under ASan/UBSan (clang)"
configure build-asan clang clang++ -DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=ON -DSV_UI=OFF -DSV_BENCH=ON || exit 1
cmake --build build-asan -j "$JOBS" || exit 1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan sanitizers

echo "== fuzz targets (clang)"
configure build-fuzz clang clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSV_FUZZ=ON \
  -DSV_TESTS=OFF -DSV_UI=OFF -DSV_BENCH=OFF || exit 1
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

if [ -s "$skip_notes" ]; then
  echo "== skipped tests"
  cat "$skip_notes"
fi
echo "summary: $passed passed, $failed failed, $skipped skipped"
exit $status
