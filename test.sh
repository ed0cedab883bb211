#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Any test failure or sanitizer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build=build/test
# A folder made by another generator cannot be reused by this one.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# A clean build in minutes: files compiled in batches of up to 16 (each header parsed once per
# batch), and line tables only for debug information (sanitizer reports still name file and line).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DTALVO_SANITIZE=ON -DTALVO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# No test may touch the real home: settings and device lists go to a folder of this run's own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
# The long soak (label "soak") runs only when asked for: ./test.sh -L soak
select=(-LE soak)
for a in "$@"; do
  case "$a" in -L|-L*|--label-regex*) select=() ;; esac
done
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${select[@]}" "$@"
