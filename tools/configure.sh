#!/usr/bin/env bash
# Configures the build folder of a CMake preset. A folder left by a failed earlier configure (a
# cache that still names a compiler or libraries found missing then) can keep failing after the
# cause is mended, so on failure the folder's cache is cleared and the configure tried once more.
#
#   tools/configure.sh PRESET
set -euo pipefail
[[ $# -eq 1 ]] || {
    echo "usage: $0 PRESET" >&2
    exit 2
}
preset=$1
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

binary_dir=$(jq -r --arg p "$preset" \
    '.configurePresets[] | select(.name == $p) | .binaryDir // empty' CMakePresets.json)
[[ -n $binary_dir ]] || {
    echo "configure: no preset '$preset' with a build folder in CMakePresets.json" >&2
    exit 2
}
binary_dir=${binary_dir//\$\{sourceDir\}/$root}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if cmake --preset "$preset" >"$log" 2>&1; then
    exit 0
fi
if [[ -f $binary_dir/CMakeCache.txt ]]; then
    echo "configure: $preset failed with the cache of an earlier configure; clearing it" >&2
    rm -rf "$binary_dir/CMakeCache.txt" "$binary_dir/CMakeFiles"
    cmake --preset "$preset" >"$log" 2>&1 && exit 0
fi
cat "$log" >&2
exit 1
