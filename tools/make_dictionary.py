#!/usr/bin/env python3
"""Builds the text transform's dictionary, data/tindra.dic, from a word-count table.

The table (tab-separated, a header line, then `word written_count spoken_count`,
most frequent first) gives the candidates. Only lower-case words of the letters
a-z are usable by the transform. A word's position fixes its codeword length:
the first 64 words get one code byte, the next 2048 two, the next 32768 three,
the rest four. Words that the program's hash index could not hold are left
out, so the file loads without collisions. Within each of these ranges words can be kept in frequency order
or grouped, so that words whose codewords share leading bytes are alike.

Usage: make_dictionary.py [--words N] [--order frequency|prefix|suffix]
                          [--group-from R] [--min-length N]
                          [--weight-written W] TABLE OUTPUT
The output is reproducible: the same arguments always give the same bytes.
"""
import argparse
import re
import sys

# Sizes of the codeword ranges: 1-, 2-, 3- and 4-byte codewords.
RANGE_SIZES = [64, 2048, 32768, 524288]
LETTERS_ONLY = re.compile(r"^[a-z]+$")


def read_counts(path, weight_written):
    words = []
    with open(path, encoding="ascii") as table:
        next(table)  # header
        for order, line in enumerate(table):
            word, written, spoken = line.rstrip("\n").split("\t")
            if not LETTERS_ONLY.match(word) or len(word) > 255:
                continue
            score = weight_written * int(written) + int(spoken)
            words.append((score, order, word))
    # Highest score first; the table's own order breaks ties.
    words.sort(key=lambda w: (-w[0], w[1]))
    return [w[2] for w in words]


SUFFIXES = ["ing", "ed", "es", "s", "ly", "er", "est", "tion", "ness", "ment", "able", "ful", "less", "y"]


def stem_key(word):
    """Sorts words of one stem together: the stem, then the ending."""
    for suffix in sorted(SUFFIXES, key=len, reverse=True):
        if word.endswith(suffix) and len(word) - len(suffix) >= 3:
            return (word[:-len(suffix)], suffix)
    return (word, "")


def group_within_ranges(words, key, first_range):
    """Keeps every word in its codeword-length range but sorts each range from
    first_range on by key."""
    result, start = [], 0
    for index, size in enumerate(RANGE_SIZES):
        chunk = words[start:start + size]
        result.extend(sorted(chunk, key=key) if index >= first_range else chunk)
        start += size
    return result


HASH_MASK = (1 << 20) - 1


def probe_slots(word):
    """The three hash-table slots the program tries for a word."""
    h = 0
    for b in word.encode("ascii"):
        h = (h * 23 + b) & 0xFFFFFFFF
    n = len(word)
    return [h & HASH_MASK, (h + 37 * n) & HASH_MASK, (h + 1369 * n) & HASH_MASK]


def drop_colliding(words):
    """Leaves out the words the program would drop for lack of a free slot,
    so that the file loads without collisions and numbers as written."""
    taken, kept = set(), []
    for word in words:
        free = [s for s in probe_slots(word) if s not in taken]
        if free:
            taken.add(free[0])
            kept.append(word)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("table")
    parser.add_argument("output")
    parser.add_argument("--words", type=int, default=0, help="number of words (0: all usable words)")
    parser.add_argument("--order", choices=["frequency", "prefix", "suffix", "stem"], default="frequency")
    parser.add_argument("--group-from", type=int, default=0,
                        help="first codeword-length range (0 = one-byte codes) that is grouped")
    parser.add_argument("--min-length", type=int, default=1, help="shortest word taken")
    parser.add_argument("--weight-written", type=int, default=1, help="weight of the written counts against spoken")
    args = parser.parse_args()

    words = [w for w in read_counts(args.table, args.weight_written) if len(w) >= args.min_length]
    if args.words > 0:
        words = words[:args.words]
    keys = {"prefix": lambda w: w, "suffix": lambda w: w[::-1], "stem": stem_key}
    if args.order in keys:
        words = group_within_ranges(words, keys[args.order], args.group_from)
    words = drop_colliding(words)

    with open(args.output, "wb") as out:
        out.write("".join(w + "\n" for w in words).encode("ascii"))
    print(f"{args.output}: {len(words)} words, order {args.order}", file=sys.stderr)


if __name__ == "__main__":
    main()
