#!/usr/bin/env bash
# Renders the README's screenshots of offline screens headless with the driver and halves them
# (tools/halve_png.py) into docs/ (or OUT_DIR). Online screens need two clients and the services; they
# are made by hand with the e2e harness and kept as they are.
# usage: tools/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/docs}
bin=$build/bin/dormakel
[ -x "$bin" ] || { echo "no game at $bin (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

guest='{"user_id":"u-51","api_access_token":"tok-guest","email":"","username":"Guest204711","avatar_code":"dk2","score":"40","status":1,"guest":true}'

# shoot NAME [OPTIONS...] < SCRIPT: runs the script in a fresh data folder; the script's last
# step takes the picture.
shoot() {
    local name=$1
    shift
    local data=$work/$name
    mkdir -p "$data"
    { printf 'settings set AdConsent int 1\n'; cat; printf 'screenshot %s\n' "$data/full.png"; } > "$data/script"
    if ! "$bin" --headless --script "$data/script" --data-dir "$data" "$@" >"$data/out" 2>"$data/err"; then
        echo "$name: the run failed:" >&2
        cat "$data/out" "$data/err" >&2
        exit 1
    fi
    python3 "$root/tools/halve_png.py" "$data/full.png" "$out/$name.png"
    echo "$out/$name.png"
}

shoot opening --seed 1 <<'S'
scene OpeningScene
advance 1.5
S
shoot home --seed 1 <<S
settings set userData string $guest
scene HomeScene
advance 1
S
shoot menu --seed 1 <<'S'
scene MenuScene
advance 1
S
shoot match --game 61 --seed 4 <<'S'
advance 0.6
press spot12
advance 4
press spot7
advance 4
press spot17
advance 4
S
shoot gameover --game 61 --seed 4 <<'S'
advance 0.6
press spot12
advance 2.5
press BtnQuit
advance 0.1
press BtnOk
advance 1.5
S
shoot wheel --seed 26 <<'S'
scene MenuScene
press BtnDiamonds
advance 0.6
S
shoot signin --seed 9 <<'S'
scene HomeScene
advance 1
press BtnSignIn
advance 0.6
S
shoot signout --seed 3 <<S
settings set userData string $guest
scene HomeScene
advance 1
press BtnLogout
advance 0.6
S
shoot controls --seed 7 <<'S'
scene ControlsScene
press BtnPress
type InputName Ada Lovelace
toggle ToggleOption on
slide SliderVolume 0.3
advance 0.2
S
