#!/usr/bin/env bash
# The broker goes away in the middle of a match: the fault proxy in front of it cuts every
# connection (the service's own too) and refuses new ones for a while. Both players see the
# reconnecting notice and come back by themselves; the move made meanwhile, which the broker
# never carried, reaches the other side through catch-up; the match is played to its end with
# both boards equal after every move, no move lost or doubled, and the winner credited once.
#   broker_cut.sh DORMAKEL SERVER SERVICES_SH FAULT_PROXY
# DORMAKEL_E2E_CUT_SECONDS: the length of the cut (10 s).
source "$(dirname "$0")/lib.sh"
CUT=${DORMAKEL_E2E_CUT_SECONDS:-10}
# Long enough for the cut and the widest backoff after it.
BACK_SECONDS=$((CUT + 30))

start_services_through_proxies
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
goats=$GOATS tigers=$TIGERS
session=$(field a .game_session | jq -r .)

# The goats place next to the tiger on 0, which takes each one: five rounds end the match.
capture() {
    if [[ $(field $tigers .spotsMap[0]) == 0 ]]; then
        move $tigers $goats 0 2 "${1:-20}"
    else
        move $tigers $goats 2 0 "${1:-20}"
    fi
}
move $goats $tigers -1 1
capture

[[ $(proxy broker "outage $CUT" | jq .cut) -ge 3 ]] || fail "the cut found fewer than three connections"
until_field a reconnecting true 15
until_field b reconnecting true 15
# The board stays in play: the goats move while the broker is away; the service keeps the move
# and the tigers fetch it once they are back.
move $goats $tigers -1 1 "$BACK_SECONDS"
until_field $tigers reconnecting false "$BACK_SECONDS"
until_field $goats reconnecting false "$BACK_SECONDS"
expect_field $goats .noConnection false
expect_field $tigers .noConnection false
capture "$BACK_SECONDS"

for _ in 1 2 3; do
    move $goats $tigers -1 1
    capture
done

for client in a b; do
    run $client "frames 2"
    expect_field $client .isGameOver true
    expect_field $client .win '{"Reason":3,"Winner":2}'
    expect_field $client .heldEvents 0
done
until_field $tigers score 10 30

# The service stored each move once, for the player who was to receive it, and credited one
# result.
goat_id=$(field $tigers .opponentId | jq -r .)
tiger_id=$(field $goats .opponentId | jq -r .)
moves_for() {
    sql "SELECT COUNT(*) FROM match_events WHERE session_id = '$session' AND user_id = '$1' AND kind = 'chal'"
}
[[ $(moves_for "$goat_id") == 5 ]] || fail "the goats' player has $(moves_for "$goat_id") tiger moves stored, not 5"
[[ $(moves_for "$tiger_id") == 5 ]] || fail "the tigers' player has $(moves_for "$tiger_id") goat moves stored, not 5"
results=$(sql "SELECT user_id || ':' || points FROM results WHERE session_id = '$session'")
[[ $results == "$tiger_id:10" ]] || fail "the results of the match are '$results'"
finish
