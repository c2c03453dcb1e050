#!/bin/sh
# Builds tools/transform_size against a build tree and runs it.
#   tools/measure_dictionary.sh BUILD_DIR [transform_size arguments...]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
tool="$build/transform_size"
if [ ! -x "$tool" ] || [ "$here/tools/transform_size.cpp" -nt "$tool" ] || [ "$build/libkorvanth_text.a" -nt "$tool" ] ||
   [ "$build/libkorvanth_model.a" -nt "$tool" ]; then
  g++ -std=c++20 -O2 -I"$here" "$here/tools/transform_size.cpp" "$build/libkorvanth_text.a" \
    "$build/libkorvanth_model.a" -o "$tool"
fi
exec "$tool" "$@"
