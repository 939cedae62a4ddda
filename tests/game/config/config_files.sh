#!/usr/bin/env bash
# What the app does with configuration files that must not be read: each one ends the run with
# status 2 and one line on stderr, at once. A number out of range is a warning and the run goes
# on. usage: config_files.sh DORMAKEL
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Should the check ever go, reading /dev/zero would take all memory: cap the address space,
# except under a sanitizer, which reserves terabytes of it up front.
if ! grep -aq -e __asan_init -e __tsan_init "$bin"; then
    ulimit -v 2000000
fi

mkfifo "$dir/fifo"
mkdir "$dir/folder"
head -c 2000000 /dev/zero | tr '\0' ' ' >"$dir/big.json"
ln -s /dev/zero "$dir/zero.json"
printf '{"broker_port": 70000, "api_key": 918273645}\n' >"$dir/range.json"

fail=0
# file | expected status | text the stderr must hold | lines of stderr
cases=(
    "/dev/zero|2|is not a regular file|1"
    "$dir/zero.json|2|is not a regular file|1"
    "$dir/fifo|2|is not a regular file|1"
    "$dir/folder|2|is not a regular file|1"
    "$dir/big.json|2|is larger than 1 MiB|1"
    "$dir/range.json|0|'broker_port' is 70000, outside 1..65535|2"
)
for c in "${cases[@]}"; do
    IFS='|' read -r file want text lines <<<"$c"
    echo quit | timeout 20 "$bin" --headless --script - --data-dir "$dir/data" \
        --config "$file" >/dev/null 2>"$dir/stderr"
    status=$?
    got_lines=$(wc -l <"$dir/stderr")
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" "$dir/stderr" ||
        [ "$got_lines" -ne "$lines" ] || grep -q 918273645 "$dir/stderr"; then
        echo "--config $file: status $status (want $want), $got_lines lines (want $lines):"
        cat "$dir/stderr"
        fail=1
    fi
done
exit $fail
