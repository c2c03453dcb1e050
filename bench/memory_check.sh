#!/usr/bin/env bash
# Compares the peak resident memory of runs with what their exit report
# prints: a one-byte file, 4 kB (the start of the first corpus file) and the
# whole corpus (packed and unpacked) at each level of LEVELS, and every
# corpus file on its own at -0 (where the fixed part of a process weighs
# most). Prints a Markdown table; the runs go side
# by side, JOBS at a time, except the corpus runs from -7 up, which run
# alone: -9 needs 16 GB of free memory.
#
# Usage: bench/memory_check.sh [BUILD_DIR]
#   BUILD_DIR  where Korvanth is built (Release); default build
# Environment: CORPUS (default ../shared/corpus beside the tree), WORK
# (default /tmp/korvanth-memory), JOBS (default 4), LEVELS (default all,
# "0 1 2 3 4 5 6 7 8 9").
set -euo pipefail

tree="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$tree/build}"
korvanth="$(cd "$build" && pwd)/korvanth"
corpus="$(cd "${CORPUS:-$tree/../shared/corpus}" && pwd)"
work="${WORK:-/tmp/korvanth-memory}"
jobs="${JOBS:-4}"
levels="${LEVELS:-0 1 2 3 4 5 6 7 8 9}"
rm -rf "$work"
mkdir -p "$work"

# run LABEL DIR ARGS...: runs korvanth in DIR and writes LABEL's report and
# peak (bytes) to $work/LABEL.result.
run() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && /usr/bin/time -f "%M" -o "$work/$label.time" "$korvanth" "$@" > "$work/$label.log" 2>&1) || {
    echo "run $label failed" >&2
    return 1
  }
  local report peak
  report=$(grep -o 'memory [0-9]*' "$work/$label.log" | tail -1 | cut -d' ' -f2)
  peak=$(($(tail -1 "$work/$label.time") * 1024))
  echo "$label $report $peak" > "$work/$label.result"
}

throttle() { while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done; }

printf 'x' > "$work/one"
ls "$corpus" > "$work/names"
head -c 4096 "$corpus/$(head -1 "$work/names")" > "$work/small"
for level in $levels; do
  mkdir -p "$work/one-$level" "$work/small-$level"
  cp "$work/one" "$work/one-$level/one"
  cp "$work/small" "$work/small-$level/small"
  throttle
  run "one-byte:-$level" "$work/one-$level" -$level one.kvt one &
  throttle
  run "4-kB:-$level" "$work/small-$level" -$level small.kvt small &
done
for level in $levels; do
  mkdir -p "$work/corpus-$level/out"
  if [ "$level" -ge 7 ]; then wait; else throttle; fi
  (run "corpus:-$level:pack" "$corpus" -$level "$work/corpus-$level/c.kvt" $(cat "$work/names") &&
   run "corpus:-$level:unpack" "$work/corpus-$level/out" ../c.kvt) &
  if [ "$level" -ge 7 ]; then wait; fi
done
mkdir -p "$work/files"
for name in $(cat "$work/names"); do
  throttle
  run "file:-0:$name" "$corpus" -0 "$work/files/$name.kvt" "$name" &
done
wait

# The one-file runs are summed up by their largest excess.
echo "| run | memory report | peak resident | peak over report |"
echo "|---|---:|---:|---:|"
cat "$work"/*.result | sort | awk '
  function grouped(n,   s) {
    s = sprintf("%.0f", n)  # %d stops at 2^31 in some awks
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s)
    return s
  }
  function row(label, report, peak) {
    gsub(/:/, " ", label)
    printf "| %s | %s | %s | %.1f%% |\n", label, grouped(report), grouped(peak), 100 * (peak - report) / report
  }
  $1 ~ /^file:/ { over = ($3 - $2) / $2; if (worst == "" || over > worstOver) { worst = $1; worstOver = over; wr = $2; wp = $3 }; next }
  { row($1, $2, $3) }
  END { if (worst != "") row(worst " (the largest excess of the one-file runs)", wr, wp) }'
