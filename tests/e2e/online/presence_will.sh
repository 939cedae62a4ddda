#!/usr/bin/env bash
# Presence on the real service and broker, with bare MQTT connections in place of the game: a
# player's connection dropped without DISCONNECT makes the broker publish its last will, and
# the service tells the opponent "offline" as the match's next numbered event; a note from a
# new connection tells "online"; a late will of the old connection changes nothing.
#   presence_will.sh DORMAKEL SERVER SERVICES_SH
source "$(dirname "$0")/lib.sh"

start_services
A=$(make_guest)
B=$(make_guest)
a_id=$(jq -r .user_id <<<"$A")
b_id=$(jq -r .user_id <<<"$B")
PORT=$(jq -r .broker_port "$SVC/client.json")

# The user headers of a player, as a header file for curl.
user_headers() {
    jq -r --arg prefix "$(jq -r .token_prefix "$SVC/client.json")" \
        '"USER-ID: " + .user_id, "API-ACCESS-TOKEN: " + $prefix + .api_access_token' <<<"$1"
}

auto_match() {
    curl -sS --max-time 10 --cacert "$SVC/tls/ca.crt" -H @<(api_key_header) \
        -H @<(user_headers "$1") "$BASE_URL/api/auto-match"
}

# The mosquitto clients read their login from a file of options, never the command line.
login_file() {
    local user=$1 dir=$TMP/mq-$(jq -r .user_id <<<"$1")
    mkdir -p "$dir"
    printf '%s\n' "-h 127.0.0.1" "-p $PORT" "--cafile $SVC/tls/ca.crt" \
        "-u $(jq -r .user_id <<<"$user")" "-P $(jq -r .broker_password <<<"$user")" \
        "-i dk_$(jq -r .user_id <<<"$user")" "-q 1" >"$dir/mosquitto_sub"
    cp "$dir/mosquitto_sub" "$dir/mosquitto_pub"
    printf '%s' "$dir"
}
A_CONF=$(login_file "$A")
B_CONF=$(login_file "$B")

[[ $(auto_match "$A" | jq -r .status) == 8 ]] || fail "a did not wait"
[[ $(auto_match "$B" | jq -r .status) == 7 ]] || fail "b was not matched"

XDG_CONFIG_HOME=$B_CONF mosquitto_sub -t "dk_$b_id/+" -v >"$TMP/b.out" 2>"$TMP/b.err" &
B_SUB=$!
trap 'kill $B_SUB 2>/dev/null; cleanup' EXIT

# wait_presence N TEXT: b has N presence events, the last of them TEXT.
wait_presence() {
    local count=$1 text=$2 i lines
    for ((i = 0; i < 100; i++)); do
        lines=$(grep -c "^dk_$b_id/presence " "$TMP/b.out")
        ((lines >= count)) && break
        sleep 0.1
    done
    ((lines == count)) || fail "b has $lines presence events, expected $count: $(cat "$TMP/b.out")"
    grep "^dk_$b_id/presence " "$TMP/b.out" | tail -n 1 | cut -d' ' -f2- |
        jq -e --arg t "$text" --argjson n "$count" '.msg == $t and .status == 12 and .seq == $n' \
            >/dev/null || fail "b's last presence event is not '$text' numbered $count: $(cat "$TMP/b.out")"
}

link1=0123456789abcdef
link2=fedcba9876543210
XDG_CONFIG_HOME=$A_CONF mosquitto_sub -t "dk_$a_id/+" --will-topic "presence/$a_id" \
    --will-payload "offline $link1" --will-qos 1 >/dev/null 2>&1 &
A_SUB=$!
sleep 1
{
    kill -KILL "$A_SUB"
    wait "$A_SUB"
} 2>/dev/null
wait_presence 1 offline

XDG_CONFIG_HOME=$A_CONF mosquitto_pub -t "presence/$a_id" -m "online $link2" ||
    fail "a's note was not taken"
wait_presence 2 online
# The old connection's will, late: a is on the new one.
XDG_CONFIG_HOME=$A_CONF mosquitto_pub -t "presence/$a_id" -m "offline $link1" || fail "no note"
XDG_CONFIG_HOME=$A_CONF mosquitto_pub -t "presence/$a_id" -m "offline $link2" || fail "no note"
wait_presence 3 offline
grep -q "refused presence" "$SVC/server.log" && fail "the service refused a presence note"
kill "$B_SUB"
finish
