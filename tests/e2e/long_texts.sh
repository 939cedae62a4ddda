#!/usr/bin/env bash
# A stored user record with an 8 MiB name, and 8 MiB typed into a field, neither take the game
# down: the screens that show the name draw, the record is refused as damaged, the field keeps
# its maximum.
# usage: long_texts.sh DORMAKEL
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$dir/err" ] && tail -c 2000 "$dir/err"
    exit 1
}

huge=$(head -c $((8 << 20)) /dev/zero | tr '\0' x)
record='{"user_id":"7","api_access_token":"t","username":"'$huge'","score":"1","guest":false}'
{
    printf 'settings set userData string %s\n' "$record"
    printf 'scene HomeScene\nscreenshot %s\ndump LabelUserName\n' "$dir/home.png"
} >"$dir/script"
"$bin" --headless --script "$dir/script" --data-dir "$dir/data" >"$dir/out" 2>"$dir/err"
status=$?
[ $status -le 1 ] || fail "the home screen run ended with status $status"
[ -s "$dir/home.png" ] || fail "no home screen picture"
name=$(grep -m1 '"name":"LabelUserName"' "$dir/out") || fail "no dump of LabelUserName"
[ ${#name} -lt 4096 ] || fail "the home screen shows a name of ${#name} bytes"
grep -q 'stored user record cannot be read' "$dir/err" || fail "the damaged record is not logged"

# The computer match reads the same record when it starts.
"$bin" --screenshot "$dir/match.png" --game 61 --data-dir "$dir/data" 2>"$dir/err"
status=$?
[ $status -eq 0 ] || fail "the match ended with status $status"
[ -s "$dir/match.png" ] || fail "no match picture"

# Text typed into a field is cut to the field's maximum before it is drawn.
printf 'scene ControlsScene\ntype InputName %s\ninspect InputName\nscreenshot %s\n' \
    "$huge" "$dir/controls.png" >"$dir/script"
"$bin" --headless --script "$dir/script" --data-dir "$dir/data" >"$dir/out" 2>"$dir/err" ||
    fail "the field run ended with status $?"
field=$(cat "$dir/out")
[ ${#field} -lt 4096 ] || fail "the field holds ${#field} bytes"
[ -s "$dir/controls.png" ] || fail "no controls picture"
echo ok
