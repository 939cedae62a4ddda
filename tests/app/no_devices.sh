#!/usr/bin/env bash
# A window run on a machine without a display, or without a sound card, says so in one line of
# ours; the libraries' own error printing (libwayland, ALSA) stays quiet.
# usage: no_devices.sh DORMAKEL
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# Nothing names a display: no X, no Wayland socket, no runtime folder to look for one in.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER \
    "$bin" --data-dir "$dir/data" 2>"$dir/err" </dev/null
status=$?
[ $status -eq 1 ] || fail "no display: exited $status, expected 1"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "no display: not one line: $(cat "$dir/err")"
grep -q '^\[error\] cannot open a window' "$dir/err" || fail "no display: $(cat "$dir/err")"

# A window on SDL's invisible driver (named, so taken) and ALSA with no device to open: the
# game plays silently and says so once. It runs until the time-out ends it.
: >"$dir/alsa.conf"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=$dir/alsa.conf \
    timeout -s TERM 3 "$bin" --data-dir "$dir/data" 2>"$dir/err" </dev/null
grep -q 'no audio device' "$dir/err" || fail "no sound: no line of ours: $(cat "$dir/err")"
if grep -q '^ALSA lib' "$dir/err"; then fail "no sound: ALSA printed: $(cat "$dir/err")"; fi
echo ok
