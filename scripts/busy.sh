#!/usr/bin/env bash
# Runs the tests (or any command) while every core is kept busy, to find the tests that pass only
# on a quiet machine. One busy-loop process per core at nice 0 (the tests' own priority) runs for
# the whole time and is killed at the end, however the run ends.
#
#   scripts/busy.sh [--build-dir DIR] [--runs N] [--burners K] [ctest arguments...]
#   scripts/busy.sh [--runs N] [--burners K] -- COMMAND [ARGS...]
#
# Without a command it runs the build's whole ctest suite as scripts/test.sh runs it (same
# sanitizer options, -j cores, --timeout 300, known races left out); ctest arguments given here
# are added (-R Storm, -L xvfb...). --runs N repeats it up to N times, stopping at the first
# failure. Each run's output is kept in DIR/busy/run-<i>.log; at the end one line per run gives
# its time, its exit status and the tests that failed.
set -uo pipefail
cd "$(dirname "$0")/.."

build_dir=build-asan
runs=1
burners=$(nproc)
command=()
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --burners) burners=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; command=("$@"); break ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done
case "$runs$burners" in *[!0-9]*) echo "busy.sh: --runs and --burners take a number" >&2; exit 2 ;; esac

if [ ${#command[@]} -eq 0 ]; then
  if [ ! -d "$build_dir" ]; then echo "busy.sh: no build directory $build_dir" >&2; exit 2; fi
  command=(env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
           QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
           -LE known-race "${ctest_args[@]}")
fi

log_dir=$build_dir/busy
mkdir -p "$log_dir" 2>/dev/null || log_dir=$(mktemp -d)

burner_pids=()
stop_burners() {
  for pid in "${burner_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${burner_pids[@]}"; do wait "$pid" 2>/dev/null; done
  burner_pids=()
}
trap stop_burners EXIT
trap 'stop_burners; exit 130' INT
trap 'stop_burners; exit 143' TERM

for ((i = 0; i < burners; i++)); do
  # Each loop also ends by itself soon after this script is gone, even when it was killed.
  nice -n 0 bash -c 'while kill -0 "$1" 2>/dev/null; do for ((j = 0; j < 200000; j++)); do :; done; done' _ $$ &
  burner_pids+=($!)
done
echo "busy.sh: $burners busy loops running (pids ${burner_pids[*]})"

summary=()
status=0
for ((run = 1; run <= runs; run++)); do
  log=$log_dir/run-$run.log
  echo "busy.sh: run $run of $runs (load $(cut -d' ' -f1-3 /proc/loadavg)): ${command[*]}"
  start=$(date +%s.%N)
  "${command[@]}" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  # ctest lists what failed after "The following tests FAILED:", one test a line.
  failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' |
           tr '\n' ';' | sed 's/;$//; s/;/, /g')
  summary+=("run $run: ${seconds} s, exit $status${failed:+, failed: $failed}")
  if [ "$status" -ne 0 ]; then break; fi
done

stop_burners
echo "busy.sh: $burners busy loops; logs in $log_dir"
for line in "${summary[@]}"; do echo "  $line"; done
exit "$status"
