#!/usr/bin/env bash
# Screenshots through the real binary: --screenshot and the driver's `screenshot` write a
# 1080x1920 PNG without a display; bad values exit 2 with one line; a window with no display to
# open on exits 1 with one error line.
# usage: screenshot.sh DORMAKEL
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# Width and height from the PNG header.
png_size() {
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    [ ${#b[@]} -eq 8 ] || return 1
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

"$bin" --screenshot "$dir/controls.png" --scene ControlsScene --data-dir "$dir/data" \
    2>"$dir/err" || fail "--screenshot exited $?: $(cat "$dir/err")"
[ "$(head -c 4 "$dir/controls.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "not a PNG"
[ "$(png_size "$dir/controls.png")" = 1080x1920 ] || fail "size $(png_size "$dir/controls.png")"

printf 'scene ControlsScene\nscreenshot %s\nscreenshot %s\n' "$dir/driver.png" "$dir/driver.txt" |
    "$bin" --script - --data-dir "$dir/data" >"$dir/out" 2>/dev/null
status=$?
[ $status -eq 1 ] || fail "driver run exited $status, expected 1 for the .txt screenshot"
[ "$(png_size "$dir/driver.png")" = 1080x1920 ] || fail "driver screenshot missing"
grep -q '"error".*\.png' "$dir/out" || fail "no error answer for the .txt screenshot: $(cat "$dir/out")"
[ ! -e "$dir/driver.txt" ] || fail "a .txt file was written"

for bad in "$dir/shot.txt" "$dir/no-such-folder/shot.png"; do
    "$bin" --screenshot "$bad" --data-dir "$dir/data" 2>"$dir/err"
    status=$?
    [ $status -eq 2 ] || fail "--screenshot $bad exited $status, expected 2"
    [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "--screenshot $bad: not one line: $(cat "$dir/err")"
done
"$bin" --screenshot "$dir/x.png" --scene NoSuchScene --data-dir "$dir/data" 2>/dev/null
[ $? -eq 2 ] || fail "an unknown scene is a bad value"

SDL_VIDEODRIVER=no-such-display "$bin" --data-dir "$dir/data" 2>"$dir/err" </dev/null
status=$?
[ $status -eq 1 ] || fail "no display: exited $status, expected 1"
[ "$(grep -c '\[error\]' "$dir/err")" -eq 1 ] || fail "no display: $(cat "$dir/err")"
echo ok
