#!/usr/bin/env bash
# An offline match survives the app being killed: the next start offers CONTINUE, which brings
# back the same board, clocks, side, level and undo records, and the match can be played out.
# A stored match that does not hold together is discarded with a warning and offers nothing.
# usage: offline_continue.sh DORMAKEL
set -u
bin=$1
data=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$data"
}
trap cleanup EXIT

fail() {
    echo "$1; stderr was:"
    cat "$data/stderr"
    exit 1
}

# start ARGS...: a headless run reading commands one at a time, answers read back with ask.
start() {
    coproc RUN { exec "$bin" --headless --script - --seed 5 --data-dir "$data/store" "$@" \
        2>>"$data/stderr"; }
    pid=$RUN_PID
}
send() {
    printf '%s\n' "$1" >&"${RUN[1]}"
}
# ask COMMAND: the command's one answer, in $answer (the run's pipes are not open in a
# subshell, so no command substitution around it).
ask() {
    send "$1"
    IFS= read -r -t 20 answer <&"${RUN[0]}" || fail "no answer to '$1' within 20 s"
}
# Ends the run the hard way: no chance to save anything on the way out.
kill_run() {
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    pid=
}
# The fields a continued match must have kept.
kept() {
    jq -c '{spotsMap, goatsInHand, goatsKilled, lastBoardedGoat, turn, turnTimeRemaining,
            movesQueue, MiniMaxDepth, Dormakel: {gameType: .Dormakel.gameType,
            difficulty: .Dormakel.difficulty}}'
}
# Plays the commands of a heredoc without answers.
play() {
    while IFS= read -r line; do send "$line"; done
}
# The consent question of a first start stays open over the menu; the driver presses past it.
# Opens the menu of a new start and presses CONTINUE.
continue_from_menu() {
    start
    send 'scene MenuScene'
    send 'advance 1'
    ask 'inspect MenuCanvas'
    [ "$(jq .MenuSceneController.continueShown <<<"$answer")" = true ] ||
        fail "the menu offers no CONTINUE"
    send 'press BtnContinue'
    send 'frames 2'
}

# Two players: seven moves (four goats in, three captured), then 12 s into the tigers' turn.
start --game 60
play <<'EOF'
advance 0.6
press spot15
advance 0.6
press spot20
press spot10
advance 1.1
press spot6
advance 0.6
press spot0
press spot12
advance 1.1
press spot6
advance 0.6
press spot10
press spot2
advance 1.1
press spot6
advance 0.6
advance 12
EOF
ask 'inspect OfflineGame'
before=$(kept <<<"$answer")
kill_run
continue_from_menu
ask 'inspect OfflineGame'
after=$(kept <<<"$answer")
[ "$before" = "$after" ] || fail "continued as $after, killed as $before"
# The match plays on to its end, which forgets it.
play <<'EOF'
press spot2
press spot10
advance 1.1
press spot16
advance 0.6
press spot10
press spot22
advance 1.6
EOF
ask 'dump GameOverTitle'
title=$(jq -r .text <<<"$answer")
[ "$title" = "TIGERS WON!" ] || fail "the continued match ended with '$title'"
ask 'settings get OfflineMatch'
[ "$(jq -c .value <<<"$answer")" = null ] || fail "a finished match is still stored"
kill_run

# Tigers against the computer at the hard level: the computer's goats open, the person answers,
# the computer replies; killed on the person's turn with the exchange recorded for undo.
start
play <<'EOF'
scene MenuScene
advance 1
press BtnGame62
advance 1
press BtnHard
advance 2.5
press spot0
press spot1
advance 3.5
advance 5
EOF
ask 'inspect OfflineGame'
before=$(kept <<<"$answer")
[ "$(jq ".movesQueue | length" <<<"$before")" = 2 ] || fail "no exchange recorded: $before"
kill_run
continue_from_menu
ask 'inspect OfflineGame'
after=$(kept <<<"$answer")
[ "$before" = "$after" ] || fail "continued as $after, killed as $before"
kill_run

# A stored match that cannot be: discarded with a warning, and the menu offers nothing.
for bad in 'not json' '{"version":1}' \
    "$(jq -c '.spotsMap[0] = 7' <<<'{"version":1,"gameType":0,"difficulty":0,"spotsMap":[0,-1,-1,-1,1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,2,-1,-1,-1,3],"goatsInHand":20,"goatsKilled":0,"lastBoardedGoat":3,"turn":1,"turnTimeRemaining":60,"maxTime":60,"killed":[],"undo":[],"lastMove":[-1,-1]}')"; do
    : >"$data/stderr"
    start
    send "settings set OfflineMatch string $bad"
    send 'scene MenuScene'
    ask 'inspect MenuCanvas'
    [ "$(jq .MenuSceneController.continueShown <<<"$answer")" = false ] ||
        fail "the menu offers a broken match: $bad"
    ask 'settings get OfflineMatch'
    [ "$(jq -c .value <<<"$answer")" = null ] || fail "a broken match is still stored: $bad"
    kill_run
    grep -q 'warning.*stored offline match is discarded' "$data/stderr" ||
        fail "no warning for a broken match: $bad"
done
exit 0
