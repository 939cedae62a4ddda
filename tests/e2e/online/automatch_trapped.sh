#!/usr/bin/env bash
# A whole game to trapped tigers, nineteen goats placed: both boards agree after every move,
# the goats' player wins and the tigers' player loses, each by its own report.
#   automatch_trapped.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b

# Goat placement, then a tiger step, by turns; the goats' last placement traps every tiger.
moves=(
    "-1 14" "0 1" "-1 12" "1 0" "-1 16" "0 1" "-1 9" "20 21" "-1 11" "24 19"
    "-1 8" "1 0" "-1 6" "0 1" "-1 13" "1 2" "-1 10" "2 3" "-1 1" "21 22"
    "-1 24" "22 18" "-1 17" "18 23" "-1 7" "3 2" "-1 0" "23 18" "-1 3" "18 23"
    "-1 5" "23 18" "-1 22" "18 23" "-1 21" "19 18" "-1 19"
)
for ((i = 0; i < ${#moves[@]}; i++)); do
    if ((i % 2 == 0)); then
        move "$GOATS" "$TIGERS" ${moves[i]}
    else
        move "$TIGERS" "$GOATS" ${moves[i]}
    fi
done

for client in a b; do
    run $client "frames 2"
    expect_field $client .isGameOver true
    expect_field $client .win '{"Reason":2,"Winner":1}'
    [[ $(ask $client "dump GameOverMessage" | jq -r .text) == "Tigers are trapped." ]] ||
        fail "client $client gives another reason"
done
[[ $(dialog_title "$GOATS") == "YOU WON!" ]] || fail "the winner's dialog says $(dialog_title "$GOATS")"
[[ $(dialog_title "$TIGERS") == "YOU LOST!" ]] || fail "the loser's dialog says $(dialog_title "$TIGERS")"
until_field "$GOATS" score 10 20
finish
