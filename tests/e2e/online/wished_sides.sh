#!/usr/bin/env bash
# QUICK MATCH: GOATS / TIGERS ask the service for that side: a wish for tigers meets one for
# goats and both are granted; two wishes for tigers make the first to wait the tigers, and the
# second is told under its side why it plays goats.
#   wished_sides.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
for name in a b c d; do start_client "$name" "$(make_guest)"; done

# wished_pair FIRST FIRST_CODE SECOND SECOND_CODE: the first waits, the second completes the pair.
wished_pair() {
    open_online "$1" "$2"
    run "$1" "frames 3"
    open_online "$3" "$4"
    run "$3" "frames 3"
    expect_field "$3" .matchStarted true
    until_field "$1" matchStarted true 15
}

wished_pair a 82 b 81
expect_field a .Dormakel.gameType 2
expect_field b .Dormakel.gameType 1
expect_field a .sideNotWished false
expect_field b .sideNotWished false

wished_pair c 82 d 82
expect_field c .Dormakel.gameType 2
expect_field c .sideNotWished false
expect_field d .Dormakel.gameType 1
expect_field d .sideNotWished true
[[ $(ask d "dump TxtSideNotWished" | jq -r .text) == "Your opponent also chose Tigers." ]] ||
    fail "the goats' player of two tiger wishes is not told why"

for name in a b c d; do stop_client "$name" || fail "client $name ended with status $?"; done
finish
