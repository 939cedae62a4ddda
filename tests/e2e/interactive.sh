#!/usr/bin/env bash
# Drives the real binary over pipes the way a harness drives two clients: each command's answer
# must arrive before the next command is written, not when the run ends.
# usage: interactive.sh DORMAKEL
set -u
bin=$1
data=$(mktemp -d)
coproc RUN { exec "$bin" --headless --script - --scene ControlsScene --seed 7 \
    --data-dir "$data" 2>"$data/stderr"; }
pid=$RUN_PID
to_run=${RUN[1]}
from_run=${RUN[0]}
cleanup() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$data"
}
trap cleanup EXIT

fail() {
    echo "$1; stderr was:"
    cat "$data/stderr"
    exit 1
}
send() {
    printf '%s\n' "$1" >&"$to_run"
}
# Sends a command and reads its one answer, which must start with the expected text.
ask() {
    send "$1"
    IFS= read -r -t 10 answer <&"$from_run" || fail "no answer to '$1' within 10 s"
    [[ $answer == "$2"* ]] || fail "'$1' answered '$answer', expected '$2'"
}

ask 'scene?' '{"scene":"ControlsScene"}'
send 'press BtnPress'
ask 'inspect TxtCount' '{"Text":{"text":"Pressed 1 times"}}'
ask 'until TxtCount Text.text Pressed 1 times 5' '{"until":"met","seconds":'
ask 'until scene MenuScene 0.05' '{"error":"until: after 0.05 s, the scene is'
send 'quit'

# The run ends by itself once it reads quit.
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after quit"
wait "$pid"
status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (one command failed)"
exit 0
