#!/bin/sh
# Builds the transform_size target of a build tree and runs it.
#   tools/measure_dictionary.sh BUILD_DIR [transform_size arguments...]
set -e
build=$1
shift
cmake --build "$build" --target transform_size -j"${JOBS:-4}" >/dev/null
exec "$build/tools/transform_size" "$@"
