#!/usr/bin/env bash
# Local online services on loopback: a private CA, mosquitto over TLS with per-user access rules,
# and dormakel-server; writes DIR/client.json for `dormakel --config`.
#
#   tools/services.sh start DIR    create what is missing in DIR, start what is not running
#   tools/services.sh stop DIR     stop what start started
#   tools/services.sh status DIR   say what is running
#
# Environment: DORMAKEL_BROKER_PORT, DORMAKEL_HTTP_PORT (fixed ports instead of free ones),
# DORMAKEL_DB_URL (database instead of DIR/data/server.db), DORMAKEL_SERVER (the service's
# executable; also needed for the broker alone, to hash the broker's own logins; the broker's
# plugin for players' logins is taken from lib/ beside its bin/), DORMAKEL_BROKER_PLUGIN (that
# plugin from elsewhere),
# DORMAKEL_NO_SERVER=1 (the broker alone), DORMAKEL_BROKER_MAX_CONNECTIONS (by default 16384,
# or what the descriptor limit holds),
# DORMAKEL_ACCOUNTS_PER_ADDRESS (new accounts an address may make in an hour; 100000 here),
# DORMAKEL_SERVICE_BROKER_PORT (the port on 127.0.0.1 the service reaches the broker at, when a
# relay such as the tests' fault proxy stands between them; the broker's own by default).
# The ports and the database of a folder's first start are kept (DIR/kept): a restart, after a
# crash too, uses them again unless the environment names others.
#
# Secrets are made once per DIR from /dev/urandom, kept in files only their owner can read, and
# never printed nor put on a command line.
set -euo pipefail

readonly WAIT_SECONDS=15
readonly SERVICE_USER=dormakel-service
readonly ADMIN_USER=dormakel-admin
# Players' presence notes, one topic each; the service reads them all.
readonly PRESENCE='presence/+'
ROOT=$(cd "$(dirname "$0")/.." && pwd)
readonly ROOT
# shellcheck source=lib/programs.sh
source "$ROOT/tools/lib/programs.sh"

die() {
    echo "services: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start|stop|status DIR" >&2
    exit 2
}

