#!/usr/bin/env bash
# The service and its broker stop in the middle of a match: both players see the no-connection
# panel, a move made then goes nowhere, and both games quit normally.
#   service_stopped.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12

stop_services
until_field a noConnection true 30
until_field b noConnection true 30
run "$TIGERS" "press spot0"
run "$TIGERS" "press spot1"
run "$TIGERS" "advance 1"
wait_log "$TIGERS" "send-game-msg chal" 20
stop_client a || fail "client a ended with status $?"
stop_client b || fail "client b ended with status $?"
finish
