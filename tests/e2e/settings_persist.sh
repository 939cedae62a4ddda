#!/usr/bin/env bash
# Settings written in one run are there in the next; a corrupt store is moved aside.
set -eu
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

printf 'settings set DiamondCount int 12\nsettings set MusicVolume float 0.5\nquit\n' \
    | "$bin" --headless --script - --data-dir "$data" 2>/dev/null
out=$(printf 'settings get DiamondCount\nsettings get MusicVolume\n' \
    | "$bin" --headless --script - --data-dir "$data" 2>/dev/null)
want='{"key":"DiamondCount","value":12}
{"key":"MusicVolume","value":0.5}'
[ "$out" = "$want" ] || { echo "after restart: $out"; exit 1; }

printf 'this is not a database' > "$data/settings.db"
rm -f "$data/settings.db-wal" "$data/settings.db-shm"
out=$(printf 'settings get DiamondCount\nsettings set A int 1\nsettings get A\n' \
    | "$bin" --headless --script - --data-dir "$data" 2>"$data/err")
want='{"key":"DiamondCount","value":null}
{"key":"A","value":1}'
[ "$out" = "$want" ] || { echo "after corruption: $out"; exit 1; }
grep -q warning "$data/err" || { echo "no warning logged"; cat "$data/err"; exit 1; }
ls "$data" | grep -Eq '^settings\.db\.corrupt-[0-9]+$' || { echo "not moved aside"; ls "$data"; exit 1; }

# A store that cannot be written (its folder is a file): each write answers an error, the value
# still holds for the run, and the run ends with status 1.
blocked=$data/blocked
: >"$blocked"
status=0
out=$(printf 'settings set A int 1\nsettings get A\nsettings delete A\nsettings clear\n' \
    | "$bin" --headless --script - --data-dir "$blocked/sub" 2>"$data/err") || status=$?
want='{"error":"settings set: '"'"'A'"'"' could not be stored (see the log)"}
{"key":"A","value":1}
{"error":"settings delete: '"'"'A'"'"' could not be deleted (see the log)"}
{"error":"settings clear: the store could not be cleared (see the log)"}'
[ "$out" = "$want" ] || { echo "unwritable store: $out"; cat "$data/err"; exit 1; }
[ "$status" -eq 1 ] || { echo "unwritable store: exit status $status, expected 1"; exit 1; }
