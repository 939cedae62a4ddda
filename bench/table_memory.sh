#!/usr/bin/env bash
# The game's peak resident memory with a folder of tables loaded: it answers --analyse for the
# start position from a copy of the game laid out as installed, its tables folder holding the
# build's movement table and the placement levels of DIR (links, not copies).
# usage: table_memory.sh BUILD_DIR PLACEMENT_DIR
set -euo pipefail
[[ $# -eq 2 ]] || {
    echo "usage: $0 BUILD_DIR PLACEMENT_DIR" >&2
    exit 2
}
build=$(cd "$1" && pwd)
levels=$(cd "$2" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/share/dormakel/tables"
cp "$build/bin/dormakel" "$root/bin/"
ln -s "$build/share/dormakel/tables/movement.dtb" "$root/share/dormakel/tables/"
for f in "$levels"/placement-*.dtb; do ln -s "$f" "$root/share/dormakel/tables/"; done
start=$(date +%s.%N)
out=$(/usr/bin/time -f '%M' -o "$root/peak" "$root/bin/dormakel" --analyse "txxxtxxxxxxxxxxxxxxxtxxxt g 20")
end=$(date +%s.%N)
echo "$out" | cut -c1-120
awk -v n="$(ls "$levels"/placement-*.dtb | wc -l)" -v kib="$(cat "$root/peak")" \
    -v s="$start" -v e="$end" \
    'BEGIN { printf "levels %d: peak resident %.0f MiB, %.1f s to load and answer\n", n, kib / 1024, e - s }'
