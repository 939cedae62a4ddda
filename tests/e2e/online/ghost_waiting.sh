#!/usr/bin/env bash
# A player waiting for a quick match whose game goes without leaving the room (the window
# killed, or the run quit) is nobody's opponent: the service hears that its connection went and
# pairs the next player with someone who is there, not with the room left behind.
#   ghost_waiting.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

# wait_away USER_ID: the service has heard that the player's connection went.
wait_away() {
    local i
    for ((i = 0; i < 100; i++)); do
        grep -qF "user $1 went away" "$SVC/server.log" && return 0
        sleep 0.1
    done
    fail "the service never heard that user $1 went away"
}

start_services
for how in kill quit; do
    A=$(make_guest)
    start_client "a-$how" "$A"
    start_client "b-$how" "$(make_guest)"
    open_online "a-$how" 81
    run "a-$how" "frames 3"
    ghost=$(field "a-$how" .game_session)
    [[ $ghost != '""' ]] || fail "no waiting room"
    if [[ $how == kill ]]; then
        kill_client "a-$how"
    else
        stop_client "a-$how" || fail "client a-$how ended with status $?"
    fi
    wait_away "$(jq -r .user_id <<<"$A")"

    open_online "b-$how" 81
    run "b-$how" "frames 3"
    expect_field "b-$how" .matchStarted false
    [[ $(field "b-$how" .game_session) != "$ghost" ]] ||
        fail "the next player was paired with the room of a game that was ${how}ed"
    stop_client "b-$how" || fail "client b-$how ended with status $?"
done
finish
