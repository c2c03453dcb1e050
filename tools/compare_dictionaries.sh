#!/bin/sh
# Sizes of the corpus text files coded with each given dictionary (each file
# on its own, all in parallel), and without the transform.
#   tools/compare_dictionaries.sh BUILD_DIR LEVEL CORPUS_DIR DICTIONARY...
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$1 level=$2 corpus=$3
shift 3
files="alice29.txt asyoulik.txt lcet10.txt plrabn12.txt cp.html xargs.1"
"$here/measure_dictionary.sh" "$build" -h >/dev/null 2>&1 || true
out=$(mktemp -d)
run() {  # label, options...
  label=$1
  shift
  for f in $files; do
    "$build/tools/transform_size" -"$level" "$@" "$corpus/$f" >"$out/$label.$f" &
  done
}
first=$1
run raw -raw "$first"
n=0
for d in "$@"; do
  n=$((n + 1))
  run "dict$n" "$d"
done
wait
printf '%-28s' dictionary
for f in $files; do printf ' %12s' "$f"; done
printf ' %12s\n' total
for label in raw $(seq -f 'dict%g' 1 $n); do
  case $label in raw) name="(no transform)" ;; *) i=${label#dict}; eval name=\${$i} ;; esac
  printf '%-28s' "$(basename "$name")"
  total=0
  for f in $files; do
    size=$(awk '$3 == "->" {print $4}' "$out/$label.$f")
    total=$((total + size))
    printf ' %12s' "$size"
  done
  printf ' %12s\n' "$total"
done
rm -rf "$out"
