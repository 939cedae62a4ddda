#!/usr/bin/env bash
# A player gives up after both sides made two moves: the other wins by the opponent's
# quitting, and the service credits it (a match given up sooner scores for nobody).
#   surrender.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12
move "$TIGERS" "$GOATS" 0 1
move "$GOATS" "$TIGERS" -1 7
move "$TIGERS" "$GOATS" 1 0

quit_match "$GOATS"
expect_field "$GOATS" .win '{"Reason":5,"Winner":2}'
until_field "$TIGERS" isGameOver true 20
run "$TIGERS" "frames 2"
expect_field "$TIGERS" .win '{"Reason":1,"Winner":2}'
[[ $(ask "$TIGERS" "dump GameOverMessage" | jq -r .text) == "Opponent quit the game." ]] ||
    fail "the winner is not told that the opponent quit"
[[ $(ask "$GOATS" "dump GameOverMessage" | jq -r .text) == "You quit the game." ]] ||
    fail "the loser is not told that it quit"
until_field "$TIGERS" score 10 20
finish
