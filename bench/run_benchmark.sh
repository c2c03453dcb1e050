#!/usr/bin/env bash
# Packs and unpacks every corpus file, and the whole corpus as one archive,
# with Korvanth at -0 and -4 and with the general-purpose peers; checks every
# round trip, measures sizes, processor time (user + system) and peak memory,
# and writes docs/benchmark.md and docs/benchmark.svg.
#
# Usage: bench/run_benchmark.sh [BUILD_DIR]
#   BUILD_DIR  where Korvanth is built (Release); default build-bench
# Environment: CORPUS (default ../shared/corpus beside the tree), WORK (default
# /tmp/korvanth-bench), ONLY (space-separated names of the steps to run, e.g.
# "korvanth-4 zpaq-m5 side"), DOCS (default docs/ of the tree), BASELINE (an
# older korvanth binary to time beside the current one) and BASELINE_NAME
# (what to call it in the report, e.g. "build of 564a271").
set -euo pipefail

tree="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$tree/build-bench}"
corpus="$(cd "${CORPUS:-$tree/../shared/corpus}" && pwd)"
work="${WORK:-/tmp/korvanth-bench}"
docs="${DOCS:-$tree/docs}"

cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
make -C "$build" -j4 korvanth > /dev/null
# Absolute: every run starts from a directory of its own.
korvanth="$(cd "$build" && pwd)/korvanth"
if [ -n "${BASELINE:-}" ]; then BASELINE="$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")"; fi

# Peers missing here are installed when we may, else skipped with a note.
declare -A package=([xz]=xz-utils [bzip2]=bzip2 [zstd]=zstd [brotli]=brotli [7zz]=7zip [zpaq]=zpaq)
missing=()
for tool in "${!package[@]}"; do command -v "$tool" > /dev/null || missing+=("${package[$tool]}"); done
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  apt-get install -y "${missing[@]}" > /dev/null 2>&1 || echo "note: could not install ${missing[*]}"
fi

# name | needs | archive name | pack command | unpack command. In the
# commands, IN is the input (a file, or the corpus as a tar for the
# single-stream compressors), OUT the archive, DIR the directory to unpack
# into; $FILES lists the files of an archive tool's input.
compressors=(
  "korvanth-0|$korvanth|archive.kvt|\"$korvanth\" -0 OUT \$FILES|cd DIR && \"$korvanth\" ../OUT"
  "korvanth-4|$korvanth|archive.kvt|\"$korvanth\" -4 OUT \$FILES|cd DIR && \"$korvanth\" ../OUT"
  "xz-9e|xz|archive.xz|xz -9e -T1 -c IN > OUT|xz -d -T1 -c OUT > DIR/IN"
  "bzip2-9|bzip2|archive.bz2|bzip2 -9 -c IN > OUT|bzip2 -d -c OUT > DIR/IN"
  "zstd-22|zstd|archive.zst|zstd -q --ultra -22 --single-thread -c IN > OUT|zstd -q -d -c OUT > DIR/IN"
  "brotli-11|brotli|archive.br|brotli -q 11 -c IN > OUT|brotli -d -c OUT > DIR/IN"
  "ppmd-o32|7zz|archive.7z|7zz a -bd -bso0 -t7z -mmt=1 -m0=PPMd:o=32:mem=256m OUT \$FILES|cd DIR && 7zz x -bd -bso0 -mmt=1 ../OUT"
  "zpaq-m5|zpaq|archive.zpaq|zpaq a OUT \$FILES -m5 -t1|cd DIR && zpaq x ../OUT -t1"
)

