#!/bin/sh
# The layers' one-way rule is enforced by include roots, which a quoted
# include can step around: the compiler looks in the including file's own
# folder first. So every quoted include in the layers must name its header
# from the repository root (a layer folder, or korvanth/ for the public
# headers) and never climb with "..". Prints the offending lines and fails.
#   tools/check_includes.sh [SOURCE_DIR]
cd "${1:-$(dirname "$0")/..}" || exit 2
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' platform model coder text driver include \
          --include='*.h' --include='*.hpp' --include='*.cpp' |
        grep -vE '#[[:space:]]*include[[:space:]]*"(platform|model|coder|text|driver|korvanth)/' )
climbing=$(grep -rnE '#[[:space:]]*include[[:space:]]*"[^"]*\.\./' platform model coder text driver include \
          --include='*.h' --include='*.hpp' --include='*.cpp')
if [ -n "$found$climbing" ]; then
  echo "includes that do not name their header from the repository root:"
  printf '%s\n' "$found" "$climbing" | grep -v '^$' | sort -u
  exit 1
fi
echo "every include of the layers names its header from the repository root"
