#!/usr/bin/env bash
# CPU time the game's window spends over 5 s on a still screen, under an Xvfb of its own; it
# ends the game and the Xvfb it started.
# usage: idle_cpu.sh DORMAKEL [ARGS...]
set -u
. "$(dirname "$0")/window_lib.sh"
StartWindowGame "$@"
sleep 2  # start-up and the opening animations
ticks() { awk '{print $14 + $15}' "/proc/$game/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "cpu %.2f s over 5 s (%.0f %% of a core)\n", t / hz, 100 * t / hz / 5 }'
