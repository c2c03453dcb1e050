#!/usr/bin/env bash
# Checks that the working tree's compressor writes exactly the archives that
# commit BASE writes: builds BASE in a separate git worktree, builds the
# working tree, packs the same inputs with both, compares the archives byte
# for byte and unpacks each archive with the new build.
#
# Usage: tools/compare_builds.sh [--full] [--keep] [BASE]
#   BASE     commit to compare against (default HEAD)
#   --full   the whole corpus, file by file and as one archive, at -0 and -4
#            (long); writes the archives' SHA-256 sums to $WORK/archives.sha256
#   --keep   keep the base worktree (faster next time)
# Environment: CORPUS (default ../shared/corpus beside the tree), WORK
# (default /tmp/korvanth-compare), JOBS (parallel runs, default 8).
set -euo pipefail

full=0
keep=0
base=HEAD
for argument in "$@"; do
  case "$argument" in
    --full) full=1 ;;
    --keep) keep=1 ;;
    *) base="$argument" ;;
  esac
done

tree="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${CORPUS:-$tree/../shared/corpus}"
work="${WORK:-/tmp/korvanth-compare}"
jobs="${JOBS:-8}"
worktree="${BASE_WORKTREE:-$(dirname "$tree")/wt-speed-base}"
cut_size=204800

base_commit="$(git -C "$tree" rev-parse "$base")"
echo "base $base_commit"

# --- builds -------------------------------------------------------------------
if [ -d "$worktree" ]; then
  git -C "$worktree" checkout --quiet --detach "$base_commit"
else
  git -C "$tree" worktree add --quiet --detach "$worktree" "$base_commit"
fi
cleanup() {
  if [ "$keep" = 0 ]; then git -C "$tree" worktree remove --force "$worktree" || true; fi
}
trap cleanup EXIT

build() {  # source dir, build dir
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKORVANTH_TESTS=OFF > "$2.cmake.log" 2>&1 ||
    { cat "$2.cmake.log"; exit 1; }
  make -C "$2" -j"$jobs" korvanth > "$2.make.log" 2>&1 || { tail -30 "$2.make.log"; exit 1; }
}
mkdir -p "$work"
build "$worktree" "$work/build-base"
build "$tree" "$work/build-new"

# Both builds read the same dictionary: the tree's own, or one made from the
# shared word counts when the tree has none yet.
dictionary="$tree/data/tindra.dic"
if [ ! -f "$dictionary" ]; then
  dictionary="$work/tindra.dic"
  [ -f "$dictionary" ] || python3 "$tree/tools/make_dictionary.py" "$tree/../shared/data/english-word-counts.tsv" \
    "$dictionary" > /dev/null
fi
for b in base new; do
  mkdir -p "$work/bin-$b"
  cp "$work/build-$b/korvanth" "$work/bin-$b/korvanth"
  cp "$dictionary" "$work/bin-$b/tindra.dic"
done

# --- inputs -------------------------------------------------------------------
inputs="$work/inputs"
rm -rf "$inputs" "$work/cases"
mkdir -p "$inputs" "$work/cases"
cases=()  # "name option file..."
if [ "$full" = 1 ]; then
  cp "$corpus"/* "$inputs/"
  chmod u+w "$inputs"/*
  for f in "$inputs"/*; do
    name="$(basename "$f")"
    for level in -0 -4; do cases+=("$name$level $level $name"); done
  done
  all="$(cd "$inputs" && ls | tr '\n' ' ')"
  for level in -0 -4; do cases+=("corpus$level $level $all"); done
  cases+=("x86_64-zstd.elf-0e -0e x86_64-zstd.elf")
else
  for name in alice29.txt kennedy.xls ptt5 geo.protodata urls.10K paper-100k.pdf x86_64-zstd.elf; do
    head -c "$cut_size" "$corpus/$name" > "$inputs/$name"
  done
  cp "$corpus/fireworks.jpeg" "$corpus/fireworks.bmp" "$corpus/xargs.1" "$inputs/"
  for level in -0 -4; do
    for name in alice29.txt kennedy.xls ptt5 geo.protodata urls.10K paper-100k.pdf fireworks.jpeg fireworks.bmp; do
      cases+=("$name$level $level $name")
    done
    cases+=("mixed$level $level xargs.1 alice29.txt fireworks.jpeg")
  done
  cases+=("x86_64-zstd.elf-0e -0e x86_64-zstd.elf" "x86_64-zstd.elf-4e -4e x86_64-zstd.elf")
fi

# One case: pack with both builds in separate directories (the executable
# filter writes its temporary file in the current one), compare, unpack.
run_case() {
  local name="$1" option="$2"
  shift 2
  local dir="$work/cases/$name"
  for b in base new; do
    mkdir -p "$dir/$b"
    # Hard links: the packer skips symbolic links it is given.
    for f in "$@"; do ln -f "$inputs/$f" "$dir/$b/$f"; done
    (cd "$dir/$b" && "$work/bin-$b/korvanth" "$option" archive "$@" > pack.log 2>&1) ||
      { echo "FAIL $name: $b build could not pack"; return 1; }
  done
  # Without the check field of the first line the bytes must be the same.
  for b in base new; do
    "$tree/tools/archive_without_checks.sh" "$dir/$b/archive" > "$dir/$b/archive.plain" ||
      { echo "FAIL $name: the check field of the $b build's archive could not be taken out"; return 1; }
  done
  if ! cmp -s "$dir/base/archive.plain" "$dir/new/archive.plain"; then
    echo "DIFFER $name: $(cmp "$dir/base/archive.plain" "$dir/new/archive.plain" 2>&1 | head -1)"
    return 1
  fi
  mkdir -p "$dir/unpack"
  (cd "$dir/unpack" && "$work/bin-new/korvanth" ../new/archive > unpack.log 2>&1) ||
    { echo "FAIL $name: new build could not unpack"; return 1; }
  for f in "$@"; do
    cmp -s "$inputs/$f" "$dir/unpack/$f" || { echo "FAIL $name: $f does not unpack to itself"; return 1; }
  done
  echo "same $name $(stat -c %s "$dir/new/archive.plain") $(sha256sum < "$dir/new/archive.plain" | cut -c1-64)"
}
export -f run_case
export work inputs tree

printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c 'run_case {}' > "$work/results.txt" || true
sort "$work/results.txt"
if grep -qv '^same ' "$work/results.txt"; then
  echo "ARCHIVES DIFFER"
  exit 1
fi
if [ "$full" = 1 ]; then
  sort "$work/results.txt" | awk '{print $4 "  " $2 " (" $3 " bytes)"}' > "$work/archives.sha256"
  echo "sums in $work/archives.sha256"
fi
echo "all ${#cases[@]} archives identical to $base_commit"
