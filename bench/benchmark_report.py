#!/usr/bin/env python3
"""Turns the benchmark's results table into docs/benchmark.md and a plot of
bits per byte against speed, docs/benchmark.svg (SVG written by hand).

Usage: benchmark_report.py RESULTS.tsv SIDE.tsv NOTES.txt OUT.md OUT.svg
RESULTS.tsv has one line per compressor and input (see run_benchmark.sh);
the input "corpus" is the whole corpus as one archive. SIDE.tsv holds the
whole-corpus times of the runs made side by side. NOTES.txt lists skipped
peers. If docs/benchmark_notes.md lies beside OUT.md, it is appended.
"""
import csv
import math
import os
import sys

ORDER = ["korvanth-0", "korvanth-4", "zpaq-m5", "ppmd-o32", "xz-9e", "brotli-11", "zstd-22", "bzip2-9"]
LABELS = {
    "korvanth-0": "Korvanth -0",
    "korvanth-4": "Korvanth -4",
    "zpaq-m5": "zpaq -m5 -t1",
    "ppmd-o32": "7-Zip PPMd o32",
    "xz-9e": "xz -9e",
    "brotli-11": "brotli -q 11",
    "zstd-22": "zstd --ultra -22",
    "bzip2-9": "bzip2 -9",
}


def read_results(path):
    rows = {}
    with open(path) as table:
        for row in csv.DictReader(table, delimiter="\t"):
            for key in ("original", "packed", "pack_kb", "unpack_kb"):
                row[key] = int(row[key])
            for key in ("pack_cpu", "unpack_cpu"):
                row[key] = float(row[key])
            rows[(row["compressor"], row["input"])] = row
    return rows


def speed(original, seconds):
    return original / 1e6 / max(seconds, 0.01)


def bits_per_byte(packed, original):
    return 8.0 * packed / original


def read_side(path):
    if not os.path.exists(path):
        return {}
    with open(path) as table:
        return {row["compressor"]: row for row in csv.DictReader(table, delimiter="\t")}


