#!/bin/sh
# Rebuilds the small JPEG fixtures of the tests from a synthetic picture
# (smooth shading, a few edges and some noise). Needs python3 and cjpeg.
set -e
cd "$(dirname "$0")/data"
python3 - <<'PY' > picture.ppm
import random
random.seed(7)
w, h = 96, 72
out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    for x in range(w):
        r = (x * 4 + y * 2) % 256
        g = 128 + (40 if (x // 16 + y // 12) % 2 else -40)
        b = 255 - y * 3 if x < 40 else 30 + x
        n = random.randint(-12, 12)
        out += bytes(max(0, min(255, v + n)) for v in (r, g, b))
sys_out = __import__("sys").stdout.buffer
sys_out.write(out)
PY
cjpeg -quality 80 -restart 1 -outfile baseline_420_restart.jpg picture.ppm
cjpeg -quality 80 -progressive -outfile progressive.jpg picture.ppm
rm picture.ppm
