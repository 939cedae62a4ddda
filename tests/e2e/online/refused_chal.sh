#!/usr/bin/env bash
# Moves posted straight to the service, past the game: one out of turn and one that breaks the
# rules are refused, and the opponent's board does not change; a good move still goes through.
#   refused_chal.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
declare -A USER=()
USER[a]=$(make_guest)
USER[b]=$(make_guest)
start_client a "${USER[a]}"
start_client b "${USER[b]}"
match_two a b
session=$(field a .game_session | jq -r .)
start_board=$(field a .spotsMap)

# post_chal NAME MOVE_CODE: the player's own credentials, as the game would send them; the
# secrets go through files, never a command line. Prints the service's answer.
post_chal() {
    local name=$1 code=$2 user=${USER[$1]} other side
    [[ $name == a ]] && other=${USER[b]} || other=${USER[a]}
    side=$(side "$name")
    jq -r '"USER-ID: " + .user_id' <<<"$user" >"$TMP/headers"
    jq -r --slurpfile c "$SVC/client.json" '"API-ACCESS-TOKEN: " + $c[0].token_prefix + .api_access_token' \
        <<<"$user" >>"$TMP/headers"
    jq -rj --slurpfile c "$SVC/client.json" --arg code "$code" --arg session "$session" \
        --arg opp "$(jq -r .user_id <<<"$other")" --arg side "$side" \
        '[.user_id, $c[0].api_key, $c[0].token_prefix + .api_access_token, $code, $opp,
          $session, $side, "txxxtxxxxxxxxxxxxxxxtxxxt"] | join("##")' <<<"$user" >"$TMP/content"
    curl -sS --max-time 10 --cacert "$SVC/tls/ca.crt" -H @<(api_key_header) -H @"$TMP/headers" \
        --data-urlencode "msg_type=chal" --data-urlencode "msg_content@$TMP/content" \
        "$BASE_URL/api/send-game-msg"
    rm -f "$TMP/headers" "$TMP/content"
}

# The tigers move before the first goat; the goats put a goat on a tiger.
answer=$(post_chal "$TIGERS" "ABZ")
[[ $(jq .status <<<"$answer") == 409 ]] || fail "a move out of turn was not refused: $answer"
answer=$(post_chal "$GOATS" "ZAZ")
[[ $(jq .status <<<"$answer") == 422 ]] || fail "an illegal move was not refused: $answer"

# Nothing reaches either board.
sleep 2
for client in a b; do
    run $client "frames 5"
    expect_field $client .spotsMap "$start_board"
    expect_field $client .turn 1
done

# The game's own move still goes through.
move "$GOATS" "$TIGERS" -1 12
finish
