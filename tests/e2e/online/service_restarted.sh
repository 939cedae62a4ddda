#!/usr/bin/env bash
# The service and its broker stop in the middle of a match and come back: a move made while
# they are away is sent again, under the same key, until the service answers; it reaches the
# other player once, both notices go, and the match plays on.
#   service_restarted.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
start_client a "$(make_guest)"
start_client b "$(make_guest)"
match_two a b
move "$GOATS" "$TIGERS" -1 12
events_before=$(field "$GOATS" .lastEvent)

stop_services
until_field "$TIGERS" reconnecting true 15
until_field "$GOATS" reconnecting true 15
# The tiger steps 0 -> 1 while nobody answers.
run "$TIGERS" "press spot0"
run "$TIGERS" "press spot1"
run "$TIGERS" "advance 1.2"
wait_log "$TIGERS" "sent again until answered" 20
expect_field "$TIGERS" .sendsUnanswered true
board=$(field "$TIGERS" .spotsMap)

start_services
# Each client's tries run in its own frames: the tigers' send first, then the goats' catch-up.
until_field "$TIGERS" sendsUnanswered false 25
until_field "$GOATS" spotsMap "$board" 25
until_field "$GOATS" reconnecting false 25
until_field "$TIGERS" reconnecting false 25
expect_field "$GOATS" .lastEvent "$((events_before + 1))"
expect_field "$GOATS" .noConnection false
expect_field "$TIGERS" .noConnection false

# The match goes on over the new connections.
move "$GOATS" "$TIGERS" -1 7
move "$TIGERS" "$GOATS" 1 0
expect_field "$GOATS" .lastEvent "$((events_before + 2))"
stop_client a || fail "client a ended with status $?"
stop_client b || fail "client b ended with status $?"
finish
