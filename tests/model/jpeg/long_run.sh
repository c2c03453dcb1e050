#!/bin/sh
# Long JPEG runs, outside ctest: makes baseline and progressive variants of a
# picture with cjpeg, measures their compression and round trip, then
# round-trips every 1 KB cut and randomly damaged copies of each.
#
#   tests/model/jpeg/long_run.sh [build-dir] [picture.bmp] [jpeg...]
#
# KORVANTH_CUT_STEP sets the distance between cuts (default 1024 bytes).
#
# For the address sanitizer, configure the build dir with
# -DKORVANTH_SANITIZE=ON first. Needs cjpeg, djpeg and python3.
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build-jpeg}
picture=${2:-$root/../shared/corpus/fireworks.bmp}
[ $# -gt 2 ] && shift 2 || set --
make -C "$build" -j4 test_model_jpeg > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cjpeg -quality 85 -outfile "$work/sample420.jpg" "$picture"
cjpeg -quality 85 -sample 1x1 -outfile "$work/sample444.jpg" "$picture"
cjpeg -quality 85 -grayscale -outfile "$work/grey.jpg" "$picture"
cjpeg -quality 85 -restart 1 -outfile "$work/restart.jpg" "$picture"
cjpeg -quality 85 -progressive -outfile "$work/progressive.jpg" "$picture"
djpeg -scale 1/8 -bmp -outfile "$work/small.bmp" "$work/sample420.jpg"
cjpeg -quality 75 -outfile "$work/thumbnail.jpg" "$work/small.bmp"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
main = open(f"{work}/sample420.jpg", "rb").read()
thumb = open(f"{work}/thumbnail.jpg", "rb").read()
# EXIF: a big-endian TIFF header, an empty IFD0 and an IFD1 that points at
# the thumbnail, stored right after it.
ifd1 = 8 + 6
entries = struct.pack(">HHII", 0x0201, 4, 1, ifd1 + 2 + 24 + 4) + struct.pack(">HHII", 0x0202, 4, 1, len(thumb))
tiff = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">HI", 0, ifd1) + struct.pack(">H", 2) + entries + b"\0\0\0\0" + thumb
app1 = b"Exif\0\0" + tiff
with open(f"{work}/exif_thumbnail.jpg", "wb") as f:
    f.write(main[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + main[2:])
names = ["sample444", "grey", "restart", "progressive"]
with open(f"{work}/several.jpgs", "wb") as f:
    for n in names:
        f.write(open(f"{work}/{n}.jpg", "rb").read())
text = b"".join(b"line %d of the text around the image\n" % i for i in range(2000))
with open(f"{work}/embedded.bin", "wb") as f:
    f.write(text + open(f"{work}/restart.jpg", "rb").read() + text)
PY

files="$root/../shared/corpus/fireworks.jpeg"
for f in sample420 sample444 grey restart progressive exif_thumbnail; do files="$files:$work/$f.jpg"; done
files="$files:$work/several.jpgs:$work/embedded.bin"
for f in "$@"; do files="$files:$f"; done

KORVANTH_JPEG_FILES=$files "$build/tests/test_model_jpeg" --gtest_also_run_disabled_tests \
  --gtest_filter='JpegLongRun.DISABLED_MeasureFiles'
echo "general-purpose peers (xz -9, zstd -19, bzip2 -9):"
for j in $(echo "$files" | tr ':' ' '); do
  printf '%-40s %9d %9d %9d %9d\n' "$(basename "$j")" "$(wc -c < "$j")" \
    "$(xz -9 -c "$j" | wc -c)" "$(zstd -19 -c "$j" | wc -c)" "$(bzip2 -9 -c "$j" | wc -c)"
done
KORVANTH_JPEG_FILES=$files "$build/tests/test_model_jpeg" --gtest_also_run_disabled_tests \
  --gtest_filter='JpegLongRun.DISABLED_CutAndFlipRoundTrips'
