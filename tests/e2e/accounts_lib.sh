# Sourced by the account flows: the local services in a temporary folder, requests to them with
# curl, runs of the real game against them, and the checks on what the runs print.
#
#   source accounts_lib.sh DORMAKEL DORMAKEL-SERVER
#
# Whatever happens, the services are stopped and the folder removed when the flow exits.
set -euo pipefail

game_bin=$1
export DORMAKEL_SERVER=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
services=$work/services

finish() {
    "$root/tools/services.sh" stop "$services" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_services() {
    "$root/tools/services.sh" start "$services" >"$work/services.out" 2>&1 ||
        fail "the services did not start: $(cat "$work/services.out")"
    config=$services/client.json
    base=$(jq -r .base_url "$config")
    ca=$(jq -r .ca_file "$config")
    # Secrets reach curl in files only their owner reads, never on a command line.
    (umask 077 && jq -r '"API-KEY: " + .api_key' "$config" >"$work/key.hdr")
}

stop_services() {
    "$root/tools/services.sh" stop "$services" >/dev/null 2>&1 || fail "the services did not stop"
}

# api METHOD PATH [USER_RECORD_JSON] [FORM]: prints the answer's body.
api() {
    local method=$1 path=$2 user=${3:-} form=${4:-}
    local args=(--silent --show-error --max-time 20 --cacert "$ca" -H "@$work/key.hdr")
    if [[ -n $user ]]; then
        (umask 077 && jq -r --arg prefix "$(jq -r .token_prefix "$config")" \
            '"USER-ID: " + .user_id, "API-ACCESS-TOKEN: " + $prefix + .api_access_token' \
            <<<"$user" >"$work/user.hdr")
        args+=(-H "@$work/user.hdr")
    fi
    if [[ $method == POST ]]; then
        args+=(--data "$form")
    fi
    curl "${args[@]}" "$base$path"
}

# register NAME: a new account NAME with the e-mail NAME@example.com; prints its record.
register() {
    api POST /api/register "" "username=$1&emailAddress=$1%40example.com&password=Secret123&gpn=&gak=" |
        jq -ce 'select(.status == 6) | .user_data' || fail "could not register $1"
}

# The "##"-joined auth string of a user record.
auth_of() {
    jq -r --arg key "$(jq -r .api_key "$config")" --arg prefix "$(jq -r .token_prefix "$config")" \
        '.user_id + "##" + $key + "##" + $prefix + .api_access_token' <<<"$1"
}

# send_event USER_RECORD TYPE CONTENT_AFTER_AUTH: one send-game-msg; the auth string holds
# secrets, so the form body goes in a file.
send_event() {
    (umask 077 && printf 'msg_type=%s&msg_content=%s##%s' "$2" "$(auth_of "$1")" "$3" \
        >"$work/event.form")
    api POST /api/send-game-msg "$1" "@$work/event.form" | jq -e '.status == 6' >/dev/null ||
        fail "the $2 event was refused"
}

# A match between two signed-in players through the service, which the second wins: the first
# waits, the second is paired with it, both sides make two moves (a match given up sooner scores
# for nobody), and the first gives up.
match_won_by() {
    local loser=$1 winner=$2 session side goats tigers
    session=$(api GET /api/auto-match "$loser" | jq -re 'select(.status == 8) | .session') ||
        fail "the first player is not waiting"
    side=$(api GET /api/auto-match "$winner" | jq -re 'select(.status == 7) | .msg | split("##")[3]') ||
        fail "the second player was not paired"
    if [[ $side == 1 ]]; then goats=$winner tigers=$loser; else goats=$loser tigers=$winner; fi
    local goat_id tiger_id code map=txxxtxxxxxxxxxxxxxxxtxxxt
    goat_id=$(jq -r .user_id <<<"$goats")
    tiger_id=$(jq -r .user_id <<<"$tigers")
    for code in ZMZ ABZ ZHZ BAZ; do
        if [[ $code == Z* ]]; then
            send_event "$goats" chal "$code##$tiger_id##$session##1##$map"
        else
            send_event "$tigers" chal "$code##$goat_id##$session##2##$map"
        fi
    done
    send_event "$loser" surrender "-##$(jq -r .user_id <<<"$winner")##$session"
}

# play DATA_DIR: runs the game on the script read from standard input against the services
# (or against their configuration when they are stopped); prints its answers with the seconds
# of `until` left out, and keeps its log.
play() {
    local data=$1 status=0
    mkdir -p "$data"
    "$game_bin" --headless --config "$config" --data-dir "$data" --script - \
        >"$work/out" 2>>"$work/game.log" || status=$?
    sed -E 's/"seconds":[0-9.]+/"seconds":"_"/' "$work/out"
    if ((status != 0)); then
        echo "FAIL: the game ended with status $status; its answers:" >&2
        cat "$work/out" >&2
        tail -n 20 "$work/game.log" >&2
    fi
    return $status
}

# expect OUTPUT LINE...: every LINE is one of OUTPUT's lines.
expect() {
    local output=$1
    shift
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$output" || fail "expected the line
  $line
in
$output"
    done
}

# setting OUTPUT KEY: the value of `settings get KEY` in OUTPUT.
setting() {
    jq -c --arg k "$2" 'select(.key? == $k) | .value' <<<"$1" | tail -1
}

no_secret_in() {
    local secret=$1
    shift
    for file in "$@"; do
        if grep -qF -- "$secret" "$file"; then fail "a secret is in $(basename "$file")"; fi
    done
}
