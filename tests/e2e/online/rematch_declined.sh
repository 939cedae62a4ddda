#!/usr/bin/env bash
# After a match one player offers a rematch and the other leaves the result dialog instead:
# the one who offered reads that the rematch was declined, and no new match starts.
#   rematch_declined.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
old=$(field a .game_session | jq -r .)

quit_match "$TIGERS"
until_field "$GOATS" isGameOver true 20
run "$GOATS" "frames 2"

run "$TIGERS" "press BtnRematch"
run "$TIGERS" "advance 0.5"
until_field "$TIGERS" rematch offered 20
until_field "$GOATS" rematch received 20
run "$GOATS" "press GameOverOK"
run "$GOATS" "advance 1"
until_field "$TIGERS" rematch closed 20
[[ $(ask "$TIGERS" "dump TxtRematch" | jq -r .text) == "Your opponent declined the rematch." ]] ||
    fail "the decline is not shown"
expect_field "$TIGERS" .game_session "\"$old\""
run "$GOATS" "scene HomeScene"
run "$GOATS" "advance 1"
[[ $(ask "$GOATS" "inspect HomeSceneController" | jq -r .liveSession) == "" ]] ||
    fail "a declined rematch left a live match"
finish