def side_by_side(side, original):
    if "korvanth-4" not in side or "zpaq-m5" not in side:
        return []
    out = ["## Korvanth -4 and zpaq -m5 side by side", "",
           "The whole corpus packed by each at the same time, then unpacked at the same time, so that both see "
           "the same machine load (processor seconds, user + system).", "",
           "| | pack s | unpack s | pack MB/s | unpack MB/s | pack MB peak | unpack MB peak |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    # BASELINE_NAME says which older build the baseline is (e.g. its commit).
    baseline = os.environ.get("BASELINE_NAME", "baseline build")
    labels = {"korvanth-4": "Korvanth -4", "zpaq-m5": "zpaq -m5 -t1", "baseline-4": "Korvanth -4, " + baseline}
    for name in ("korvanth-4", "baseline-4", "zpaq-m5"):
        if name in side:
            r = side[name]
            pack, unpack = float(r["pack_cpu"]), float(r["unpack_cpu"])
            out.append("| %s | %.1f | %.1f | %.3f | %.3f | %.0f | %.0f |" % (
                labels[name], pack, unpack, speed(original, pack), speed(original, unpack),
                megabytes(int(r["pack_kb"])), megabytes(int(r["unpack_kb"]))))
    k, z = side["korvanth-4"], side["zpaq-m5"]
    out.append("")
    ratios = "Korvanth -4 packs at %.2f and unpacks at %.2f of zpaq's speed." % (
        float(z["pack_cpu"]) / float(k["pack_cpu"]), float(z["unpack_cpu"]) / float(k["unpack_cpu"]))
    if "baseline-4" in side:
        b = side["baseline-4"]
        ratios += " The %s: %.2f and %.2f." % (
            baseline, float(z["pack_cpu"]) / float(b["pack_cpu"]), float(z["unpack_cpu"]) / float(b["unpack_cpu"]))
    out.append(ratios)
    out.append("")
    return out


def megabytes(kilobytes):
    return kilobytes * 1024 / 1e6


def markdown(rows, side, notes):
    names = [n for n in ORDER if (n, "corpus") in rows]
    files = sorted({i for (_, i) in rows if i != "corpus"})
    out = ["# Benchmark", ""]
    out.append("Made by `bench/run_benchmark.sh`: every file of the corpus and the whole corpus "
               "(as one archive; a tar for the single-stream compressors) packed and unpacked, every round trip "
               "checked. Speeds are megabytes (10^6 bytes) of input per second of processor time (user + system), "
               "peak memory is the largest resident size in 10^6 bytes. The runs follow one another on a shared "
               "machine, so their speeds move with its load; the side-by-side section below compares like with "
               "like. The plot: [benchmark.svg](benchmark.svg).")
    out.append("")
    out.append("## Whole corpus as one archive")
    out.append("")
    out.append("| compressor | bytes | bits/byte | pack MB/s | unpack MB/s | pack s | unpack s | pack MB peak | unpack MB peak |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in names:
        r = rows[(n, "corpus")]
        out.append("| %s | %d | %.3f | %.3f | %.3f | %.1f | %.1f | %.0f | %.0f |" % (
            LABELS[n], r["packed"], bits_per_byte(r["packed"], r["original"]),
            speed(r["original"], r["pack_cpu"]), speed(r["original"], r["unpack_cpu"]),
            r["pack_cpu"], r["unpack_cpu"], megabytes(r["pack_kb"]), megabytes(r["unpack_kb"])))
    out.append("")
    if ("korvanth-4", "corpus") in rows:
        out.extend(side_by_side(side, rows[("korvanth-4", "corpus")]["original"]))
    out.append("## Each file on its own: bits per byte")
    out.append("")
    out.append("| file | bytes | " + " | ".join(LABELS[n] for n in names) + " |")
    out.append("|---|---:|" + "---:|" * len(names))
    totals = {n: 0 for n in names}
    original_total = 0
    for f in files:
        original = next(rows[(n, f)]["original"] for n in names if (n, f) in rows)
        original_total += original
        cells = []
        for n in names:
            r = rows.get((n, f))
            if r is None:
                cells.append("-")
                continue
            totals[n] += r["packed"]
            cells.append("%.3f" % bits_per_byte(r["packed"], r["original"]))
        out.append("| %s | %d | %s |" % (f, original, " | ".join(cells)))
    out.append("| all files, summed | %d | %s |" % (original_total, " | ".join(
        "%.3f" % bits_per_byte(totals[n], original_total) for n in names)))
    out.append("")
    out.append("## Each file on its own: packed bytes and processor seconds (pack / unpack)")
    out.append("")
    out.append("| file | " + " | ".join(LABELS[n] for n in names) + " |")
    out.append("|---|" + "---:|" * len(names))
    for f in files:
        cells = []
        for n in names:
            r = rows.get((n, f))
            cells.append("-" if r is None else "%d (%.2f / %.2f)" % (r["packed"], r["pack_cpu"], r["unpack_cpu"]))
        out.append("| %s | %s |" % (f, " | ".join(cells)))
    out.append("")
    if notes:
        out.append("Notes: " + "; ".join(notes) + ".")
        out.append("")
    return "\n".join(out)


def svg(rows):
    names = [n for n in ORDER if (n, "corpus") in rows]
    points = []
    for n in names:
        r = rows[(n, "corpus")]
        points.append((n, speed(r["original"], r["pack_cpu"]), speed(r["original"], r["unpack_cpu"]),
                       bits_per_byte(r["packed"], r["original"])))
    width, height = 760, 480
    left, right, top, bottom = 70, 30, 40, 60
    speeds = [p[1] for p in points] + [p[2] for p in points]
    x_lo = 10 ** math.floor(math.log10(min(speeds)))
    x_hi = 10 ** math.ceil(math.log10(max(speeds)))
    y_lo = math.floor(min(p[3] for p in points) * 2) / 2
    y_hi = math.ceil(max(p[3] for p in points) * 2) / 2

    def x_of(v):
        return left + (math.log10(v) - math.log10(x_lo)) / (math.log10(x_hi) - math.log10(x_lo)) * (width - left - right)

    def y_of(v):
        return top + (v - y_lo) / (y_hi - y_lo) * (height - top - bottom)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">'
           % (width, height), '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="22" font-size="14">Whole corpus: bits per byte (lower is better) against speed '
           '(MB/s of processor time, log scale)</text>' % left]
    decade = x_lo
    while decade <= x_hi * 1.0001:
        for m in (1, 2, 5):
            v = decade * m
            if v > x_hi * 1.0001:
                break
            x = x_of(v)
            out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, top, x, height - bottom))
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%g</text>' % (x, height - bottom + 16, v))
        decade *= 10
    y = y_lo
    while y <= y_hi + 1e-9:
        yy = y_of(y)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, yy, width - right, yy))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%.1f</text>' % (left - 6, yy + 4, y))
        y += 0.5
    out.append('<text x="%d" y="%d" text-anchor="middle">MB/s</text>' % ((left + width - right) / 2, height - 18))
    out.append('<text x="18" y="%d" transform="rotate(-90 18 %d)" text-anchor="middle">bits per byte</text>'
               % ((top + height - bottom) / 2, (top + height - bottom) / 2))
    placed = []  # label positions so far, to keep labels from covering each other
    for n, pack, unpack, bpb in points:
        colour = "#c0392b" if n.startswith("korvanth") else "#2c3e50"
        label_x, label_y = x_of(pack) + 8, y_of(bpb) - 8
        while any(abs(label_y - y) < 14 and abs(label_x - x) < 110 for x, y in placed):
            label_y += 14
        placed.append((label_x, label_y))
        out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-dasharray="3,3"/>'
                   % (x_of(pack), y_of(bpb), x_of(unpack), y_of(bpb), colour))
        out.append('<circle cx="%.1f" cy="%.1f" r="5" fill="%s"/>' % (x_of(pack), y_of(bpb), colour))
        out.append('<circle cx="%.1f" cy="%.1f" r="5" fill="white" stroke="%s" stroke-width="2"/>'
                   % (x_of(unpack), y_of(bpb), colour))
        out.append('<text x="%.1f" y="%.1f" fill="%s">%s</text>' % (label_x, label_y, colour, LABELS[n]))
    out.append('<text x="%d" y="%d" fill="#555">filled: packing, hollow: unpacking</text>'
               % (width - right - 230, height - bottom - 8))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    results, side_path, notes_path, md_path, svg_path = sys.argv[1:6]
    rows = read_results(results)
    side = read_side(side_path)
    notes = [line.strip() for line in open(notes_path) if line.strip()] if os.path.exists(notes_path) else []
    text = markdown(rows, side, notes)
    extra = os.path.join(os.path.dirname(md_path), "benchmark_notes.md")
    if os.path.exists(extra):
        text += "\n" + open(extra).read()
    with open(md_path, "w") as out:
        out.write(text)
    with open(svg_path, "w") as out:
        out.write(svg(rows))


if __name__ == "__main__":
    main()
