#!/usr/bin/env bash
# Two players are matched automatically and play to five captures: both boards agree after
# every move, each sees its own result, and the winner's new score arrives.
#   automatch_five_captures.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"

match_two a b
expect_field a .game_session "$(field b .game_session)"
goats=$GOATS tigers=$TIGERS

# Goats place next to the tiger on 0, which takes each one.
for _ in 1 2 3 4 5; do
    move $goats $tigers -1 1
    if [[ $(field $tigers .spotsMap[0]) == 0 ]]; then
        move $tigers $goats 0 2
    else
        move $tigers $goats 2 0
    fi
done

for client in a b; do
    run $client "frames 2"
    expect_field $client .isGameOver true
    expect_field $client .win '{"Reason":3,"Winner":2}'
done
[[ $(dialog_title $tigers) == "YOU WON!" ]] || fail "the winner's dialog says $(dialog_title $tigers)"
[[ $(dialog_title $goats) == "YOU LOST!" ]] || fail "the loser's dialog says $(dialog_title $goats)"

# The service credits the winner and tells each player its score.
until_field $tigers score 10 20
[[ $(ask $tigers "dump TxtPoints" | jq -r .text) == 10 ]] || fail "the winner's points show no new score"
# The menu reads the stored record.
run $tigers "scene MenuScene"
[[ $(ask $tigers "dump labelPoints" | jq -r .text) == 10 ]] ||
    fail "the winner's stored record has not the new score"
wait_log $goats 'topicnewscore  >> {\"msg\":\"0\"'
finish
