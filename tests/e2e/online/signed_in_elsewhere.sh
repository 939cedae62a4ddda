#!/usr/bin/env bash
# The same account signs in on a second device while the first waits for a quick match: the
# first says "Signed in on another device" (not the no-connection panel) and lets the broker go,
# and the second plays on, matched with a third player.
#   signed_in_elsewhere.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
readonly EMAIL=roamer01@example.com PASSWORD=Secret123
answer=$(curl_service /api/register \
    "username=roamer01&emailAddress=roamer01%40example.com&password=$PASSWORD&gpn=&gak=") ||
    fail "registration failed"
jq -r '.user_data.api_access_token, .user_data.broker_password' <<<"$answer" >>"$TMP/tokens"
start_client a "$(jq -ce .user_data <<<"$answer")"
open_online a 81
run a "frames 3"

# The second device signs in through the menu's sign-in dialog.
start_client b '{}'
run b "settings delete userData"
run b "scene MenuScene"
run b "press BtnLoginTop"
run b "frames 2"
run b "type inputEmail $EMAIL"
run b "type inputPassword $PASSWORD"
run b "toggle ToggleAgreement on"
run b "press loginButton"
answer=$(ask b "until MenuSceneController signedIn true 20")
[[ $answer == '{"until":"met"'* ]] || fail "the second device did not sign in: $answer"

until_field a signedInElsewhere true 20
expect_field a .noConnection false
expect_field a .client '"none"'
[[ $(ask a "dump PanelSignedInElsewhere" | jq -r '.children[] | select(.name == "TxtTitle") | .text') == \
    "Signed in on another device" ]] || fail "the first device does not say where the account went"
run a "advance 40"
expect_field a .noConnection false

# The second device plays: a third player is paired with it.
open_online b 82
run b "frames 3"
start_client c "$(make_guest)"
open_online c 81
run c "frames 3"
expect_field c .matchStarted true
until_field b matchStarted true 15
expect_field b .Dormakel.gameType 2
run a "press BtnSignedInElsewhereMenu"
run a "advance 1"
[[ $(ask a "scene?" | jq -r .scene) == MenuScene ]] || fail "the panel's button does not lead to the menu"

for name in a b c; do stop_client "$name" || fail "client $name ended with status $?"; done
finish