rm -rf "$work"
mkdir -p "$work/inputs"
cp "$corpus"/* "$work/inputs/"
chmod u+w "$work/inputs"/*
cd "$work/inputs"
files=(*)
tar -cf "$work/corpus.tar" "${files[@]}"

results="$work/results.tsv"
printf 'compressor\tinput\toriginal\tpacked\tpack_cpu\tpack_kb\tunpack_cpu\tunpack_kb\n' > "$results"
notes=()

# Runs one pack and one unpack; appends a line to the results.
measure() {  # name archive pack unpack input
  local name="$1" archive="$2" pack="$3" unpack="$4" input="$5"
  local dir="$work/runs/$name/$input"
  rm -rf "$dir"
  mkdir -p "$dir/out"
  local in original FILES
  if [ "$input" = corpus ]; then
    original=$(cat "${files[@]/#/$work/inputs/}" | wc -c)  # the data, without the tar's headers
    FILES="${files[*]}"
    in=corpus.tar
    ln "$work/corpus.tar" "$dir/corpus.tar"
  else
    original=$(stat -c %s "$work/inputs/$input")
    FILES="$input"
    in="$input"
  fi
  for f in $FILES; do ln "$work/inputs/$f" "$dir/$f"; done
  pack="${pack//IN/$in}"; pack="${pack//OUT/$archive}"
  unpack="${unpack//IN/$in}"; unpack="${unpack//OUT/$archive}"; unpack="${unpack//DIR/out}"
  (cd "$dir" && FILES="$FILES" /usr/bin/time -f "%U %S %M" -o pack.time bash -c "$pack" > pack.log 2>&1) ||
    { echo "FAIL $name $input: pack"; return 1; }
  (cd "$dir" && FILES="$FILES" /usr/bin/time -f "%U %S %M" -o unpack.time bash -c "$unpack" > unpack.log 2>&1) ||
    { echo "FAIL $name $input: unpack"; return 1; }
  # The corpus archive unpacks to the files (or the tar) it was made of.
  local check=$FILES
  [ "$input" = corpus ] && case "$pack" in *corpus.tar*) check=corpus.tar ;; esac
  for f in $check; do
    cmp -s "$dir/$f" "$dir/out/$f" || { echo "FAIL $name $input: $f differs after the round trip"; return 1; }
  done
  read -r pu ps pk < <(tail -1 "$dir/pack.time")
  read -r uu us uk < <(tail -1 "$dir/unpack.time")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$input" "$original" "$(stat -c %s "$dir/$archive")" \
    "$(awk "BEGIN{print $pu + $ps}")" "$pk" "$(awk "BEGIN{print $uu + $us}")" "$uk" >> "$results"
  echo "$name $input done"
}

for entry in "${compressors[@]}"; do
  IFS='|' read -r name needs archive pack unpack <<< "$entry"
  if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]]; then continue; fi
  if ! command -v "$needs" > /dev/null && [ ! -x "$needs" ]; then
    notes+=("$name skipped: $needs is not installed")
    continue
  fi
  for input in "${files[@]}" corpus; do measure "$name" "$archive" "$pack" "$unpack" "$input"; done
done

# The speed target is a ratio to zpaq: under a varying machine load it is
# only fair when both run at the same time. So the whole corpus is packed by
# Korvanth -4 and zpaq -m5 side by side (and by the build BASELINE, a
# korvanth binary, if given), then unpacked side by side.
side="$work/side-by-side"
printf 'compressor\tpack_cpu\tunpack_cpu\tpack_kb\tunpack_kb\n' > "$work/side.tsv"
if command -v zpaq > /dev/null && { [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" side "* ]]; }; then
  rm -rf "$side"
  declare -A packOf=([korvanth-4]="\"$korvanth\" -4 archive.kvt \$FILES" [zpaq-m5]="zpaq a archive.zpaq \$FILES -m5 -t1")
  declare -A unpackOf=([korvanth-4]="cd out && \"$korvanth\" ../archive.kvt" [zpaq-m5]="cd out && zpaq x ../archive.zpaq -t1")
  if [ -n "${BASELINE:-}" ]; then
    cp "$(dirname "$korvanth")/tindra.dic" "$(dirname "$BASELINE")/" 2> /dev/null || true
    packOf[baseline-4]="\"$BASELINE\" -4 archive.kvt \$FILES"
    unpackOf[baseline-4]="cd out && \"$BASELINE\" ../archive.kvt"
  fi
  for name in "${!packOf[@]}"; do
    mkdir -p "$side/$name/out"
    for f in "${files[@]}"; do ln "$work/inputs/$f" "$side/$name/$f"; done
  done
  for step in pack unpack; do
    for name in "${!packOf[@]}"; do
      if [ $step = pack ]; then command="${packOf[$name]}"; else command="${unpackOf[$name]}"; fi
      (cd "$side/$name" && FILES="${files[*]}" /usr/bin/time -f "%U %S %M" -o $step.time bash -c "$command" \
        > $step.log 2>&1) &
    done
    wait
  done
  for name in "${!packOf[@]}"; do
    for f in "${files[@]}"; do cmp -s "$side/$name/$f" "$side/$name/out/$f" || echo "FAIL side by side $name: $f"; done
    read -r pu ps pk < <(tail -1 "$side/$name/pack.time")
    read -r uu us uk < <(tail -1 "$side/$name/unpack.time")
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$(awk "BEGIN{print $pu + $ps}")" "$(awk "BEGIN{print $uu + $us}")" \
      "$pk" "$uk" >> "$work/side.tsv"
  done
  echo "side by side done"
fi

printf '%s\n' "${notes[@]}" > "$work/notes.txt"
mkdir -p "$docs"
python3 "$tree/bench/benchmark_report.py" "$results" "$work/side.tsv" "$work/notes.txt" "$docs/benchmark.md" \
  "$docs/benchmark.svg"
echo "wrote $docs/benchmark.md and $docs/benchmark.svg"