# Paths end up in mosquitto's configuration and in JSON files; keep them to characters that
# need no quoting in either.
check_dir() {
    [[ $1 == /* ]] || die "DIR must be an absolute path after resolving: $1"
    [[ $1 =~ ^[A-Za-z0-9._/+@:~-]+$ ]] ||
        die "DIR may hold only letters, digits and . _ / + @ : ~ - (got: $1)"
}

# N characters drawn uniformly from ALPHABET; bytes at or above the largest multiple of the
# alphabet's size are dropped so that no character is more likely than another.
random_text() {
    local alphabet=$1 count=$2
    local size=${#alphabet}
    local limit=$((256 - 256 % size)) out="" byte round
    for ((round = 0; round < 64 && ${#out} < count; round++)); do
        for byte in $(od -An -tu1 -N64 /dev/urandom); do
            ((byte < limit)) || continue
            out+=${alphabet:byte%size:1}
            ((${#out} < count)) || break
        done
    done
    ((${#out} == count)) || die "could not read /dev/urandom"
    printf '%s' "$out"
}

readonly HEX=0123456789abcdef
readonly UPPER_DIGITS=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
readonly LOWER=abcdefghijklmnopqrstuvwxyz
readonly ALNUM=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789

# What the folder was first started with (ports, database) lives in DIR/kept as KEY=value
# lines: a restart keeps them unless the environment names others, which are then kept.
declare -A KEPT=()

load_kept() {
    local key value
    [[ -f $DIR/kept ]] || return 0
    while IFS='=' read -r key value; do
        [[ -n $key ]] && KEPT[$key]=$value
    done <"$DIR/kept"
}

save_kept() {
    local key
    for key in "${!KEPT[@]}"; do
        printf '%s=%s\n' "$key" "${KEPT[$key]}"
    done | sort >"$DIR/kept.tmp"
    mv "$DIR/kept.tmp" "$DIR/kept"
}

# Secrets live in DIR/secrets as KEY=value lines; read back without evaluating the file.
declare -A SECRET=()

load_secrets() {
    local key value
    while IFS='=' read -r key value; do
        [[ -n $key ]] && SECRET[$key]=$value
    done <"$DIR/secrets"
}

# A folder made by an older version gets the secrets it lacks; present ones never change.
make_secrets() {
    local tmp=$DIR/secrets.tmp key
    declare -A have=()
    if [[ -f $DIR/secrets ]]; then
        while IFS='=' read -r key _; do
            [[ -n $key ]] && have[$key]=1
        done <"$DIR/secrets"
    fi
    : >"$tmp"
    [[ -f $DIR/secrets ]] && cat "$DIR/secrets" >>"$tmp"
    {
        [[ -n ${have[api_key]:-} ]] || printf 'api_key=%s\n' "$(random_text $HEX 32)"
        [[ -n ${have[token_prefix]:-} ]] || printf 'token_prefix=%s\n' "$(random_text $UPPER_DIGITS 8)"
        [[ -n ${have[reset_path]:-} ]] || printf 'reset_path=%s\n' "$(random_text $HEX 15)"
        [[ -n ${have[reset_field]:-} ]] || printf 'reset_field=%s\n' "$(random_text $HEX 17)"
        [[ -n ${have[service_password]:-} ]] ||
            printf 'service_password=%s\n' "$(random_text $ALNUM 24)"
        [[ -n ${have[admin_password]:-} ]] || printf 'admin_password=%s\n' "$(random_text $ALNUM 24)"
        [[ -n ${have[player_key]:-} ]] || printf 'player_key=%s\n' "$(random_text $HEX 64)"
    } >>"$tmp"
    mv "$tmp" "$DIR/secrets"
}

make_tls() {
    local tls=$DIR/tls
    [[ -f $tls/server.crt && -f $tls/server.key && -f $tls/ca.crt ]] && return 0
    mkdir -p "$tls"
    rm -f "$tls"/*.tmp
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
        -days 3650 -subj "/CN=Dormakel local CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
        -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr.tmp" 2>/dev/null
    printf '%s\n' \
        "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=serverAuth" \
        "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost" >"$tls/server.ext.tmp"
    openssl x509 -req -sha256 -days 825 -in "$tls/server.csr.tmp" \
        -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -set_serial "0x$(random_text $HEX 16)" \
        -extfile "$tls/server.ext.tmp" -out "$tls/server.crt.tmp" 2>/dev/null
    rm -f "$tls/server.csr.tmp" "$tls/server.ext.tmp"
    mv "$tls/server.crt.tmp" "$tls/server.crt"
}

# The password in the dynamic security plugin's stored form, hashed by the service's executable
# from standard input so that it is never an argument.
login_hash() {
    local exe=${DORMAKEL_SERVER:-$ROOT/build/release/bin/dormakel-server}
    [[ -x $exe ]] || fail "no service executable at $exe to hash the broker's logins (set DORMAKEL_SERVER)"
    printf '%s\n' "$1" | "$exe" --broker-login-hash || fail "cannot hash a broker login"
}

# The service's and the admin's broker logins live in the dynamic security plugin's file. Made
# once: the service publishes to every player's topic and reads the players' presence notes; the
# admin alone controls the plugin. Nothing is allowed by default. Players' logins are checked by
# the project's own plugin (server/broker/PlayerLoginPlugin.cpp) with the player key, which it
# reads from a file of its own, and the ids it has revoked are kept beside it; a player reads its
# own topic and writes its own presence note.
make_broker_files() {
    local broker=$DIR/broker
    mkdir -p "$broker"
    rm -f "$broker/passwd" "$broker/acl" "$broker"/*.tmp
    printf '%s\n' "${SECRET[player_key]}" >"$broker/player.key.tmp"
    mv "$broker/player.key.tmp" "$broker/player.key"
    [[ -f $broker/revoked ]] || : >"$broker/revoked"
    if [[ -f $broker/dynsec.json ]]; then
        upgrade_broker_files
        return 0
    fi
    local control='$CONTROL/dynamic-security/#' service_hash admin_hash
    service_hash=$(login_hash "${SECRET[service_password]}") || exit 1
    admin_hash=$(login_hash "${SECRET[admin_password]}") || exit 1
    printf '%s\n' \
        '{' \
        '  "defaultACLAccess": {"publishClientSend": false, "publishClientReceive": false,' \
        '                       "subscribe": false, "unsubscribe": true},' \
        '  "clients": [' \
        "    {\"username\": \"$SERVICE_USER\", \"roles\": [{\"rolename\": \"service\"}]," \
        "     $service_hash}," \
        "    {\"username\": \"$ADMIN_USER\", \"roles\": [{\"rolename\": \"admin\"}]," \
        "     $admin_hash}" \
        '  ],' \
        '  "groups": [],' \
        '  "roles": [' \
        '    {"rolename": "service", "acls": [' \
        '      {"acltype": "publishClientSend", "topic": "+/+", "allow": true},' \
        "      {\"acltype\": \"subscribePattern\", \"topic\": \"$PRESENCE\", \"allow\": true}," \
        "      {\"acltype\": \"publishClientReceive\", \"topic\": \"$PRESENCE\", \"allow\": true}]}," \
        '    {"rolename": "admin", "acls": [' \
        "      {\"acltype\": \"publishClientSend\", \"topic\": \"$control\", \"allow\": true}," \
        "      {\"acltype\": \"publishClientReceive\", \"topic\": \"$control\", \"allow\": true}," \
        "      {\"acltype\": \"subscribePattern\", \"topic\": \"$control\", \"allow\": true}]}" \
        '  ]' \
        '}' >"$broker/dynsec.json.tmp"
    mv "$broker/dynsec.json.tmp" "$broker/dynsec.json"
}

# A folder made before players said their presence: the service's role gets the right to read
# the presence notes. Only while the broker is stopped, since it rewrites the file itself.
upgrade_broker_files() {
    local file=$DIR/broker/dynsec.json
    grep -qF "\"$PRESENCE\"" "$file" && return 0
    broker_pid >/dev/null && return 0
    jq --arg t "$PRESENCE" '(.roles[] | select(.rolename == "service") | .acls) +=
        [{"acltype": "subscribePattern", "topic": $t, "allow": true},
         {"acltype": "publishClientReceive", "topic": $t, "allow": true}]' \
        "$file" >"$file.tmp" || die "cannot upgrade $file"
    mv "$file.tmp" "$file"
}

# mosquitto started as root drops to the user named here before it reads the password and
# access files; running it as the owner of DIR keeps those files private to that owner.
write_broker_conf() {
    local port=$1 broker=$DIR/broker max_connections=${DORMAKEL_BROKER_MAX_CONNECTIONS:-}
    # The broker takes one descriptor a connection, besides a few of its own.
    local files most
    files=$(ulimit -n)
    most=16384
    if [[ $files != unlimited ]]; then
        ((files > 64)) || die "the descriptor limit $files leaves the broker no connections"
        most=$((files - 64))
    fi
    if [[ -z $max_connections ]]; then
        max_connections=$((most < 16384 ? most : 16384))
    fi
    [[ $max_connections =~ ^[0-9]+$ ]] || die "bad DORMAKEL_BROKER_MAX_CONNECTIONS: $max_connections"
    ((10#$max_connections <= most)) ||
        die "DORMAKEL_BROKER_MAX_CONNECTIONS $max_connections is more than the descriptor limit ($files) holds: at most $most"
    printf '%s\n' \
        "per_listener_settings false" \
        "allow_anonymous false" \
        "plugin $PLAYERS_PLUGIN" \
        "plugin_opt_key_file $broker/player.key" \
        "plugin_opt_revoked_file $broker/revoked" \
        "plugin_opt_admin_user $ADMIN_USER" \
        "plugin_opt_read dk_%u/+" \
        "plugin_opt_write presence/%u" \
        "plugin $DYNSEC_PLUGIN" \
        "plugin_opt_config_file $broker/dynsec.json" \
        "persistence false" \
        "set_tcp_nodelay true" \
        "max_queued_messages 200" \
        "log_dest file $DIR/mosquitto.log" \
        "log_timestamp_format %Y-%m-%dT%H:%M:%S" \
        "user $(id -un)" \
        "" \
        "listener $port 127.0.0.1" \
        "max_connections $max_connections" \
        "cafile $DIR/tls/ca.crt" \
        "certfile $DIR/tls/server.crt" \
        "keyfile $DIR/tls/server.key" \
        "tls_version tlsv1.2" >"$broker/mosquitto.conf"
    printf '%s\n' "$port" >"$DIR/broker.port"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A port nobody listens on, outside the kernel's range for outgoing connections.
free_port() {
    local tries port
    for ((tries = 0; tries < 200; tries++)); do
        port=$((20000 + 10#$(random_text 0123456789 5) % 12000))
        if ! port_in_use "$port"; then
            printf '%s' "$port"
            return 0
        fi
    done
    die "no free port found"
}

# The pid in FILE, if that process is still running with MARK among its arguments (so a pid
# reused by another program is never taken for ours).
live_pid() {
    local file=$1 mark=$2 pid
    [[ -f $file ]] || return 1
    read -r pid <"$file" || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [[ -r /proc/$pid/cmdline ]] || return 1
    { tr '\0' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -Fxq -- "$mark" || return 1
    printf '%s' "$pid"
}

broker_pid() { live_pid "$DIR/mosquitto.pid" "$DIR/broker/mosquitto.conf"; }
server_pid() { live_pid "$DIR/server.pid" "$DIR/server.json"; }

# True once PID has exited (a zombie left by this shell counts as exited).
gone() {
    [[ ! -e /proc/$1 ]] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Ends the process in FILE if it is ours: TERM, then KILL after a bounded wait.
stop_one() {
    local name=$1 file=$2 mark=$3 pid i
    if pid=$(live_pid "$file" "$mark"); then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 100; i++)); do
            gone "$pid" && break
            sleep 0.1
        done
        if ! gone "$pid"; then
            echo "services: $name did not stop in 10 s; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
            for ((i = 0; i < 50; i++)); do
                gone "$pid" && break
                sleep 0.1
            done
        fi
    fi
    rm -f "$file"
}

broker_ready() {
    local port=$1
    openssl s_client -connect "127.0.0.1:$port" -CAfile "$DIR/tls/ca.crt" -verify_return_error \
        -verify_ip 127.0.0.1 -brief </dev/null >/dev/null 2>&1
}

start_broker() {
    local port pid i
    if pid=$(broker_pid); then
        read -r BROKER_PORT <"$DIR/broker.port"
        return 0
    fi
    # The port the folder was first started with, so that running clients and client.json stay
    # valid after a crash; a busy one is an error, not a reason to move.
    port=${DORMAKEL_BROKER_PORT:-${KEPT[broker_port]:-}}
    if [[ -z ${DORMAKEL_BROKER_PORT:-} && -n $port ]] && port_in_use "$port"; then
        die "the folder's broker port $port is taken by another program (stop it, or choose another with DORMAKEL_BROKER_PORT)"
    fi
    [[ -n $port ]] || port=$(free_port)
    [[ $port =~ ^[0-9]+$ ]] && ((10#$port > 0 && 10#$port < 65536)) || die "bad broker port: $port"
    port=$((10#$port))
    write_broker_conf "$port"
    # A session of its own: the broker outlives this script and the terminal it ran in.
    setsid "$MOSQUITTO" -c "$DIR/broker/mosquitto.conf" </dev/null >/dev/null 2>>"$DIR/mosquitto.log" &
    pid=$!
    printf '%s\n' "$pid" >"$DIR/mosquitto.pid"
    for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
        gone "$pid" && fail "mosquitto exited"
        if broker_pid >/dev/null && broker_ready "$port"; then
            BROKER_PORT=$port
            return 0
        fi
        sleep 0.1
    done
    fail "mosquitto does not accept TLS connections on 127.0.0.1:$port"
}

# server.json is written whenever the service is not running: ports and the database may
# differ between starts.
write_server_conf() {
    local http_port=${DORMAKEL_HTTP_PORT:-${KEPT[http_port]:-0}}
    [[ $http_port =~ ^[0-9]+$ ]] && ((10#$http_port < 65536)) || die "bad HTTP port: $http_port"
    http_port=$((10#$http_port))
    local db=${DORMAKEL_DB_URL:-${KEPT[db]:-sqlite:$DIR/data/server.db}}
    KEPT[db]=$db
    # Every local player, test and benchmark comes from 127.0.0.1: the per-address limit on new
    # accounts is set high here, the service's own default suits a public address.
    local accounts_per_address=${DORMAKEL_ACCOUNTS_PER_ADDRESS:-100000}
    [[ $accounts_per_address =~ ^[1-9][0-9]{0,8}$ ]] ||
        die "bad DORMAKEL_ACCOUNTS_PER_ADDRESS: $accounts_per_address"
    [[ $db != *'"'* && $db != *'\'* ]] || die "DORMAKEL_DB_URL may not hold quotes or backslashes"
    local broker_port=${DORMAKEL_SERVICE_BROKER_PORT:-$BROKER_PORT}
    [[ $broker_port =~ ^[0-9]+$ ]] && ((10#$broker_port > 0 && 10#$broker_port < 65536)) ||
        die "bad DORMAKEL_SERVICE_BROKER_PORT: $broker_port"
    mkdir -p "$DIR/data"
    # The solved movement phase of the build beside the service, for its analyse endpoint.
    local exe=${DORMAKEL_SERVER:-$ROOT/build/release/bin/dormakel-server}
    local table=${DORMAKEL_TABLE:-$(dirname "$exe")/../share/dormakel/tables/movement.dtb}
    [[ $table != *'"'* && $table != *'\'* ]] || die "DORMAKEL_TABLE may not hold quotes or backslashes"
    local analysis=""
    [[ -f $table ]] && analysis="  \"analysis\": {\"movement_table\": \"$table\"},"
    printf '%s\n' \
        '{' \
        "  \"listen\": \"127.0.0.1\"," \
        "  \"port\": $http_port," \
        "  \"port_file\": \"$DIR/http.port\"," \
        "  \"tls_cert\": \"$DIR/tls/server.crt\"," \
        "  \"tls_key\": \"$DIR/tls/server.key\"," \
        "  \"db\": \"$db\"," \
        "  \"api_key\": \"${SECRET[api_key]}\"," \
        "  \"token_prefix\": \"${SECRET[token_prefix]}\"," \
        "  \"reset_path\": \"${SECRET[reset_path]}\"," \
        "  \"reset_field\": \"${SECRET[reset_field]}\"," \
        "  \"limits\": {\"accounts_per_address_hour\": $accounts_per_address}," \
        ${analysis:+"$analysis"} \
        "  \"broker\": {" \
        "    \"host\": \"127.0.0.1\"," \
        "    \"port\": $((10#$broker_port))," \
        "    \"ca_file\": \"$DIR/tls/ca.crt\"," \
        "    \"user\": \"$SERVICE_USER\"," \
        "    \"password\": \"${SECRET[service_password]}\"," \
        "    \"admin_user\": \"$ADMIN_USER\"," \
        "    \"admin_password\": \"${SECRET[admin_password]}\"," \
        "    \"player_key\": \"${SECRET[player_key]}\"" \
        "  }" \
        '}' >"$DIR/server.json"
}

server_ready() {
    local port=$1 code
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 --cacert "$DIR/tls/ca.crt" \
        "https://127.0.0.1:$port/privacy-policy" 2>/dev/null) || return 1
    [[ $code == 200 ]]
}

start_server() {
    local pid i port exe=${DORMAKEL_SERVER:-$ROOT/build/release/bin/dormakel-server}
    if pid=$(server_pid) && [[ -f $DIR/http.port ]]; then
        read -r HTTP_PORT <"$DIR/http.port"
        return 0
    fi
    stop_one dormakel-server "$DIR/server.pid" "$DIR/server.json"
    [[ -x $exe ]] || fail "no service executable at $exe (build it, or set DORMAKEL_SERVER)"
    rm -f "$DIR/http.port"
    # A session of its own: the service outlives this script and the terminal it ran in.
    setsid "$exe" --config "$DIR/server.json" </dev/null >>"$DIR/server.log" 2>&1 &
    pid=$!
    printf '%s\n' "$pid" >"$DIR/server.pid"
    for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
        # Not server_pid: until exec the child still shows this script's arguments.
        gone "$pid" && fail "dormakel-server exited"
        if [[ -s $DIR/http.port ]] && read -r port <"$DIR/http.port" &&
            [[ $port =~ ^[0-9]+$ ]] && server_ready "$port"; then
            HTTP_PORT=$port
            return 0
        fi
        sleep 0.1
    done
    fail "dormakel-server does not answer on https://127.0.0.1"
}

write_client_conf() {
    local base_url=""
    [[ -n $HTTP_PORT ]] && base_url="https://127.0.0.1:$HTTP_PORT"
    local policy=""
    [[ -n $base_url ]] && policy="$base_url/privacy-policy"
    printf '%s\n' \
        '{' \
        "  \"base_url\": \"$base_url\"," \
        "  \"api_key\": \"${SECRET[api_key]}\"," \
        "  \"token_prefix\": \"${SECRET[token_prefix]}\"," \
        "  \"forgot_password_path\": \"${SECRET[reset_path]}\"," \
        "  \"forgot_password_field\": \"${SECRET[reset_field]}\"," \
        "  \"broker_host\": \"127.0.0.1\"," \
        "  \"broker_port\": $BROKER_PORT," \
        "  \"ca_file\": \"$DIR/tls/ca.crt\"," \
        "  \"backend_privacy_policy_url\": \"$policy\"" \
        '}' >"$DIR/client.json"
}

summary() {
    local http="service https://127.0.0.1:$HTTP_PORT"
    [[ -n $HTTP_PORT ]] || http="service not started"
    echo "services: broker 127.0.0.1:$BROKER_PORT (TLS), $http, client configuration $DIR/client.json"
}

# A failed start leaves nothing running that this start began.
STARTED=()
fail() {
    echo "services: $*" >&2
    local log
    for log in "$DIR/mosquitto.log" "$DIR/server.log"; do
        if [[ -s $log ]]; then
            echo "--- last lines of $log" >&2
            tail -n 20 "$log" >&2
        fi
    done
    local what
    for what in "${STARTED[@]}"; do
        case $what in
            server) stop_one dormakel-server "$DIR/server.pid" "$DIR/server.json" ;;
            broker) stop_one mosquitto "$DIR/mosquitto.pid" "$DIR/broker/mosquitto.conf" ;;
        esac
    done
    exit 1
}

cmd_start() {
    # The broker and the service hold a descriptor for every connection: as many as allowed.
    ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
    MOSQUITTO=$(find_program mosquitto) || die "cannot start the broker"
    local found
    for found in $(dpkg -L mosquitto 2>/dev/null | grep '/mosquitto_dynamic_security\.so$') \
        /usr/lib/*/mosquitto_dynamic_security.so /usr/lib/mosquitto_dynamic_security.so; do
        [[ -f $found ]] && DYNSEC_PLUGIN=$found && break
    done
    [[ -n $DYNSEC_PLUGIN && -f $DYNSEC_PLUGIN ]] ||
        die "mosquitto's dynamic security plugin is missing (run tools/setup.sh)"
    local exe=${DORMAKEL_SERVER:-$ROOT/build/release/bin/dormakel-server}
    # Beside the build's bin/, or where an installation put it.
    PLAYERS_PLUGIN=${DORMAKEL_BROKER_PLUGIN:-}
    if [[ -z $PLAYERS_PLUGIN ]]; then
        for found in "$(dirname "$exe")"/../lib/dormakel_broker_players.so \
            "$(dirname "$exe")"/../lib/*/dormakel_broker_players.so; do
            [[ -f $found ]] && PLAYERS_PLUGIN=$found && break
        done
    fi
    [[ -f $PLAYERS_PLUGIN ]] ||
        die "no broker plugin for players' logins beside $exe (build it, or set DORMAKEL_BROKER_PLUGIN)"
    PLAYERS_PLUGIN=$(cd "$(dirname "$PLAYERS_PLUGIN")" && pwd)/$(basename "$PLAYERS_PLUGIN")
    check_dir "$PLAYERS_PLUGIN"
    mkdir -p "$DIR"
    chmod 700 "$DIR"
    make_secrets
    load_secrets
    make_tls
    make_broker_files
    load_kept
    BROKER_PORT="" HTTP_PORT=""
    broker_pid >/dev/null || STARTED+=(broker)
    start_broker
    KEPT[broker_port]=$BROKER_PORT
    # A running service keeps the configuration it was started with.
    server_pid >/dev/null || write_server_conf
    if [[ ${DORMAKEL_NO_SERVER:-0} != 1 ]]; then
        server_pid >/dev/null || STARTED+=(server)
        start_server
        KEPT[http_port]=$HTTP_PORT
    fi
    save_kept
    write_client_conf
    summary
}

cmd_stop() {
    [[ -d $DIR ]] || return 0
    stop_one dormakel-server "$DIR/server.pid" "$DIR/server.json"
    stop_one mosquitto "$DIR/mosquitto.pid" "$DIR/broker/mosquitto.conf"
}

cmd_status() {
    local pid port
    if pid=$(broker_pid); then
        read -r port <"$DIR/broker.port"
        echo "broker: running, pid $pid, port $port"
    else
        echo "broker: stopped"
    fi
    if pid=$(server_pid); then
        port=$(cat "$DIR/http.port" 2>/dev/null || true)
        echo "service: running, pid $pid, port ${port:-unknown}"
    else
        echo "service: stopped"
    fi
}

DYNSEC_PLUGIN=""
PLAYERS_PLUGIN=""
[[ $# -eq 2 ]] || usage
umask 077
case $2 in
    /*) DIR=$2 ;;
    *) DIR=$PWD/$2 ;;
esac
DIR=${DIR%/}
check_dir "$DIR"
readonly DIR
case $1 in
    start) cmd_start ;;
    stop) cmd_stop ;;
    status) cmd_status ;;
    *) usage ;;
esac
