#!/usr/bin/env bash
# Everything from nothing on Debian 12: packages, the build, every test, the sanitizer build's
# unit tests, the threaded tests under ThreadSanitizer and a bounded run of each fuzzer. Exits
# non-zero on the first failure; with CI=true a skipped test is a failure too, since CI has
# every package of scripts/packages and runs as root.
set -euo pipefail
case "${1:-}" in -h | -help | --help)
    cat <<'EOF'
usage: scripts/test.sh
Installs what is missing, builds with warnings as errors and runs every test, the sanitizer and
ThreadSanitizer steps and each fuzzer for QX_FUZZ_SECONDS (20) seconds: what CI runs. CI=true
makes a skipped test a failure. README.md, "CI's steps one by one", runs the steps alone.
EOF
    exit 0 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)
# Each step says when it starts, counted from the start of the run.
step() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
# The tests that ctest's logs list as skipped (a GTEST_SKIP), one a line.
skipped_in() { sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$@"; }
# Says which tests of a step were skipped; under CI that ends the run.
check_skips() {
    local skipped
    skipped=$(skipped_in "$@")
    [ -n "$skipped" ] || return 0
    echo "-- skipped: $(wc -l <<<"$skipped")"
    sed 's/^/   /' <<<"$skipped"
    if [ "${CI:-}" = true ]; then
        echo "== a test was skipped: CI has every package and runs as root, so it must run" >&2
        exit 1
    fi
}
# The ten slowest tests of a ctest log. awk reads the whole list: a head that stops early would
# end sort with SIGPIPE, and pipefail the run.
slowest() {
    echo "-- slowest:"
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.][0-9.]*\) sec$/\2 \1/p' "$1" \
        | sort -rn | awk 'NR <= 10 { printf "   %7.1f s  %s\n", $1, $2 }'
}

bash scripts/deps.sh

step "build (warnings are errors)"
bash scripts/build.sh build -DQX_WERROR=ON
# The tests that start a private Xvfb share a pool of a few slots (the resource spec file that
# ctest writes into the build tree: max(2, cores / 4) slots, or QX_XVFB_SLOTS).
step "tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 | tee build/ctest.log
echo "-- X server slots: $(sed -n 's/.*"slots": *\([0-9]*\).*/\1/p' build/xvfb-pool.json)"
slowest build/ctest.log
check_skips build/ctest.log

step "AddressSanitizer and UndefinedBehaviorSanitizer build: unit tests"
# Only the unit tests' executables and the stress run's are built: nothing else runs here.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=ON \
    -DQX_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target qx_sanitizer_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -L unit \
    | tee build-asan/ctest.log
echo "-- the Java gateway's stress run (two agents, many managers) under the same sanitizers"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$top/scripts/lsan_jvm.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --timeout 600 --no-tests=error \
    -R '^JavagwStress\.' | tee -a build-asan/ctest.log
check_skips build-asan/ctest.log

step "ThreadSanitizer build: the worker, queue, pipe and Java bridge tests"
# Only the threaded targets are built: the rest of the tree runs single-threaded.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=thread \
    -DQX_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target javagw_tests torq_tests torq_agent_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 \
    --no-tests=error -R '^(TorqThread|ToJavaTest|AgentTest)\.' | tee build-tsan/ctest.log
check_skips build-tsan/ctest.log

step "fuzzers (bounded runs)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON \
    -DQX_BENCH=OFF >/dev/null
mapfile -t fuzz_targets < <(cut -d'|' -f1 build-fuzz/fuzzers.txt | sed '/^$/d')
if [ ${#fuzz_targets[@]} -gt 0 ]; then
    cmake --build build-fuzz -j "$jobs" --target "${fuzz_targets[@]}"
fi
fuzz_seconds=${QX_FUZZ_SECONDS:-20}
while IFS='|' read -r name corpus; do
    [ -n "$name" ] || continue
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "-- $name for ${fuzz_seconds}s"
    "build-fuzz/fuzzers/$name" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
        -max_len=4096 "$work" 2>"build-fuzz/$name.log" \
        || { tail -n 60 "build-fuzz/$name.log"; exit 1; }
    tail -n 1 "build-fuzz/$name.log"
    rm -rf "$work"
done < <(cat build-fuzz/fuzzers.txt 2>/dev/null)
fuzzers=$(sed '/^$/d' build-fuzz/fuzzers.txt | wc -l)
logs=(build/ctest.log build-asan/ctest.log build-tsan/ctest.log)
# ctest counts a skipped test among those "out of" N.
total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "${logs[@]}" \
    | awk '{ n += $1 } END { print n + 0 }')
skipped=$(skipped_in "${logs[@]}" | wc -l)
echo "== all tests passed ($fuzzers fuzzers ran clean) in $((SECONDS / 60)) min $((SECONDS % 60)) s"
echo "$((total - skipped + fuzzers)) passed, 0 failed, $skipped skipped"
