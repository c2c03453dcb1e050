#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting
# from the seed corpora in fuzz/seeds. Prints executions and coverage per
# target and fails when any run found a crash, a leak, a timeout or an
# out-of-memory input (kept under <work>/artifacts/<target>/).
#
#   tools/run_fuzzers.sh [-t seconds] [-j jobs] [-p parallel] [-b build dir] [-w work dir] [-r] [target...]
#
#   -t  seconds per job (default 60)
#   -j  jobs per target, each a separate process with its own seed (default 1)
#   -p  processes at a time over all targets (default: number of cores)
#   -b  build folder (default build-rel-fuzz)
#   -w  work folder for the grown corpora, logs and artifacts (default <build>/fuzz-work)
#   -r  only report on the runs already in the work folder
#   targets: names without the _fuzzer suffix (default: all)
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
jobs=1
parallel=$(nproc)
build=build-rel-fuzz
work=""
report_only=false
while getopts "t:j:p:b:w:r" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    r) report_only=true ;;
    *) sed -n '2,18p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${work:-$build/fuzz-work}

all_targets=(extract_archive round_trip transform_decoder executable_filter jpeg_model image_model)
targets=("${@:-${all_targets[@]}}")

# Longest input per target: the model targets need room for headers and
# some data behind them; the round trip codes its input twice and gets more
# runs from shorter ones.
max_len() {
  case $1 in
    jpeg_model | image_model | executable_filter) echo 8192 ;;
    round_trip) echo 2048 ;;
    *) echo 4096 ;;
  esac
}

run_all() {
  command -v clang++ >/dev/null || { echo "run_fuzzers: clang++ is needed (apt-get install clang)" >&2; exit 2; }
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVANTH_FUZZ=ON -DKORVANTH_TESTS=OFF >/dev/null
  fi
  make -C "$build" -j"$(nproc)" --no-print-directory $(printf '%s_fuzzer ' "${targets[@]}") >/dev/null

  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  build=$(cd "$build" && pwd)

  # One fuzzing process: target, job number.
  run_job() {
    local target=$1 job=$2
    local corpus=$work/corpus/$target artifacts=$work/artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    # The grown corpus comes first: libFuzzer adds new inputs there, and the
    # seeds stay untouched.
    (cd "$artifacts" && exec "$build/fuzz/${target}_fuzzer" "$corpus" "$root/fuzz/seeds/$target" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=60 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$artifacts" -seed=$((job * 7919 + 1))) \
      >"$work/logs/$target.$job.log" 2>&1 || true
  }

  mkdir -p "$work/logs"
  for target in "${targets[@]}"; do rm -f "$work/logs/$target".*.log; done
  started=0
  for target in "${targets[@]}"; do
    for job in $(seq 1 "$jobs"); do
      run_job "$target" "$job" &
      started=$((started + 1))
      if [ "$started" -ge "$parallel" ]; then
        wait -n || true
        started=$((started - 1))
      fi
    done
  done
  wait
}

if ! $report_only; then
  run_all
fi
work=$(cd "$work" && pwd)

status=0
printf '%-20s %5s %8s %12s %8s %8s %9s\n' target jobs seconds executions cov ft findings
for target in "${targets[@]}"; do
  runs=0 cov=0 ft=0 logs=0 time=0
  for log in "$work"/logs/"$target".*.log; do
    [ -f "$log" ] || continue
    logs=$((logs + 1))
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=$((runs + ${n:-0}))
    t=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    time=$((time + ${t:-0}))
    # The last status line of each job: "#N ... cov: C ft: F ...".
    line=$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
    c=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$line")
    f=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
    [ "${c:-0}" -gt "$cov" ] && cov=$c
    [ "${f:-0}" -gt "$ft" ] && ft=$f
  done
  # Slow units are only reported; crashes, leaks, timeouts and memory
  # exhaustion fail the run.
  findings=$(find "$work/artifacts/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  printf '%-20s %5s %8s %12s %8s %8s %9s\n' "$target" "$logs" "$time" "$runs" "$cov" "$ft" "$findings"
  if [ "$findings" -gt 0 ]; then
    status=1
    find "$work/artifacts/$target" -type f ! -name 'slow-unit-*' | sed 's/^/  finding: /'
  fi
done
echo "(cov and ft: the highest of the target's jobs; logs in $work/logs)"
exit $status
