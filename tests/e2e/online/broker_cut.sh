#!/usr/bin/env bash
# The broker goes away in the middle of a match: the fault proxy in front of it cuts every
# connection (the service's own too) and refuses new ones for a while. Both players see the
# reconnecting notice and come back by themselves; the move made meanwhile, which the broker
# never carried, reaches the other side through catch-up; the match is played to its end with
# both boards equal after every move, no move lost or doubled, and the winner credited once.
#   broker_cut.sh DORMAKEL SERVER SERVICES_SH FAULT_PROXY
# DORMAKEL_E2E_CUT_SECONDS: the length of the cut (10 s).
source "$(dirname "$0")/lib.sh"
start_proxied_match
goats=$GOATS tigers=$TIGERS session=$SESSION

move $goats $tigers -1 1
tiger_takes $tigers $goats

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
tiger_takes $tigers $goats "$BACK_SECONDS"

for _ in 1 2 3; do
    move $goats $tigers -1 1
    tiger_takes $tigers $goats
done
expect_five_captures_once "$session" $goats $tigers
finish
