#!/usr/bin/env bash
# Runs a driver script through the real binary and compares its output and exit status.
# usage: run_script.sh DORMAKEL SCRIPT [EXPECTED_STATUS]
# The expected output is SCRIPT with .script replaced by .expected; extra options for the run
# may be given on the script's first line as "#! --option value ...".
set -u
bin=$1
script=$2
want_status=${3:-0}
expected=${script%.script}.expected
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

extra=()
first=$(head -n 1 "$script")
if [[ $first == '#!'* ]]; then
    read -r -a extra <<< "${first#\#!}"
fi

actual=$("$bin" --headless --script "$script" --data-dir "$data" "${extra[@]}" 2>"$data/stderr")
status=$?
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
    echo "--- output differs from $expected; stderr was:"
    cat "$data/stderr"
    exit 1
fi
if [ "$status" -ne "$want_status" ]; then
    echo "exit status $status, expected $want_status; stderr was:"
    cat "$data/stderr"
    exit 1
fi
