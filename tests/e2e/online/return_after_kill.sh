#!/usr/bin/env bash
# A client killed with SIGKILL mid-match and started again on the same data folder: the home
# screen offers RETURN TO MATCH, the match comes back as it stood (board, side, clock), play
# goes on both ways, and the match finishes, credited once.
#   return_after_kill.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
declare -A record=([a]="$(make_guest)" [b]="$(make_guest)")
start_client a "${record[a]}"
start_client b "${record[b]}"
match_two a b
session=$(field "$GOATS" .game_session | jq -r .)
move "$GOATS" "$TIGERS" -1 12
move "$TIGERS" "$GOATS" 0 1
board=$(field "$TIGERS" .spotsMap)

# The goats' player is on turn when the process dies.
returner=$GOATS
kill_client "$returner"
start_client "$returner" "${record[$returner]}"

run "$returner" "scene HomeScene"
answer=$(ask "$returner" "until HomeSceneController liveSession $session 20")
[[ $answer == '{"until":"met"'* ]] || fail "the home screen never named the live match: $answer"
run "$returner" "press BtnReturnToMatch"
run "$returner" "frames 2"
until_field "$returner" matchStarted true 20
until_field "$returner" client connected 15
expect_field "$returner" .game_session "\"$session\""
expect_field "$returner" .spotsMap "$board"
expect_field "$returner" .turn 1
expect_field "$returner" .Dormakel.gameType 1
expect_field "$returner" .opponentId "$(jq -c .user_id <<<"${record[$TIGERS]}")"
remaining=$(field "$returner" '.turnTimeRemaining | floor')
((remaining > 30 && remaining <= 60)) || fail "the clock came back at $remaining s"

# Play goes on both ways, then the tigers' player gives up: the returned client hears of it.
move "$GOATS" "$TIGERS" -1 7
move "$TIGERS" "$GOATS" 1 0
quit_match "$TIGERS"
until_field "$GOATS" isGameOver true 20
expect_field "$GOATS" .win '{"Reason":1,"Winner":1}'
until_field "$GOATS" score 10 20
run "$returner" "scene HomeScene"
run "$returner" "advance 1"
[[ $(ask "$returner" "inspect HomeSceneController" | jq -r .liveSession) == "" ]] ||
    fail "an ended match is still offered"
finish
