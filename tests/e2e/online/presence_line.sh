#!/usr/bin/env bash
# The opponent's window is killed in the middle of a match: within seconds the other player
# reads "Opponent offline" on the lower edge of the opponent's panel, with the match and its clock
# going on; when the same account connects again, the line says "Opponent back" and goes a
# moment later.
#   presence_line.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
A=$(make_guest)
start_client a "$A"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12
expect_field b .presenceLine false

kill_client a
until_field b opponentOnline false 10
expect_field b .presenceLine true
[[ $(ask b "dump TxtOpponentPresence" | jq -r .text) == "Opponent offline" ]] ||
    fail "the line does not say the opponent is offline"
expect_field b .isTimerOn true

# The same account again, in a window of its own.
start_client a2 "$A"
open_online a2 81
until_field b opponentOnline true 10
expect_field b .presenceLine true
[[ $(ask b "dump TxtOpponentPresence" | jq -r .text) == "Opponent back" ]] ||
    fail "the line does not say the opponent is back"
run b "advance 3.5"
expect_field b .presenceLine false
stop_client a2 || fail "client a2 ended with status $?"
stop_client b || fail "client b ended with status $?"
finish
