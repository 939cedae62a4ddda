#!/usr/bin/env bash
# Installs what is missing, builds the game and the service, and starts the game.
#
# Without --config among the arguments, the local online services (tools/services.sh) run in
# the player's data folder, $XDG_DATA_HOME/dormakel/services or DIR/services with
# --data-dir DIR, and the game gets their client.json; services this run started are stopped
# when the game exits. With --config FILE the game uses that backend and nothing is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
(
    cd "$root"
    bash tools/configure.sh release
    cmake --build --preset release --target dormakel dormakel-server
)
game=$root/build/release/bin/dormakel

args=("$@")
data_dir="" own_backend=0
for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
        --config | --help | -h | --version) own_backend=1 ;;
        --data-dir) data_dir=${args[i + 1]:-} ;;
    esac
done
if ((own_backend)); then
    exec "$game" "$@"
fi

if [[ -n $data_dir ]]; then
    services_dir=$data_dir/services
else
    services_dir=${XDG_DATA_HOME:-$HOME/.local/share}/dormakel/services
fi
[[ $services_dir == /* ]] || services_dir=$PWD/$services_dir

# Services another game or the player started keep running after this game.
started=1
if bash "$root/tools/services.sh" status "$services_dir" 2>/dev/null | grep -q '^broker: running'; then
    started=0
fi
export DORMAKEL_SERVER=${DORMAKEL_SERVER:-$root/build/release/bin/dormakel-server}
bash "$root/tools/services.sh" start "$services_dir"
if ((started)); then
    trap 'bash "$root/tools/services.sh" stop "$services_dir"' EXIT
fi
trap 'exit 130' INT TERM

status=0
"$game" --config "$services_dir/client.json" "$@" || status=$?
exit "$status"
