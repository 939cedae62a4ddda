#!/usr/bin/env bash
# tools/services.sh in temporary folders: what it makes, what it shows, what it starts and
# stops. The service half runs only when a dormakel-server executable is given.
#   services_test.sh SERVICES_SH [DORMAKEL_SERVER]
set -uo pipefail
services=$1
server_exe=${2:-}

tmp=$(mktemp -d)
spares=()
cleanup() {
    local d pid
    for d in "$tmp"/*/; do
        [[ -d $d ]] && bash "$services" stop "${d%/}" >/dev/null 2>&1
    done
    for pid in "${spares[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

json() { jq -r "$2" "$1"; }
matches() { [[ $1 =~ $2 ]]; }
same() { [[ $1 == "$2" ]]; }
differs() { [[ $1 != "$2" ]]; }
lacks() { ! grep -qF -- "$2" "$1"; }
running() { [[ -e /proc/$1 ]]; }
quiet() { "$@" >/dev/null 2>&1; }

# Pids of processes whose arguments name FILE.
pids_naming() {
    local f pid
    for f in /proc/[0-9]*/cmdline; do
        pid=${f#/proc/}
        pid=${pid%/cmdline}
        { tr '\0' '\n' <"$f"; } 2>/dev/null | grep -Fxq -- "$1" && echo "$pid"
    done
    return 0
}

export DORMAKEL_NO_SERVER=1
# The broker's own logins are hashed with the service's executable.
[[ -n $server_exe ]] && export DORMAKEL_SERVER=$server_exe
unset DORMAKEL_BROKER_PORT DORMAKEL_HTTP_PORT DORMAKEL_DB_URL
# Debian's login PATH of an ordinary user, which has no sbin folder (where mosquitto lives).
export PATH=/usr/local/bin:/usr/bin:/bin

# --- Programs are found where Debian puts them; one that is nowhere is named with the places
programs=$(dirname "$services")/lib/programs.sh
check "mosquitto is found outside the PATH" same \
    "$(bash -c 'source "$1" && find_program mosquitto' _ "$programs")" /usr/sbin/mosquitto
out=$(bash -c 'source "$1" && find_program no-such-program' _ "$programs" 2>&1)
check "a missing program fails" differs "$?" 0
check "its message names it and where it was looked for" \
    matches "$out" "^no-such-program not found on PATH \(/usr/local/bin:/usr/bin:/bin\) nor in .*/usr/sbin"

# --- A first start: the files, their contents and who may read them ------------------------
a=$tmp/a
out_a=$(bash "$services" start "$a" 2>&1)
check "first start succeeds" test $? -eq 0
check "first start prints one line" same "$(wc -l <<<"$out_a")" 1
check "summary names client.json" matches "$out_a" "$a/client.json"
client=$a/client.json
server=$a/server.json

formats=(
    "$client|.api_key|^[0-9a-f]{32}$"
    "$client|.token_prefix|^[A-Z0-9]{8}$"
    "$client|.forgot_password_path|^[0-9a-f]{15}$"
    "$client|.forgot_password_field|^[0-9a-f]{17}$"
    "$client|.broker_host|^127\\.0\\.0\\.1$"
    "$client|.broker_port|^[0-9]+$"
    "$server|.broker.user|^dormakel-service$"
    "$server|.broker.password|^[A-Za-z0-9]{16,}$"
    "$server|.broker.admin_user|^dormakel-admin$"
    "$server|.broker.admin_password|^[A-Za-z0-9]{16,}$"
    "$server|.broker.player_key|^[0-9a-f]{64}$"
    "$server|.listen|^127\\.0\\.0\\.1$"
    "$server|.port|^0$"
    "$server|.db|^sqlite:$a/data/server.db$"
)
for row in "${formats[@]}"; do
    IFS='|' read -r file path pattern <<<"$row"
    check "${file##*/} $path has the expected form" matches "$(json "$file" "$path")" "$pattern"
done

pairs=(
    ".api_key|.api_key"
    ".token_prefix|.token_prefix"
    ".forgot_password_path|.reset_path"
    ".forgot_password_field|.reset_field"
    ".broker_port|.broker.port"
    ".ca_file|.broker.ca_file"
)
for row in "${pairs[@]}"; do
    IFS='|' read -r cpath spath <<<"$row"
    check "client $cpath equals server $spath" same "$(json "$client" "$cpath")" \
        "$(json "$server" "$spath")"
done
check "the service's two broker passwords differ" differs "$(json "$server" .broker.admin_password)" \
    "$(json "$server" .broker.password)"
check "client.json holds no broker login for players" \
    same "$(jq -c '[has("broker_user"), has("broker_password")]' "$client")" "[false,false]"
check "the summary names the broker port" matches "$out_a" ":$(json "$client" .broker_port) "

secrets=("$client|.api_key" "$client|.token_prefix" "$client|.forgot_password_path"
    "$client|.forgot_password_field" "$server|.broker.password" "$server|.broker.admin_password"
    "$server|.broker.player_key")
for row in "${secrets[@]}"; do
    IFS='|' read -r file path <<<"$row"
    value=$(json "$file" "$path")
    check "start output does not show $path" lacks <(printf '%s' "$out_a") "$value"
    check "broker log does not show $path" lacks "$a/mosquitto.log" "$value"
done
for path in .broker.password .broker.admin_password; do
    check "the broker's login file holds no $path in the clear" lacks "$a/broker/dynsec.json" \
        "$(json "$server" "$path")"
done

check "the broker's configuration holds no player key" lacks "$a/broker/mosquitto.conf" \
    "$(json "$server" .broker.player_key)"
check "the broker's plugin reads the service's player key" \
    same "$(cat "$a/broker/player.key")" "$(json "$server" .broker.player_key)"

check "every file is readable by its owner only" \
    test -z "$(find "$a" -type f ! -perm 600 -print)"
check "every folder is closed to others" test -z "$(find "$a" -type d ! -perm 700 -print)"
check "everything belongs to the user who started" test -z "$(find "$a" ! -user "$(id -u)" -print)"

check "server certificate is signed by the local CA" \
    quiet openssl verify -CAfile "$a/tls/ca.crt" "$a/tls/server.crt"
san=$(openssl x509 -in "$a/tls/server.crt" -noout -ext subjectAltName 2>/dev/null)
for name in "IP Address:127.0.0.1" "IP Address:0:0:0:0:0:0:0:1" "DNS:localhost"; do
    check "certificate names $name" matches "$san" "$name"
done
port_a=$(json "$client" .broker_port)
check "broker listens on loopback only" \
    test "$(ss -Hltn "sport = :$port_a" | awk '{print $4}')" == "127.0.0.1:$port_a"

# --- Starting again: the running broker, the same secrets and port ------------------------
pid_a=$(cat "$a/mosquitto.pid")
copy=$(cat "$client")
out=$(bash "$services" start "$a" 2>&1)
check "second start on a running folder succeeds" test $? -eq 0
check "second start prints the same summary" same "$out" "$out_a"
check "second start keeps the running broker" same "$(cat "$a/mosquitto.pid")" "$pid_a"
check "second start writes the same client.json" same "$(cat "$client")" "$copy"

bash "$services" stop "$a" >/dev/null
check "stop ends the broker" test -z "$(pids_naming "$a/broker/mosquitto.conf")"
check "stop removes the pid file" test ! -e "$a/mosquitto.pid"
check "status says stopped" matches "$(bash "$services" status "$a")" "broker: stopped"

bash "$services" start "$a" >/dev/null 2>&1
check "a start after stop keeps secrets and port" same "$(cat "$client")" "$copy"
check "status says running" matches "$(bash "$services" status "$a")" "broker: running"

# --- Stop ends only what it started -----------------------------------------------------------
bash "$services" stop "$a" >/dev/null
sleep 300 &
spare=$!
spares+=("$spare")
echo "$spare" >"$a/mosquitto.pid"
bash "$services" stop "$a" >/dev/null
check "stop spares another program holding a stale pid" running "$spare"
check "stop drops the stale pid file" test ! -e "$a/mosquitto.pid"

# --- A start that fails stops what it began -------------------------------------------------
bash "$services" start "$a" >/dev/null 2>&1
b=$tmp/b
err=$(DORMAKEL_BROKER_PORT=$port_a bash "$services" start "$b" 2>&1)
check "start on a busy broker port fails" test $? -ne 0
check "the failure shows the broker's log" matches "$err" "mosquitto.log"
check "the failed start leaves no broker behind" test -z "$(pids_naming "$b/broker/mosquitto.conf")"

# --- Arguments it refuses ---------------------------------------------------------------------
refusals=(
    "2|start|"
    "2|restart|$tmp/c"
    "1|start|$tmp/with space"
    "1|start|$tmp/quote\"d"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r status action dir <<<"$row"
    if [[ -n $dir ]]; then
        bash "$services" "$action" "$dir" >/dev/null 2>&1
    else
        bash "$services" "$action" >/dev/null 2>&1
    fi
    check "'$action $dir' is refused with status $status" test $? -eq "$status"
done

# --- With the service ---------------------------------------------------------------------
if [[ -n $server_exe && -x $server_exe ]]; then
    s=$tmp/s
    out=$(DORMAKEL_NO_SERVER=0 DORMAKEL_SERVER=$server_exe bash "$services" start "$s" 2>&1)
    check "start with the service succeeds" test $? -eq 0
    base=$(json "$s/client.json" .base_url)
    check "client.json names the service" matches "$base" '^https://127\.0\.0\.1:[0-9]+$'
    check "client.json names the privacy page" same "$(json "$s/client.json" \
        .backend_privacy_policy_url)" "$base/privacy-policy"
    check "the summary names the service port" matches "$out" "$base"
    code=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$s/tls/ca.crt" \
        "$base/privacy-policy")
    check "the service answers over verified TLS" same "$code" 200
    check "server.json is readable by its owner only" test "$(stat -c %a "$s/server.json")" = 600
    for path in .api_key .broker.admin_password .broker.player_key; do
        check "server log does not show $path" lacks "$s/server.log" "$(json "$s/server.json" "$path")"
    done
    # A crash: the restart keeps the HTTP port, the broker port and the database.
    db_url="sqlite:$tmp/elsewhere.db"
    bash "$services" stop "$s" >/dev/null
    DORMAKEL_NO_SERVER=0 DORMAKEL_SERVER=$server_exe DORMAKEL_DB_URL=$db_url \
        bash "$services" start "$s" >/dev/null 2>&1
    first=$(cat "$s/client.json")
    kill -KILL "$(cat "$s/server.pid")" "$(cat "$s/mosquitto.pid")"
    sleep 0.5
    DORMAKEL_NO_SERVER=0 DORMAKEL_SERVER=$server_exe bash "$services" start "$s" >/dev/null 2>&1
    check "a restart after a crash succeeds" test $? -eq 0
    check "a restart keeps the HTTP and broker ports" same "$(cat "$s/client.json")" "$first"
    check "a restart keeps the database it was given" same "$(json "$s/server.json" .db)" "$db_url"
    out=$(DORMAKEL_NO_SERVER=0 DORMAKEL_SERVER=$server_exe bash "$services" start "$s" 2>&1)
    server_pid=$(cat "$s/server.pid")
    out2=$(DORMAKEL_NO_SERVER=0 DORMAKEL_SERVER=$server_exe bash "$services" start "$s" 2>&1)
    check "second start keeps the running service" same "$(cat "$s/server.pid")" "$server_pid"
    check "second start with the service prints the same summary" same "$out2" "$out"
    bash "$services" stop "$s" >/dev/null
    check "stop ends the service" test -z "$(pids_naming "$s/server.json")"
    check "stop ends its broker" test -z "$(pids_naming "$s/broker/mosquitto.conf")"
else
    echo "skip the service half: no dormakel-server given"
fi

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
