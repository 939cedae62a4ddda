#!/usr/bin/env bash
# CPU time the game's window spends over 5 s on a still screen, under an Xvfb of its own; it
# ends the game and the Xvfb it started.
# usage: idle_cpu.sh DORMAKEL [ARGS...]
set -u
bin=$1
shift
dir=$(mktemp -d)
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    [ -n "${game:-}" ] && kill "$game" 2>/dev/null && wait "$game" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
sleep 1
DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --data-dir "$dir" "$@" 2>"$dir/err" &
game=$!
sleep 2  # start-up and the opening animations
ticks() { awk '{print $14 + $15}' "/proc/$game/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "cpu %.2f s over 5 s (%.0f %% of a core)\n", t / hz, 100 * t / hz / 5 }'
