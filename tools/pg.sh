#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for tests and benchmarks, reachable on loopback only.
#
#   tools/pg.sh start DIR   start the cluster kept in DIR (made on first use), or find it
#                           running; print its URL and write it to DIR/pg.url
#   tools/pg.sh stop DIR    stop that cluster (nothing to do when it is not running)
#
# The server listens on 127.0.0.1 at $DORMAKEL_PG_PORT or a free port, with its unix socket in
# DIR/pg. Loopback connections are trusted, so the URL carries no password. PostgreSQL refuses
# to run as root; as root, the cluster runs as the system user dormakel-pg (made when missing).
set -euo pipefail

PG_BIN=${DORMAKEL_PG_BIN:-/usr/lib/postgresql/15/bin}
# shellcheck source=lib/programs.sh
source "$(dirname "$0")/lib/programs.sh"
PG_USER=dormakel-pg
# Commits that come together share one flush of the log: a commit with at least five others
# running waits up to 0.1 ms for them before it flushes. Each commit is still on the disk
# before it is answered; what this saves is flushes, when many small ones queue on a busy disk.
COMMIT_OPTIONS=${DORMAKEL_PG_COMMIT_OPTIONS-"-c commit_delay=100 -c commit_siblings=5"}
DB_USER=dormakel
DB_NAME=dormakel_test

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}
[[ $# -eq 2 ]] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
home="$dir/pg"
data="$home/data"

# Runs a server-side program as the cluster's owner, from a folder that owner can enter.
as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        (cd "$home" && setpriv --reuid="$PG_USER" --regid="$PG_USER" --clear-groups \
            --reset-env -- "$@")
    else
        (cd "$home" && "$@")
    fi
}

running() {
    [[ -f "$data/PG_VERSION" ]] && as_owner "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1
}

ensure_owner() {
    [[ $(id -u) -eq 0 ]] || return 0
    if ! id "$PG_USER" >/dev/null 2>&1; then
        local useradd
        useradd=$(find_program useradd) || exit 1
        "$useradd" --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$PG_USER"
    fi
    # The owner must be able to pass through DIR to reach its own folder; search only.
    chmod o+x "$dir"
    if ! setpriv --reuid="$PG_USER" --regid="$PG_USER" --clear-groups test -x "$dir"; then
        echo "pg.sh: $dir is not reachable by $PG_USER; use a folder under /tmp" >&2
        exit 1
    fi
}

port_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

write_url() {
    local url="postgresql://$DB_USER@127.0.0.1:$(cat "$home/port")/$DB_NAME"
    printf '%s\n' "$url" >"$dir/pg.url"
    printf '%s\n' "$url"
}

init_cluster() {
    mkdir -p "$home"
    if [[ $(id -u) -eq 0 ]]; then
        chown "$PG_USER:$PG_USER" "$home"
    fi
    chmod 700 "$home"
    as_owner "$PG_BIN/initdb" -D "$data" -U "$DB_USER" --auth=trust -E UTF8 --locale=C \
        >"$home/initdb.log" 2>&1 || {
        cat "$home/initdb.log" >&2
        exit 1
    }
    as_owner sh -c "cat >> '$data/postgresql.conf'" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$home'
max_connections = 300
EOF
    as_owner sh -c "cat > '$data/pg_hba.conf'" <<'EOF'
local all all trust
host all all 127.0.0.1/32 trust
EOF
}

start_server() {
    local port attempt
    for attempt in $(seq 1 20); do
        if [[ -n ${DORMAKEL_PG_PORT:-} ]]; then
            port=$DORMAKEL_PG_PORT
        elif [[ $attempt -eq 1 && -f "$home/port" ]]; then
            port=$(cat "$home/port")
        else
            port=$((20000 + RANDOM % 40000))
        fi
        if port_free "$port" && as_owner "$PG_BIN/pg_ctl" -D "$data" -l "$home/server.log" \
            -w -t 60 -o "-p $port $COMMIT_OPTIONS" start >/dev/null; then
            printf '%s\n' "$port" >"$home/port"
            return 0
        fi
        if [[ -n ${DORMAKEL_PG_PORT:-} ]]; then
            break
        fi
    done
    echo "pg.sh: the server did not start; see $home/server.log" >&2
    tail -n 20 "$home/server.log" >&2 || true
    exit 1
}

ensure_database() {
    local port
    port=$(cat "$home/port")
    local psql=("$PG_BIN/psql" -X -q -h "$home" -p "$port" -U "$DB_USER" -d postgres -tA)
    if [[ -z $(as_owner "${psql[@]}" -c "SELECT 1 FROM pg_database WHERE datname = '$DB_NAME'") ]]; then
        as_owner "${psql[@]}" -c "CREATE DATABASE $DB_NAME" >/dev/null
    fi
}

case $action in
    start)
        ensure_owner
        if running; then
            write_url
            exit 0
        fi
        [[ -f "$data/PG_VERSION" ]] || init_cluster
        start_server
        ensure_database
        write_url
        ;;
    stop)
        if running; then
            as_owner "$PG_BIN/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
        fi
        rm -f "$dir/pg.url"
        ;;
    *)
        usage
        ;;
esac
