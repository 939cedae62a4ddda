#!/usr/bin/env bash
# After a match the goats' player offers a rematch; the other sees the offer and accepts: both
# land in one new match with the sides swapped, and it plays.
#   rematch_accepted.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
old=$(field a .game_session | jq -r .)

quit_match "$GOATS"
until_field "$TIGERS" isGameOver true 20
run "$TIGERS" "frames 2"

run "$GOATS" "press BtnRematch"
run "$GOATS" "advance 0.5"
until_field "$GOATS" rematch offered 20
until_field "$TIGERS" rematch received 20
[[ $(ask "$TIGERS" "dump TxtRematch" | jq -r .text) == "Your opponent offers a rematch, sides swapped." ]] ||
    fail "the offer is not shown"
run "$TIGERS" "press BtnAcceptRematch"

# Each a new screen on the new match: the old tigers now play the goats.
for client in a b; do
    until_field $client isGameOver false 20
    until_field $client matchStarted true 20
    until_field $client client connected 15
done
new=$(field a .game_session | jq -r .)
[[ -n $new && $new != "$old" ]] || fail "no new match: $new"
expect_field b .game_session "\"$new\""
expect_field "$GOATS" .Dormakel.gameType 2
expect_field "$TIGERS" .Dormakel.gameType 1
expect_field a .spotsMap "$(field b .spotsMap)"
move "$TIGERS" "$GOATS" -1 12
move "$GOATS" "$TIGERS" 0 1
finish
