#!/usr/bin/env bash
# The window closed on purpose. During a match the game asks first: Cancel plays on; Quit gives
# the match up, and the run ends once the surrender and the result are out, so the opponent wins
# by the quitting at once instead of watching a dead clock. While waiting for a quick match the
# wait is ended and the run ends.
#   close_window.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

# closed NAME: the client's run has ended by itself, with status 0, within a few seconds of
# game time.
closed() {
    local name=$1 pid=${CLIENT_PID[$1]} i status=0
    printf 'advance 6\n' >&"${CLIENT_IN[$name]}"
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "client $name did not end after its window closed"
    wait "$pid" || status=$?
    exec {CLIENT_IN[$name]}>&- {CLIENT_OUT[$name]}<&-
    unset "CLIENT_PID[$name]"
    ((status == 0)) || fail "client $name ended with status $status"
    grep -q "not answered\|send-game-msg .*:" "${CLIENT_DIR[$name]}/stderr" &&
        fail "client $name closed before its last events were answered"
    return 0
}

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12

run "$GOATS" "close"
run "$GOATS" "frames 2"
[[ $(ask "$GOATS" "dump DlgMessage" | jq -r .text) == "Quit the match? It counts as a loss." ]] ||
    fail "closing the window does not ask first"
run "$GOATS" "press BtnCancel"
run "$GOATS" "advance 0.6"
expect_field "$GOATS" .isGameOver false
move "$TIGERS" "$GOATS" 0 1

run "$GOATS" "close"
run "$GOATS" "frames 2"
run "$GOATS" "press BtnOk"
closed "$GOATS"
until_field "$TIGERS" isGameOver true 20
run "$TIGERS" "frames 2"
expect_field "$TIGERS" .win '{"Reason":1,"Winner":2}'
stop_client "$TIGERS" || fail "client $TIGERS ended with status $?"

# Closed while waiting: the wait ends, and so does the run; the next player is not paired
# with the room.
start_client c "$(make_guest)"
start_client d "$(make_guest)"
open_online c 81
run c "frames 3"
left=$(field c .game_session)
[[ $left != '""' ]] || fail "no waiting room"
run c "close"
closed c
open_online d 81
run d "frames 3"
expect_field d .matchStarted false
[[ $(field d .game_session) != "$left" ]] || fail "the next player was paired with the room left"
finish
