#!/usr/bin/env bash
# Packs one large input, a tar of this machine's own system libraries,
# documentation and headers, with Korvanth (format 1 and 2, -0 and -4) and
# with the general-purpose peers; checks every round trip, measures size,
# processor time (user + system) and peak memory (/usr/bin/time -v), and
# writes the section "Large input" of docs/benchmark.md.
#
# Usage: bench/large_input.sh [BUILD_DIR]
#   BUILD_DIR  where Korvanth is built (Release); default build-bench
# Environment:
#   WORK      scratch folder (default /tmp/korvanth-large); the tar and each
#             run's results stay there, so a later call with ONLY adds runs
#             and the report shows every run made so far
#   SIZE_MIB  the tar's size at least, in MiB (default 208)
#   ONLY      space-separated names of the runs to make, e.g. "f2-0 f2-4"
#             (default all: f1-0 f1-4 f2-0 f2-4 xz-9e 7zz-mx9 zstd-19 zpaq-m5);
#             "report" makes no run and only writes the section
#   JOBS      runs at once (default 4)
#   DOCS      where benchmark.md is (default docs/ of the tree)
#
# The tar is deterministic on one machine: names sorted, fixed mtime, owner
# and group 0. Its content depends on what the machine has installed, so
# the report states its size and the number of files.
set -euo pipefail

tree="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$tree/build-bench}"
work="${WORK:-/tmp/korvanth-large}"
docs="${DOCS:-$tree/docs}"
size_mib="${SIZE_MIB:-208}"
jobs="${JOBS:-4}"
all_runs="f1-0 f1-4 f2-0 f2-4 xz-9e 7zz-mx9 zstd-19 zpaq-m5"
runs="${ONLY:-$all_runs}"

if [ ! -x "$build/korvanth" ] || [ -z "${NO_BUILD:-}" ]; then
  cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build" -j4 --target korvanth > /dev/null
fi
korvanth="$build/korvanth"

declare -A package=([xz]=xz-utils [zstd]=zstd [7zz]=7zip [zpaq]=zpaq)
missing=()
for tool in "${!package[@]}"; do command -v "$tool" > /dev/null || missing+=("${package[$tool]}"); done
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  apt-get install -y "${missing[@]}" > /dev/null 2>&1 || echo "note: could not install ${missing[*]}"
fi

mkdir -p "$work/runs"
tarball="$work/large.tar"

# The input: shared libraries (code) for about 60% of it, then headers,
# documentation and manual pages (text) for the rest, each part in name
# order; the tar holds them in name order.
if [ ! -f "$tarball" ]; then
  list="$work/files.txt"
  limit=$((size_mib * 1024 * 1024))
  # Libraries over 16 MiB (a few toolchain libraries) are left out, so that
  # the code part holds many libraries, not two.
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -readable -size -16M -printf '%p\t%s\n' \
    2> /dev/null | LC_ALL=C sort > "$work/code.txt"
  find /usr/include /usr/share/doc /usr/share/man -type f -readable -printf '%p\t%s\n' 2> /dev/null |
    LC_ALL=C sort > "$work/text.txt"
  # The first names of a list whose tar entries (512-byte header, content
  # padded to 512) reach `limit` bytes.
  take() { awk -F'\t' -v limit="$2" '{ total += $2 + 512 + (512 - $2 % 512) % 512; print $1; if (total >= limit) exit }' "$1"; }
  code_limit=$((limit * 6 / 10))
  take "$work/code.txt" "$code_limit" > "$work/code-taken.txt"
  code_bytes=$(awk -F'\t' 'NR == FNR { keep[$0] = 1; next } ($1 in keep) { t += $2 + 512 + (512 - $2 % 512) % 512 } END { print t + 0 }' \
    "$work/code-taken.txt" "$work/code.txt")
  take "$work/text.txt" $((limit - code_bytes + 1024 * 1024)) > "$work/text-taken.txt"
  LC_ALL=C sort "$work/code-taken.txt" "$work/text-taken.txt" > "$list"
  tar --create --file="$tarball" --no-recursion --verbatim-files-from --files-from="$list" \
    --mtime='2020-01-01 00:00:00 UTC' --owner=0 --group=0 --numeric-owner --mode='u+rw,go+r' 2> /dev/null
  [ "$(stat -c %s "$tarball")" -ge "$limit" ] || { echo "the machine has too little to reach ${size_mib} MiB"; exit 1; }
fi

