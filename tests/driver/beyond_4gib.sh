#!/bin/sh
# Long run, outside ctest and .ci/run: one file of more than 4 GiB in one
# format-2 archive. Packs a generated input, checks that -l shows its size,
# that -t passes, that it extracts to the same bytes, and that format 1
# refuses the file as past its 2 GB limit.
#
#   tests/driver/beyond_4gib.sh [build-dir] [size-in-MiB]
#
# The default size is 4200 MiB (past 2^32 bytes). The input is mostly
# zeros (a sparse file, which codes at about 1.5 MB/s) with generated
# pieces of text and binary records at the start, across 2^31, across 2^32
# and at the end, so every model sees real data on both sides of each
# boundary. Packing takes about 50 minutes; the test and the extraction
# then run side by side, about 50 minutes more. The scratch folder
# (KORVANTH_LONG_WORK, default a fresh one under /tmp) needs the size free.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-4200}
korvanth="$build/korvanth"
[ -x "$korvanth" ] || { echo "no $korvanth: build it first"; exit 2; }

work=${KORVANTH_LONG_WORK:-$(mktemp -d)}
mkdir -p "$work/out"
trap 'rm -rf "$work"' EXIT

python3 - "$work/big.dat" "$mib" <<'PY'
import struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
total = mib * 1024 * 1024
piece = 1 << 20
words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]

def generated(first, length):
    # Numbered lines with a few words, each followed by a binary record.
    out, k = bytearray(), first
    while len(out) < length:
        out += b"%d %s %s\n" % (k, words[k % 8], words[(k * 7) % 8])
        out += struct.pack("<IH", k * 2654435761 & 0xFFFFFFFF, k & 0xFFFF)
        k += 1
    return bytes(out[:length])

with open(path, "wb") as f:
    f.truncate(total)
    starts = {0, (1 << 31) - piece // 2, (1 << 32) - piece // 2, total - piece}
    for n, at in enumerate(sorted(starts)):
        at = max(0, min(at, total - piece))
        f.seek(at)
        f.write(generated(n * 100000, min(piece, total)))
PY
size=$(stat -c %s "$work/big.dat")
echo "input: $size bytes"

cd "$work"
# Format 1 cannot hold it (a smaller size, for a try of the script, skips this).
if [ "$size" -gt 2147483647 ]; then
  if "$korvanth" -0 f1.kv big.dat > f1.log 2>&1; then echo "FAIL: format 1 packed $size bytes"; exit 1; fi
  grep -q "2 GB limit" f1.log || { echo "FAIL: format 1 gave no 2 GB message"; cat f1.log; exit 1; }
fi

"$korvanth" -q -0 -f2 big.kv big.dat
"$korvanth" -l big.kv | tee list.log
grep -q "^ *$size  big.dat" list.log || { echo "FAIL: -l does not show $size"; exit 1; }
grep -q "format 2" list.log || { echo "FAIL: -l does not show format 2"; exit 1; }
# Testing and extracting each decode the whole stream: run them side by side.
"$korvanth" -t big.kv > test.log 2>&1 &
testing=$!
"$korvanth" -q -C out big.kv
wait "$testing" || { echo "FAIL: -t"; cat test.log; exit 1; }
cmp big.dat out/big.dat
echo "OK: $size bytes in $(stat -c %s big.kv) bytes"
