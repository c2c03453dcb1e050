#!/bin/sh
# Packs the golden archives: every directory CASE under the golden folder that
# has no CASE.kv yet is packed, from inside it, into CASE.kv with the options
# in CASE.options (default -4). The case "basic" is written first if missing.
#   tools/make_golden.sh BUILD_DIR [GOLDEN_DIR]
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
golden=${2:-$here/tests/golden}
mkdir -p "$golden"

if [ ! -d "$golden/basic" ]; then
  mkdir -p "$golden/basic"
  # A text with both kinds of line end, capitals, punctuation and an indent.
  {
    printf 'The archive keeps its files in one stream, and the models learn from\n'
    printf 'every file before it. A short text like this one is enough to show\n'
    printf 'whether the dictionary, the word markers or the models have changed:\n'
    printf '  "CAPITALS", Mixed Case, commas, periods. And (brackets) too!\n'
    printf 'Lines may end with a carriage return and a line feed,\r\n'
    printf 'as this one does,\r\n'
    printf 'or with a line feed alone; numbers such as 1024 and 65536 stay as\n'
    printf 'they are, and so do bytes above 127 such as \351 and \374.\n'
  } >"$golden/basic/notes.txt"
  # A small binary: 3000 bytes of a fixed linear congruential sequence.
  LC_ALL=C awk 'BEGIN { x = 12345; for (i = 0; i < 3000; i++) { x = (x * 69069 + 1) % 4294967296;
               printf "%c", int(x / 16777216) } }' >"$golden/basic/table.bin"
  printf -- '-4\n' >"$golden/basic.options"
fi

for dir in "$golden"/*/; do
  case=$(basename "$dir")
  archive="$golden/$case.kv"
  [ -e "$archive" ] && continue
  options=-4
  [ -f "$golden/$case.options" ] && options=$(cat "$golden/$case.options")
  (cd "$dir" && "$build/korvanth" $options "../$case.kv" $(ls)) >/dev/null
  echo "packed $archive"
done
