#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then runs the threaded tests under
# ThreadSanitizer in a second build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh --build-dir build-asan --sanitize address,undefined --werror
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300

scripts/setup.sh --build-dir build-tsan --sanitize thread --werror --no-build
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_SANITIZE=thread -DNV_WERROR=ON \
  -DNV_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 -L threads
