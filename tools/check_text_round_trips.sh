#!/bin/sh
# Long checks of the text transform, outside the test suite:
#  1. every corpus file packed into one archive at -0 and at -4 with the real
#     binary, extracted elsewhere and compared byte for byte;
#  2. a longer run of the random text-like round trip (200 rounds of 40 files).
#   tools/check_text_round_trips.sh BUILD_DIR [CORPUS_DIR]
set -e
build=$(cd "$1" && pwd)
corpus=${2:-$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for level in 0 4; do
  mkdir -p "$work/in$level" "$work/out$level"
  cp "$corpus"/* "$work/in$level/"
  (
    cd "$work/in$level"
    "$build/korvanth" -$level "../corpus$level.kv" * >"../pack$level.log" 2>&1
    cd "$work/out$level"
    "$build/korvanth" "../corpus$level.kv" >"../unpack$level.log" 2>&1
  ) &
done
wait
for level in 0 4; do
  for f in "$corpus"/*; do
    name=$(basename "$f")
    if cmp -s "$f" "$work/out$level/$name"; then
      echo "-$level $name: ok"
    else
      echo "-$level $name: DIFFERS"
      status=1
    fi
  done
  tail -n 3 "$work/pack$level.log" | head -n 1
done
if KORVANTH_PROPERTY_ROUNDS=200 "$build/tests/test_text" --gtest_filter='TransformRoundTrip.RandomTextLikeFiles' >"$work/property.log" 2>&1; then
  echo "property run (8000 files): ok"
else
  echo "property run (8000 files): FAILED"
  cat "$work/property.log"
  status=1
fi
exit $status
