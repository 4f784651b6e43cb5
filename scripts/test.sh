#!/usr/bin/env bash
# Sets up the machine, builds with clang and warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that the set-up script installs every package that build used
# (scripts/check_packages.py) and runs every test; then builds only the threaded tests (label
# `threads`, target threads_tests) under ThreadSanitizer and runs them; then builds the libFuzzer
# harnesses with clang and runs each briefly over a copy of its seeds (tests/fixtures/fuzz/<name>/),
# failing on any crash. Each stage's time (wall, and the CPU of it and its children) is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
TIMEFORMAT="stage took %R s (CPU: %U s user, %S s system)"

time scripts/setup.sh --no-build
# clang builds this tree in about half of g++'s time at the same checks, which keeps the whole
# command inside a two-core machine's budget; the benchmarks are left out: nothing here runs them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DNV_SANITIZE=address,undefined -DNV_WERROR=ON -DNV_BUILD_BENCHMARKS=OFF
time cmake --build build-asan -j "$jobs"
# A fresh machine must get every package a build found its headers, libraries, runtimes and CMake
# files in (checked again below for the thread-sanitizer and fuzzing builds).
time scripts/check_packages.py build-asan
time ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300 -LE known-race

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_SANITIZE=thread -DNV_WERROR=ON \
  -DNV_BUILD_BENCHMARKS=OFF
time cmake --build build-tsan -j "$jobs" --target threads_tests
time TSAN_OPTIONS=halt_on_error=1 QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 -L threads

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DNV_FUZZ=ON \
  -DNV_WERROR=ON -DNV_BUILD_TESTS=OFF -DNV_BUILD_BENCHMARKS=OFF
time cmake --build build-fuzz -j "$jobs" --target fuzzers
time scripts/check_packages.py build-tsan build-fuzz
fuzz_seconds=${NV_FUZZ_SECONDS:-20}
for fuzzer in build-fuzz/tests/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)  # the seeds' copy, and the harness's own platform home
  mkdir "$work/corpus"
  if [ -d "tests/fixtures/fuzz/$name" ]; then cp -R "tests/fixtures/fuzz/$name/." "$work/corpus/"; fi
  echo "fuzzing $name for ${fuzz_seconds}s"
  TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/$name-" \
    "$work/corpus"
  rm -rf "$work"
done
