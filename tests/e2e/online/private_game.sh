#!/usr/bin/env bash
# A private game: one player creates it and shares the code, the other types the code on the
# keypad and joins; both are in the same match and play a move.
#   private_game.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
user_b=$(make_guest)
start_client a "$(make_guest)"
start_client b "$user_b"

open_online a 71
run a "press BtnCreateGame"
run a "frames 3"
code=$(ask a "settings get LastPrivateGameCode" | jq -r .value)
[[ $code =~ ^[0-9]{4}$ ]] || fail "no game code was stored: $code"
[[ $(ask a "dump TxtSessionPin" | jq -r .text) == "$code" ]] || fail "the code shown is not $code"
ask a "log" >/dev/null
run a "press BtnShareCode"
ask a "log" | grep -qF "and Enter Game Code: $code" || fail "the shared text does not end in the code"

open_online b 71
run b "press BtnJoinGame"
for ((i = 0; i < ${#code}; i++)); do run b "press Key${code:i:1}"; done
[[ $(ask b "inspect InputJoinPin" | jq -r .InputField.text) == "$code" ]] || fail "the keypad typed another code"
run b "press BtnJoinConfirm"
run b "frames 3"
expect_field b .matchStarted true
until_field a matchStarted true 15
expect_field a .game_session "$(field b .game_session)"
expect_field a .opponentId "$(jq -c .user_id <<<"$user_b")"

if [[ $(side a) == 1 ]]; then goats=a tigers=b; else goats=b tigers=a; fi
move $goats $tigers -1 12
finish
