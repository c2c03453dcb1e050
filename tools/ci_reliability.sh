#!/usr/bin/env bash
# The reliability steps of CI, after the normal build and tests:
#  1. the whole test suite built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (gcc), run by ctest;
#  2. the library's thread tests (writers and readers in several threads at
#     once) built with ThreadSanitizer;
#  3. a short bounded run of every fuzz target (clang with libFuzzer).
# Installs clang when it is missing. Environment: JOBS (build jobs, default
# the number of cores), FUZZ_SECONDS (per target, default 30).
set -euo pipefail

cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-30}

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  echo "installing: clang libclang-rt-dev"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANTH_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

echo "== library tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANTH_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_driver_archive
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_driver_archive --gtest_filter='Threads.*:ThreeEntries.*'

echo "== short fuzz pass ($fuzz_seconds s per target)"
tools/run_fuzzers.sh -t "$fuzz_seconds" -j 1 -p "$jobs" -b build-fuzz -w build-fuzz/ci-work
