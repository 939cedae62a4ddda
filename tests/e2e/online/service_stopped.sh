#!/usr/bin/env bash
# The service and its broker stop in the middle of a match: both players see the small
# reconnecting notice while the board stays in play, the no-connection panel once the broker has
# been away for 30 s, a move made then is tried again in the background (none answers), and both
# games quit normally.
#   service_stopped.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12

stop_services
until_field a reconnecting true 15
until_field b reconnecting true 15
# The tries go on in the background meanwhile; virtual time brings the 30 s on at once.
run a "advance 25"
run b "advance 25"
until_field a noConnection true 20
until_field b noConnection true 20
run "$TIGERS" "press spot0"
run "$TIGERS" "press spot1"
run "$TIGERS" "advance 1"
wait_log "$TIGERS" "send-game-msg chal" 20
stop_client a || fail "client a ended with status $?"
stop_client b || fail "client b ended with status $?"
finish
