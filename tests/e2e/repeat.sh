#!/usr/bin/env bash
# Runs a script twice with the same seed in fresh data folders; the outputs must match.
set -eu
bin=$1
script=$2
a=$(mktemp -d)
b=$(mktemp -d)
trap 'rm -rf "$a" "$b"' EXIT
"$bin" --headless --seed 99 --script "$script" --data-dir "$a" >"$a/out" 2>/dev/null || true
"$bin" --headless --seed 99 --script "$script" --data-dir "$b" >"$b/out" 2>/dev/null || true
diff -u "$a/out" "$b/out"
