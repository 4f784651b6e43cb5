#!/bin/sh
# Runs the storm (the Storm and StormPaths cases of app_tests) with every core busy: one spinning
# process per core, at the storm's own priority, for as long as the storm runs, then stopped.
# Orders that change only when the program is starved (input queued together, timers late) show
# here. Usage: scripts/storm_under_load.sh [build dir, default build-asan] [extra ctest arguments]
set -eu
build=${1:-build-asan}
[ $# -gt 0 ] && shift
cores=$(nproc)
pids=""
stop() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
}
trap stop EXIT INT TERM
i=0
while [ "$i" -lt "$cores" ]; do
  sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
echo "storm_under_load: $cores spinning processes; load $(cut -d' ' -f1 /proc/loadavg)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$build" -R 'Storm' -j "$cores" --output-on-failure "$@"
