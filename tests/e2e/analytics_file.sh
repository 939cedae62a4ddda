#!/usr/bin/env bash
# The analytics file of the data folder after real runs: a menu visit, a match and a wheel spin
# give their events with their parameters in order (NAME.events); an event before the start-up
# has finished is dropped; nothing of the signed-in player is in the file.
# usage: analytics_file.sh DORMAKEL
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# events NAME DATA [OPTION...]: runs NAME.script and compares DATA's analytics file with
# NAME.events.
events() {
    local name=$1 data=$2
    shift 2
    if ! timeout 120 "$bin" --headless --seed 1 --script "$here/$name.script" --data-dir "$data" \
        "$@" >"$work/$name.out" 2>"$work/$name.stderr"; then
        echo "--- $name: the run failed:"
        cat "$work/$name.out" "$work/$name.stderr"
        failed=1
    fi
    if ! diff -u "$here/$name.events" "$data/analytics.jsonl"; then
        echo "--- $name: the analytics file differs"
        failed=1
    fi
}

events analytics_visit "$work/visit"
for personal in AdaPlays ada@example.org tok-51a9c3 u-7731 dk3; do
    if grep -q -- "$personal" "$work/visit/analytics.jsonl"; then
        echo "--- the player's '$personal' is in the analytics file"
        failed=1
    fi
done
grep -q AdaPlays "$work/analytics_visit.out" || { echo "--- the player was not signed in"; failed=1; }

events analytics_early "$work/early" --scene MenuScene
exit $failed
