#!/usr/bin/env bash
# Shared by the online end-to-end cases: the local services in a temporary folder, guest
# players made through the service, and headless clients driven over pipes, each answer read
# before the next command goes out. Everything started here is stopped by the EXIT trap; every
# wait is bounded.
#
#   source lib.sh DORMAKEL SERVER SERVICES_SH [FAULT_PROXY]
set -uo pipefail

DORMAKEL=$1
SERVER=$2
SERVICES_SH=$3
FAULT_PROXY=${4:-}
readonly ANSWER_SECONDS=30  # the longest a single command may take to answer
readonly QUIT_SECONDS=10

TMP=$(mktemp -d)
SVC=$TMP/services
declare -A CLIENT_PID=() CLIENT_IN=() CLIENT_OUT=() CLIENT_DIR=()
declare -A PROXY_PID=() PROXY_IN=() PROXY_OUT=() PROXY_PORT=()
# The configuration the clients are started with.
CLIENT_CONFIG=$SVC/client.json

cleanup() {
    local name
    for name in "${!CLIENT_PID[@]}"; do
        stop_client "$name" >/dev/null 2>&1
    done
    bash "$SERVICES_SH" stop "$SVC" >/dev/null 2>&1
    for name in "${!PROXY_PID[@]}"; do
        stop_proxy "$name" >/dev/null 2>&1
    done
    rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL: $*"
    local name
    for name in "${!CLIENT_DIR[@]}"; do
        echo "--- last log lines of client $name"
        tail -n 40 "${CLIENT_DIR[$name]}/stderr" 2>/dev/null
    done
    [[ -f $SVC/server.log ]] && { echo "--- last lines of the service's log"; tail -n 20 "$SVC/server.log"; }
    exit 1
}