# name | label | archive | pack | unpack (IN: the tar's name, OUT the
# archive's, run in the run's folder, unpacking into out/).
declare -A label archive pack unpack
add() { label[$1]="$2"; archive[$1]="$3"; pack[$1]="$4"; unpack[$1]="$5"; }
add f1-0 "Korvanth -0 (format 1)" archive.kv "\"$korvanth\" -q -0 OUT IN" "\"$korvanth\" -q -C out OUT"
add f1-4 "Korvanth -4 (format 1)" archive.kv "\"$korvanth\" -q -4 OUT IN" "\"$korvanth\" -q -C out OUT"
add f2-0 "Korvanth -0 -f2" archive.kv "\"$korvanth\" -q -0 -f2 OUT IN" "\"$korvanth\" -q -C out OUT"
add f2-4 "Korvanth -4 -f2" archive.kv "\"$korvanth\" -q -4 -f2 OUT IN" "\"$korvanth\" -q -C out OUT"
add xz-9e "xz -9e" archive.xz "xz -9e -T1 -c IN > OUT" "xz -d -T1 -c OUT > out/IN"
add 7zz-mx9 "7-Zip -mx9" archive.7z "7zz a -bd -bso0 -mx9 -mmt=1 OUT IN" "7zz x -bd -bso0 -mmt=1 -oout OUT"
add zstd-19 "zstd -19" archive.zst "zstd -q -19 --single-thread -c IN > OUT" "zstd -q -d -c OUT > out/IN"
add zpaq-m5 "zpaq -m5" archive.zpaq "zpaq a OUT IN -m5 -t1" "cd out && zpaq x ../OUT -t1"

# Peak resident size in kB and user + system seconds from a time -v report.
peak_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
cpu_s() { awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.1f", u + s}' "$1"; }

measure() {  # name
  local name="$1" dir="$work/runs/$1"
  rm -rf "$dir"
  mkdir -p "$dir/out"
  ln "$tarball" "$dir/large.tar" 2> /dev/null || cp "$tarball" "$dir/large.tar"
  local p="${pack[$name]}" u="${unpack[$name]}"
  p="${p//IN/large.tar}"; p="${p//OUT/${archive[$name]}}"
  u="${u//IN/large.tar}"; u="${u//OUT/${archive[$name]}}"
  (cd "$dir" && /usr/bin/time -v -o pack.time bash -c "$p" > pack.log 2>&1) || { echo "FAIL $name: pack"; return 1; }
  (cd "$dir" && /usr/bin/time -v -o unpack.time bash -c "$u" > unpack.log 2>&1) || { echo "FAIL $name: unpack"; return 1; }
  cmp -s "$tarball" "$dir/out/large.tar" || { echo "FAIL $name: differs after the round trip"; return 1; }
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$dir/${archive[$name]}")" "$(cpu_s "$dir/pack.time")" \
    "$(peak_kb "$dir/pack.time")" "$(cpu_s "$dir/unpack.time")" "$(peak_kb "$dir/unpack.time")" > "$dir/result.tsv"
  rm -rf "$dir/out"
  echo "$name done"
}

failed=0
[ "$runs" = report ] && runs=""
for name in $runs; do
  [ -n "${label[$name]:-}" ] || { echo "unknown run $name"; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
  measure "$name" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done

# The report: every run that has a result, in the fixed order.
original=$(stat -c %s "$tarball")
count=$(wc -l < "$work/files.txt")
section="$work/section.md"
{
  echo "## Large input"
  echo
  echo "Made by \`bench/large_input.sh\`: one tar of $original bytes ($count files: shared libraries of /usr/lib/x86_64-linux-gnu for about 60%, headers of /usr/include, /usr/share/doc and /usr/share/man for the rest, in name order), packed and unpacked as one file, every round trip checked. Processor seconds are user + system, peak memory the largest resident size in 10^6 bytes (\`/usr/bin/time -v\`). Up to $jobs runs at a time on a shared machine."
  echo
  echo "| compressor | bytes | bits/byte | pack s | unpack s | pack MB peak | unpack MB peak |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for name in $all_runs; do
    result="$work/runs/$name/result.tsv"
    [ -f "$result" ] || continue
    IFS=$'\t' read -r _ bytes ps pk us uk < "$result"
    awk -v l="${label[$name]}" -v b="$bytes" -v o="$original" -v ps="$ps" -v us="$us" -v pk="$pk" -v uk="$uk" \
      'BEGIN { printf "| %s | %d | %.3f | %s | %s | %d | %d |\n", l, b, 8 * b / o, ps, us, pk * 1024 / 1e6, uk * 1024 / 1e6 }'
  done
} > "$section"
cat "$section"

# Replaces the section in benchmark.md (it runs to the next "## " heading or
# the end), or appends it.
if [ -f "$docs/benchmark.md" ]; then
  awk -v file="$section" '
    /^## Large input$/ { while ((getline line < file) > 0) print line; print ""; skip = 1; done = 1; next }
    skip && /^## / { skip = 0 }
    !skip { print }
    END { if (!done) { print ""; while ((getline line < file) > 0) print line } }' "$docs/benchmark.md" > "$work/benchmark.md"
  cp "$work/benchmark.md" "$docs/benchmark.md"
fi
exit "$failed"
