#!/usr/bin/env bash
# Compares the peak resident memory of runs with what their exit report
# prints: a one-byte file at each level -0 to -4, the whole corpus packed
# and unpacked at -0 and -4, and every corpus file on its own at -0 (where
# the fixed part of a process weighs most). Prints a Markdown table; the
# runs go side by side, JOBS at a time.
#
# Usage: bench/memory_check.sh [BUILD_DIR]
#   BUILD_DIR  where Korvanth is built (Release); default build
# Environment: CORPUS (default ../shared/corpus beside the tree), WORK
# (default /tmp/korvanth-memory), JOBS (default 4).
set -euo pipefail

tree="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$tree/build}"
korvanth="$(cd "$build" && pwd)/korvanth"
corpus="$(cd "${CORPUS:-$tree/../shared/corpus}" && pwd)"
work="${WORK:-/tmp/korvanth-memory}"
jobs="${JOBS:-4}"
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
for level in 0 1 2 3 4; do
  mkdir -p "$work/one-$level"
  cp "$work/one" "$work/one-$level/one"
  throttle
  run "one-byte:-$level" "$work/one-$level" -$level one.kvt one &
done
for level in 0 4; do
  mkdir -p "$work/corpus-$level/out"
  throttle
  (run "corpus:-$level:pack" "$corpus" -$level "$work/corpus-$level/c.kvt" $(cat "$work/names") &&
   run "corpus:-$level:unpack" "$work/corpus-$level/out" ../c.kvt) &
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
    s = sprintf("%d", n)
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
