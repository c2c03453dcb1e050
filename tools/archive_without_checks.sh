#!/usr/bin/env bash
# Prints an archive without the check field of its first line (" -k" and the
# files' digests): all that an archive with checks adds, so two builds that
# code the same stream print the same bytes, whether or not they write it.
#
# Usage: tools/archive_without_checks.sh ARCHIVE
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 ARCHIVE" >&2; exit 2; }
perl -0777 -pe 's/\A(Korvanth[^\r\n]*?) -k[0-9a-f,]+(\r\n)/$1$2/' "$1"
