#!/usr/bin/env bash
# Checks the installed library as a user sees it: installs the build into a
# temporary prefix, builds examples/round_trip.c and round_trip.cpp against
# the installed files only (with pkg-config, and with CMake's find_package,
# shared and static), runs them, compares the archives they write with the
# installed korvanth program's archive of the same files, and finally removes
# the installation again and checks that nothing of it is left.
#
# Environment: BUILD (the build folder, default build/; it is configured for
# the temporary prefix while the check runs and given its own prefix back at
# the end), JOBS (build jobs, default 4).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && mkdir -p "${BUILD:-build}" && cd "${BUILD:-build}" && pwd)"
jobs=${JOBS:-4}
work="$(mktemp -d)"
prefix="$work/prefix"

old_prefix=""
[ -f "$build/CMakeCache.txt" ] && old_prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
restore() {
  local status=$?
  rm -rf "$work"
  if [ -n "$old_prefix" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX="$old_prefix" >/dev/null &&
      cmake --build "$build" -j"$jobs" >/dev/null || status=1
  fi
  exit $status
}
trap restore EXIT

failures=0
check() {  # check WHAT COMMAND...: runs the command, reports it
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

echo "== build and install into $prefix"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)

pc_file="$(find "$prefix" -name korvanth.pc)"
libdir="$(dirname "$(dirname "$pc_file")")"
export PKG_CONFIG_PATH="$(dirname "$pc_file")"
check "pkg-config finds korvanth $(pkg-config --modversion korvanth)" pkg-config --exists korvanth
check "the installed program is stripped" bash -c "! readelf -S '$prefix/bin/korvanth' | grep -q '\.symtab'"
soname="$(readelf -d "$libdir/libkorvanth.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
check "the shared library has a versioned SONAME ($soname)" test -n "$soname" -a "$soname" != libkorvanth.so
check "the dictionary is in share/korvanth and beside the program" \
  cmp -s "$prefix/share/korvanth/tindra.dic" "$prefix/bin/tindra.dic"

echo "== examples with pkg-config"
mkdir -p "$work/pkg-config"
make -s -C "$work/pkg-config" -f "$root/examples/Makefile" LDFLAGS="-Wl,-rpath,$libdir"
check "round_trip_c links the installed libkorvanth.so" \
  bash -c "ldd '$work/pkg-config/round_trip_c' | grep -q '$libdir/libkorvanth.so'"

echo "== examples with find_package"
for variant in shared static; do
  static=OFF
  [ $variant = static ] && static=ON
  cmake -S "$root/examples" -B "$work/cmake-$variant" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DKORVANTH_EXAMPLES_STATIC=$static >/dev/null
  cmake --build "$work/cmake-$variant" -j"$jobs" >/dev/null
done

echo "== the archives equal the installed program's"
mkdir -p "$work/inputs" "$work/archives"
"$work/pkg-config/round_trip_c" "$work/archives/first.kv" "$work/inputs" >/dev/null
(cd "$work/inputs" && "$prefix/bin/korvanth" -1 "$work/program.kv" a.txt b.bin c.txt >/dev/null)
for program in pkg-config/round_trip_c pkg-config/round_trip_cpp pkg-config/round_trip_c_static \
               cmake-shared/round_trip_c cmake-shared/round_trip_cpp \
               cmake-static/round_trip_c cmake-static/round_trip_cpp; do
  out="$work/archives/${program//\//-}.kv"
  check "$program runs" "$work/$program" "$out"
  check "$program wrote the program's archive bytes" cmp "$out" "$work/program.kv"
done
check "the program extracts the library's archive" \
  bash -c "mkdir '$work/extracted' && cd '$work/extracted' && '$prefix/bin/korvanth' '$work/archives/cmake-shared-round_trip_cpp.kv' >/dev/null &&
           cmp a.txt '$work/inputs/a.txt' && cmp b.bin '$work/inputs/b.bin' && cmp c.txt '$work/inputs/c.txt'"

echo "== uninstall"
make -s -C "$root" uninstall BUILD="$build" >/dev/null
left="$(find "$prefix" \( -type f -o -type l \))"
check "nothing installed is left" test -z "$left"
[ -z "$left" ] || echo "$left"

if [ $failures -ne 0 ]; then
  echo "check_install: $failures checks failed"
  exit 1
fi
echo "check_install: every check passed"
