#!/bin/sh
# Builds the fuzz preset and runs each libFuzzer target for SECONDS, starting from the seeds in
# fuzz/seeds/TARGET (the grown corpus stays in build/fuzz/corpus/TARGET for the next run).
# Prints how many inputs each target tried; exits 1 if any target crashed, with the input kept
# next to its log.
set -eu

if [ $# -ne 1 ] || ! [ "$1" -gt 0 ] 2>/dev/null; then
    echo "usage: fuzz/run.sh SECONDS" >&2
    exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets="fuzz_form_decode fuzz_records fuzz_match_messages fuzz_http_head"

cd "$root"
bash tools/configure.sh fuzz
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j6

failed=0
for target in $targets; do
    corpus=$build/corpus/$target
    out=$build/out/$target
    mkdir -p "$corpus" "$out"
    dict=
    [ -f "$root/fuzz/${target#fuzz_}.dict" ] && dict=-dict=$root/fuzz/${target#fuzz_}.dict
    log=$out/fuzz.log
    # shellcheck disable=SC2086
    if "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$out/" $dict "$corpus" "$root/fuzz/seeds/$target" >"$log" 2>&1; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
        [ -n "$runs" ] || runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "$target: ${runs:-?} inputs in ${seconds} s"
    else
        echo "$target: FAILED; input and log in $out" >&2
        tail -n 30 "$log" >&2
        failed=1
    fi
done
exit $failed