start_services() {
    DORMAKEL_SERVER=$SERVER bash "$SERVICES_SH" start "$SVC" >/dev/null || fail "services did not start"
    BASE_URL=$(jq -r .base_url "$SVC/client.json")
    [[ $BASE_URL == https://127.0.0.1:* ]] || fail "no service address in client.json"
}

stop_services() {
    bash "$SERVICES_SH" stop "$SVC" >/dev/null || fail "services did not stop"
}

# start_proxy NAME UPSTREAM_PORT: a fault proxy (tests/support/FaultProxy.h) in front of the
# port, driven over pipes like the clients; its port goes to PROXY_PORT[NAME].
start_proxy() {
    local name=$1 upstream=$2 dir=$TMP/proxy-$1 answer
    [[ -x $FAULT_PROXY ]] || fail "no fault proxy program given"
    mkdir -p "$dir"
    mkfifo "$dir/in" "$dir/out"
    "$FAULT_PROXY" "$upstream" <"$dir/in" >"$dir/out" 2>"$dir/stderr" &
    PROXY_PID[$name]=$!
    exec {fd_in}>"$dir/in"
    exec {fd_out}<"$dir/out"
    PROXY_IN[$name]=$fd_in
    PROXY_OUT[$name]=$fd_out
    IFS= read -r -t "$ANSWER_SECONDS" answer <&"$fd_out" || fail "proxy $name did not start"
    PROXY_PORT[$name]=$(jq -er .port <<<"$answer") || fail "proxy $name answered $answer"
}

# proxy NAME COMMAND: one command to the proxy (cut, outage S, refuse S, delay MS,
# drop up|down|none, heal, stats); prints its answer.
proxy() {
    local name=$1 command=$2 answer
    printf '%s\n' "$command" >&"${PROXY_IN[$name]}"
    IFS= read -r -t "$ANSWER_SECONDS" answer <&"${PROXY_OUT[$name]}" ||
        fail "proxy $name gave no answer to '$command'"
    [[ $answer != '{"error"'* ]] || fail "proxy $name: '$command' answered $answer"
    printf '%s\n' "$answer"
}

stop_proxy() {
    local name=$1 pid=${PROXY_PID[$1]:-} i
    [[ -n $pid ]] || return 0
    printf 'quit\n' >&"${PROXY_IN[$name]}" 2>/dev/null
    for ((i = 0; i < QUIT_SECONDS * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exec {PROXY_IN[$name]}>&- {PROXY_OUT[$name]}<&-
    unset "PROXY_PID[$name]"
}

# The services with a fault proxy in front of the broker ("broker", which the service reaches
# the broker through as well) and one in front of the service ("service"); the clients started
# afterwards go through both. Guests are still made directly.
start_services_through_proxies() {
    DORMAKEL_SERVER=$SERVER DORMAKEL_NO_SERVER=1 bash "$SERVICES_SH" start "$SVC" >/dev/null ||
        fail "the broker did not start"
    start_proxy broker "$(cat "$SVC/broker.port")"
    DORMAKEL_SERVICE_BROKER_PORT=${PROXY_PORT[broker]} start_services
    start_proxy service "${BASE_URL##*:}"
    CLIENT_CONFIG=$TMP/client-proxied.json
    jq --arg url "https://127.0.0.1:${PROXY_PORT[service]}" --argjson port "${PROXY_PORT[broker]}" \
        '.base_url = $url | .broker_port = $port' "$SVC/client.json" >"$CLIENT_CONFIG" ||
        fail "cannot write the clients' configuration"
}

# A match of two new guests, a and b, through both proxies: sets GOATS, TIGERS and SESSION, and
# CUT (DORMAKEL_E2E_CUT_SECONDS, 10 s by default) and BACK_SECONDS, long enough for a cut and
# the widest wait between two tries after it.
start_proxied_match() {
    CUT=${DORMAKEL_E2E_CUT_SECONDS:-10}
    BACK_SECONDS=$((CUT + 30))
    start_services_through_proxies
    start_client a "$(make_guest)"
    start_client b "$(make_guest)"
    match_two a b
    SESSION=$(field a .game_session | jq -r .)
}

# sql QUERY: one value from the service's SQLite store.
sql() {
    sqlite3 -batch -noheader "$SVC/data/server.db" "$1" || fail "cannot read the service's store"
}

# wait_sql QUERY VALUE [SECONDS]: the query comes to give VALUE.
wait_sql() {
    local query=$1 value=$2 seconds=${3:-20} i
    for ((i = 0; i < seconds * 10; i++)); do
        [[ $(sql "$query") == "$value" ]] && return 0
        sleep 0.1
    done
    fail "the service's store never gave $value for: $query"
}

# chal_count SESSION USER_ID: the moves stored for the player (the opponent's moves).
chal_count() {
    sql "SELECT COUNT(*) FROM match_events WHERE session_id = '$1' AND user_id = '$2' AND kind = 'chal'"
}

# The rounds of a five-capture match: the goats place on 1, beside the tiger on 0 or 2, which
# takes the goat by jumping to the other. tiger_takes TIGERS GOATS [SECONDS]
tiger_takes() {
    if [[ $(field "$1" .spotsMap[0]) == 0 ]]; then
        move "$1" "$2" 0 2 "${3:-20}"
    else
        move "$1" "$2" 2 0 "${3:-20}"
    fi
}

# expect_five_captures_once SESSION GOATS TIGERS: the five-capture end on both clients, each move stored
# once (five each way), and the tigers' player credited once.
expect_five_captures_once() {
    local session=$1 goats=$2 tigers=$3 client goat_id tiger_id results
    for client in "$goats" "$tigers"; do
        run "$client" "frames 2"
        expect_field "$client" .isGameOver true
        expect_field "$client" .win '{"Reason":3,"Winner":2}'
        expect_field "$client" .heldEvents 0
    done
    until_field "$tigers" score 10 30
    goat_id=$(field "$tigers" .opponentId | jq -r .)
    tiger_id=$(field "$goats" .opponentId | jq -r .)
    [[ $(chal_count "$session" "$goat_id") == 5 ]] ||
        fail "the goats' player has $(chal_count "$session" "$goat_id") tiger moves stored, not 5"
    [[ $(chal_count "$session" "$tiger_id") == 5 ]] ||
        fail "the tigers' player has $(chal_count "$session" "$tiger_id") goat moves stored, not 5"
    results=$(sql "SELECT user_id || ':' || points FROM results WHERE session_id = '$session'")
    [[ $results == "$tiger_id:10" ]] || fail "the results of the match are '$results'"
}

# The API key goes to curl as a header file, never on a command line.
api_key_header() {
    jq -r '"API-KEY: " + .api_key' "$SVC/client.json"
}

# POST to the service: curl_service PATH FORM [EXTRA HEADER FILE]
curl_service() {
    local path=$1 form=$2
    shift 2
    curl -sS --max-time 10 --cacert "$SVC/tls/ca.crt" -H @<(api_key_header) "$@" \
        --data-raw "$form" "$BASE_URL$path"
}

# A new guest player; prints its user record. Its token and broker password are kept to look
# for in the logs.
make_guest() {
    local answer
    answer=$(curl_service /api/guest-login "u=0") || fail "guest login failed"
    jq -r '.user_data.api_access_token, .user_data.broker_password' <<<"$answer" >>"$TMP/tokens"
    jq -ce '.user_data' <<<"$answer" || fail "guest login gave no user record"
}

# The end of a case: no secret in any client's log or answers, then "ok".
finish() {
    local secrets=("$(jq -r .api_key "$SVC/client.json")")
    local token name
    while read -r token; do secrets+=("$token"); done <"$TMP/tokens"
    for name in "${!CLIENT_DIR[@]}"; do
        for token in "${secrets[@]}"; do
            [[ -n $token ]] || continue
            if grep -qF -- "$token" "${CLIENT_DIR[$name]}/stderr" "${CLIENT_DIR[$name]}/answers"; then
                fail "a secret is in the log or the answers of client $name"
            fi
        done
    done
    echo "ok"
}

# start_client NAME USER_RECORD: a headless client with its own data folder, signed in.
start_client() {
    local name=$1 user=$2
    local dir=$TMP/client-$name
    mkdir -p "$dir"
    rm -f "$dir/in" "$dir/out"  # a client started again in the same folder
    mkfifo "$dir/in" "$dir/out"
    "$DORMAKEL" --headless --script - --config "$CLIENT_CONFIG" --data-dir "$dir" \
        <"$dir/in" >"$dir/out" 2>"$dir/stderr" &
    CLIENT_PID[$name]=$!
    CLIENT_DIR[$name]=$dir
    exec {fd_in}>"$dir/in"
    exec {fd_out}<"$dir/out"
    CLIENT_IN[$name]=$fd_in
    CLIENT_OUT[$name]=$fd_out
    run "$name" "settings set userData string $user"
}

# stop_client NAME: quits the client; its exit status is the function's (143 if it had to be
# killed).
stop_client() {
    local name=$1 pid=${CLIENT_PID[$1]:-} status=0
    [[ -n $pid ]] || return 0
    printf 'quit\n' >&"${CLIENT_IN[$name]}" 2>/dev/null
    local i
    for ((i = 0; i < QUIT_SECONDS * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || status=$?
    exec {CLIENT_IN[$name]}>&- {CLIENT_OUT[$name]}<&-
    unset "CLIENT_PID[$name]"
    return $status
}

# kill_client NAME: ends the client with SIGKILL, as a crash or a killed window would: no
# goodbye of any kind reaches the broker or the service.
kill_client() {
    local name=$1 pid=${CLIENT_PID[$1]:-}
    [[ -n $pid ]] || return 0
    {
        kill -KILL "$pid"
        wait "$pid"
    } 2>/dev/null
    exec {CLIENT_IN[$name]}>&- {CLIENT_OUT[$name]}<&-
    unset "CLIENT_PID[$name]"
}

# ask NAME COMMAND: sends a command that answers and prints its answer.
ask() {
    local name=$1 command=$2 answer
    printf '%s\n' "$command" >&"${CLIENT_IN[$name]}"
    IFS= read -r -t "$ANSWER_SECONDS" answer <&"${CLIENT_OUT[$name]}" ||
        fail "client $name gave no answer to '$command'"
    printf '%s\n' "$answer" >>"${CLIENT_DIR[$name]}/answers"
    printf '%s\n' "$answer"
}

# run NAME COMMAND: a command that answers only when it fails; fails the case if it does.
run() {
    local name=$1 command=$2 answer
    answer=$(ask "$name" "$command"$'\nscene?')
    [[ $answer == '{"scene":'* ]] || fail "client $name: '$command' answered $answer"
}

# until_field NAME FIELD VALUE [SECONDS]: the client's OnlineGame field comes to VALUE.
until_field() {
    local name=$1 field=$2 value=$3 seconds=${4:-20} answer
    answer=$(ask "$name" "until OnlineGame $field $value $seconds")
    [[ $answer == '{"until":"met"'* ]] || fail "client $name: $field never became $value: $answer"
}

# field NAME JQ_PATH: a value of the client's OnlineGame, as jq prints it.
field() {
    ask "$1" "inspect OnlineGame" | jq -c "$2"
}

expect_field() {
    local name=$1 path=$2 want=$3 got
    got=$(field "$name" "$path")
    [[ $got == "$want" ]] || fail "client $name: $path is $got, expected $want"
}

# open_online NAME GAME_CODE: from the main menu into an online game ("71" private, "81"
# automatic), connected to the broker.
open_online() {
    local name=$1 code=$2
    run "$name" "scene MenuScene"
    run "$name" "advance 1"
    run "$name" "press BtnGame$code"
    run "$name" "frames 2"
    until_field "$name" client connected 15
}

# match_two NAME NAME: both matched automatically; sets GOATS and TIGERS to the two names.
match_two() {
    open_online "$1" 81
    run "$1" "frames 3"
    open_online "$2" 81
    run "$2" "frames 3"
    expect_field "$2" .matchStarted true
    until_field "$1" matchStarted true 15
    if [[ $(side "$1") == 1 ]]; then GOATS=$1 TIGERS=$2; else GOATS=$2 TIGERS=$1; fi
    [[ $(side "$GOATS") == 1 && $(side "$TIGERS") == 2 ]] || fail "the sides are not one each"
}

# side NAME: 1 (goats) or 2 (tigers), once the match has started.
side() {
    field "$1" '.Dormakel.gameType'
}

# Plays one move on the client on turn and waits until the other shows the same board.
# move MOVER OTHER FROM TO [SECONDS]: FROM -1 places a goat; the other side has SECONDS (20)
# to show it.
move() {
    local mover=$1 other=$2 from=$3 to=$4 seconds=${5:-20} board
    if ((from >= 0)); then run "$mover" "press spot$from"; fi
    run "$mover" "press spot$to"
    # Long enough for a capture's two slides; the event goes out within it.
    run "$mover" "advance 1.2"
    board=$(field "$mover" .spotsMap)
    until_field "$other" spotsMap "$board" "$seconds"
    expect_field "$other" .goatsKilled "$(field "$mover" .goatsKilled)"
    expect_field "$other" .goatsInHand "$(field "$mover" .goatsInHand)"
}

# quit_match NAME: the client gives the match up through QUIT and the dialog's OK.
quit_match() {
    run "$1" "press BtnQuit"
    run "$1" "frames 2"
    run "$1" "press BtnOk"
    run "$1" "advance 0.6"
}

# The game-over dialog's title on a client.
dialog_title() {
    ask "$1" "dump GameOverTitle" | jq -r .text
}

# wait_log NAME TEXT [SECONDS]: a log line of the client holds TEXT. The log is read (and
# emptied) as it goes.
wait_log() {
    local name=$1 text=$2 seconds=${3:-20} i
    for ((i = 0; i < seconds * 5; i++)); do
        ask "$name" "log" | grep -qF -- "$text" && return 0
        sleep 0.2
        run "$name" "frames 1"
    done
    fail "client $name never logged '$text'"
}
