#!/usr/bin/env bash
# Long round-trip checks of the executable filter (not part of ctest).
#
#   tools/executable_filter_round_trips.sh [--build DIR] [--i386 DIR] [--fetch-i386 DIR]
#                                          [--archives] [--jobs N] [FILE...]
#
#   --build DIR       build tree holding korvanth and bench/executable_filter_round_trip
#                     (default: build); both targets are built there first
#   --i386 DIR        also check every 32-bit x86 ELF file found under DIR
#   --fetch-i386 DIR  first download a few Debian i386 packages and unpack them into
#                     DIR (needs root and the network), then check them as with --i386
#   --archives        also pack files with "korvanth -0e" and "-0", unpack the -0e
#                     archive, compare, and print both archive sizes (slow: the
#                     compressor codes some tens of KB per second)
#   --jobs N          archive runs in parallel (default 4)
#   FILE...           the files for --archives (default: the corpus executable and
#                     three larger system binaries)
#
# The in-memory part runs the filter forward and back over every file of the
# corpus, every ELF file in /usr/bin and /usr/lib/x86_64-linux-gnu, and the i386
# files; it fails when a file does not come back exactly or when the filter had
# to fall back to mode 0 because its own form did not restore the file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
i386=
fetch=
archives=0
jobs=4
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(realpath "$2"); shift 2 ;;
    --i386) i386=$(realpath "$2"); shift 2 ;;
    --fetch-i386) fetch=$2; shift 2 ;;
    --archives) archives=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) files+=("$(realpath "$1")"); shift ;;
  esac
done

corpus=$root/../shared/corpus
i386_packages=(coreutils bash libc6 busybox libzstd1 sqlite3)

if [ -n "$fetch" ]; then
  mkdir -p "$fetch"
  i386=$(realpath "$fetch")
  dpkg --add-architecture i386
  apt-get update -qq
  (cd "$i386" && apt-get download "${i386_packages[@]/%/:i386}" && for deb in *.deb; do dpkg-deb -x "$deb" root; done)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$root" -B "$build" >"$scratch/build.log" 2>&1 &&
  make -C "$build" -j4 korvanth executable_filter_round_trip >>"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }
tool=$build/bench/executable_filter_round_trip
korvanth=$build/korvanth

elf_files() {  # ELF files of at least 1 KB under the given directories
  find "$@" -type f -size +1k 2>/dev/null | while read -r f; do
    [ "$(head -c 4 "$f" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && echo "$f"
  done
}

status=0
check() {  # title, then files
  local title=$1
  shift
  echo "== $title: $# files"
  if ! "$tool" "$@" >"$scratch/report.txt"; then status=1; fi
  grep -E 'DIFFERS|FALLBACK|cannot read' "$scratch/report.txt" || true
  awk '$3 == "mode" { modes[$4]++ } END { for (m in modes) printf "   mode %s: %d files\n", m, modes[m] }' \
    "$scratch/report.txt" | sort -k2n
  tail -1 "$scratch/report.txt"
}

check "corpus" "$corpus"/*
mapfile -t system64 < <(elf_files /usr/bin /usr/lib/x86_64-linux-gnu)
check "64-bit system executables and libraries" "${system64[@]}"
if [ -n "$i386" ]; then
  mapfile -t x86 < <(elf_files "$i386" | while read -r f; do file -b "$f" | grep -q '32-bit.*Intel 80386' && echo "$f"; done)
  check "32-bit x86 files under $i386" "${x86[@]}"
fi

# Packs one file with -0 and -0e, unpacks the -0e archive elsewhere, compares.
archive_round_trip() {
  local file=$1 dir
  dir=$(mktemp -d "$scratch/run.XXXXXX")
  local name
  name=$(basename "$file")
  cp "$file" "$dir/$name"
  mkdir "$dir/out"
  local verdict=ok
  if ! (cd "$dir" && "$korvanth" -0 plain.kv "$name" >/dev/null && "$korvanth" -0e filtered.kv "$name" >/dev/null &&
        cd out && "$korvanth" ../filtered.kv >/dev/null); then
    verdict=FAILED
  elif ! cmp -s "$file" "$dir/out/$name"; then
    verdict=DIFFERS
  fi
  printf '%-60s %10d  -0 %10d  -0e %10d  %s\n' "$file" "$(stat -c %s "$file")" \
    "$(stat -c %s "$dir/plain.kv" 2>/dev/null || echo 0)" "$(stat -c %s "$dir/filtered.kv" 2>/dev/null || echo 0)" "$verdict"
}

if [ "$archives" = 1 ]; then
  [ ${#files[@]} -gt 0 ] || files=("$corpus/x86_64-zstd.elf" /usr/bin/git /usr/bin/perl /usr/bin/python3.11)
  echo "== archives: ${#files[@]} files, $jobs at a time"
  running=0
  for f in "${files[@]}"; do
    archive_round_trip "$f" >"$scratch/archive.$running.$(basename "$f").txt" &
    running=$((running + 1))
    if [ $((running % jobs)) = 0 ]; then wait; fi
  done
  wait
  cat "$scratch"/archive.*.txt
  if grep -qE 'DIFFERS|FAILED' "$scratch"/archive.*.txt; then status=1; fi
fi

exit $status
