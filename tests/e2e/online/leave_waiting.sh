#!/usr/bin/env bash
# A player who leaves the waiting room is back on the menu at once and out of the service's
# waiting room: the next player to ask waits instead of being matched with it.
#   leave_waiting.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"

open_online a 81
run a "frames 3"
left=$(field a .game_session)
[[ $left != '""' ]] || fail "no waiting room"
run a "press BtnExitWaiting"
run a "frames 3"
[[ $(ask a "scene?") == '{"scene":"MenuScene"}' ]] || fail "not back on the menu"

open_online b 81
run b "frames 3"
expect_field b .matchStarted false
[[ $(field b .game_session) != "$left" ]] || fail "the second player joined the waiting room that was left"
finish
