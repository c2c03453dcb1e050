#!/usr/bin/env bash
# Times Korvanth builds against zpaq -m5 -t1 on the whole corpus in one
# archive, all at the same time, for several rounds: each program packs on a
# core of its own (the cores rotate from round to round, so that no program
# keeps a faster or busier core), then all unpack the same way. On a shared
# machine the load moves from round to round; runs that share a round share
# it, so the ratios within a round are what compare. Every round trip is
# checked, and every build's coded stream must equal the first build's (the
# header's check field aside).
#
# Prints each round's processor seconds (user + system, pack / unpack), the
# ratio of every build to zpaq and to the first build, and the median and
# range of each ratio over the rounds.
#
# Usage: bench/side_by_side.sh KORVANTH [KORVANTH...]
#   KORVANTH  a korvanth program (its dictionary beside it)
# Environment: ROUNDS (default 6), FIRST_CORE (default 0; the runs use
# FIRST_CORE .. FIRST_CORE + builds), LEVEL (default 4), CORPUS (default
# ../shared/corpus beside the tree), WORK (default /tmp/korvanth-side).
set -euo pipefail

tree="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
rounds="${ROUNDS:-6}"
first="${FIRST_CORE:-0}"
level="${LEVEL:-4}"
corpus="$(cd "${CORPUS:-$tree/../shared/corpus}" && pwd)"
work="${WORK:-/tmp/korvanth-side}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number: $rounds" >&2; exit 2; }
builds=()
for b in "$@"; do
  [ -x "$b" ] || { echo "not a program: $b" >&2; exit 2; }
  builds+=("$(cd "$(dirname "$b")" && pwd)/$(basename "$b")")
done
for tool in zpaq taskset; do
  command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 2; }
done
n=${#builds[@]}
runners=$((n + 1))  # the builds, then zpaq
cores=$(nproc)
if ((first + runners > cores)); then
  echo "cores $first..$((first + runners - 1)) wanted, $cores present" >&2
  exit 2
fi

rm -rf "${work:?}"
mkdir -p "$work"
files=()
for f in "$corpus"/*; do files+=("$(basename "$f")"); done
results="$work/results"
: > "$results"

# Runner i's archive without the check field (which differs between builds
# that write it and builds that do not), in archive.plain beside it; a
# failure stops the run rather than leaving two empty files to compare.
plain() {
  "$tree/tools/archive_without_checks.sh" "$work/$1/archive" > "$work/$1/archive.plain" ||
    { echo "round $r: the check field of ${builds[$1]}'s archive could not be taken out" >&2; exit 1; }
}

for r in $(seq "$rounds"); do
  for i in $(seq 0 $n); do
    rm -rf "${work:?}/$i"
    mkdir -p "$work/$i/out"
    for f in "${files[@]}"; do cp "$corpus/$f" "$work/$i/$f"; done
  done
  for step in pack unpack; do
    for i in $(seq 0 $n); do
      core=$((first + (i + r) % runners))
      if ((i < n)); then
        if [ $step = pack ]; then
          cmd=("${builds[$i]}" "-$level" archive "${files[@]}")
        else
          cmd=("${builds[$i]}" ../archive)
        fi
      elif [ $step = pack ]; then
        cmd=(zpaq a archive.zpaq "${files[@]}" -m5 -t1)
      else
        cmd=(zpaq x ../archive.zpaq -t1)
      fi
      dir="$work/$i"
      [ $step = unpack ] && dir="$work/$i/out"
      (cd "$dir" && /usr/bin/time -f "%U %S" -o "$work/$i/$step.time" taskset -c "$core" "${cmd[@]}" > /dev/null 2>&1) &
    done
    wait
  done
  line="round $r"
  ((n > 1)) && plain 0
  for i in $(seq 0 $n); do
    for f in "${files[@]}"; do
      cmp -s "$work/$i/$f" "$work/$i/out/$f" || { echo "round $r: runner $i did not give back $f" >&2; exit 1; }
    done
    if ((i > 0 && i < n)); then
      plain "$i"
      cmp -s "$work/0/archive.plain" "$work/$i/archive.plain" ||
        { echo "round $r: ${builds[$i]} wrote another stream than ${builds[0]}" >&2; exit 1; }
    fi
    p=$(awk '{print $1 + $2}' "$work/$i/pack.time")
    u=$(awk '{print $1 + $2}' "$work/$i/unpack.time")
    echo "$r $i $p $u" >> "$results"
    line="$line  $p / $u"
  done
  echo "$line"
done

# Ratios per round, then median and range over the rounds.
awk -v n="$n" -v names="$(printf '%s\n' "${builds[@]}")" '
  function median(a, k,   i, j, t) {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  function summary(label, a, k,   lo, hi, i, m) {
    lo = a[1]; hi = a[1]
    for (i = 2; i <= k; i++) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
    m = median(a, k)
    printf "%s: median %.3f, range %.3f-%.3f\n", label, m, lo, hi
  }
  BEGIN { split(names, name, "\n") }
  { p[$1, $2] = $3; u[$1, $2] = $4; if ($1 > rounds) rounds = $1 }
  END {
    for (i = 0; i < n; i++) {
      delete a; delete b; delete c; delete d
      for (r = 1; r <= rounds; r++) {
        a[r] = p[r, i] / p[r, n]; b[r] = u[r, i] / u[r, n]
        c[r] = p[r, i] / p[r, 0]; d[r] = u[r, i] / u[r, 0]
      }
      print name[i + 1] " (time against zpaq -m5 -t1)"
      summary("  pack", a, rounds); summary("  unpack", b, rounds)
      if (i > 0) {
        print name[i + 1] " (time against " name[1] ")"
        summary("  pack", c, rounds); summary("  unpack", d, rounds)
      }
    }
  }' "$results"
