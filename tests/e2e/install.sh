#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the game, its assets, launcher and icon land where a
# desktop expects them, and the installed binary finds its pictures on its own, from any folder.
# usage: install.sh BUILD_DIR WITH_SERVER(ON|OFF)
set -u
build=$1
with_server=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
    fail "cmake --install: $(grep -v '^-- Installing' "$prefix/install.log")"
for f in bin/dormakel share/dormakel/assets/themes/tiger_img_0.svg \
    share/applications/dormakel.desktop share/icons/hicolor/scalable/apps/dormakel.svg; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
if [ "$with_server" = ON ]; then
    [ -x "$prefix/bin/dormakel-server" ] || fail "not installed: bin/dormakel-server"
    compgen -G "$prefix/lib*/dormakel_broker_players.so" >/dev/null ||
        compgen -G "$prefix/lib*/*/dormakel_broker_players.so" >/dev/null ||
        fail "not installed: the broker plugin dormakel_broker_players.so"
fi
grep -qx 'Exec=dormakel' "$prefix/share/applications/dormakel.desktop" || fail "launcher Exec"
grep -qx 'Icon=dormakel' "$prefix/share/applications/dormakel.desktop" || fail "launcher Icon"

# Run from an unrelated folder with a home of its own; nothing points at the assets.
mkdir -p "$prefix/home" "$prefix/elsewhere" "$prefix/empty"
shoot() {
    (cd "$prefix/elsewhere" && HOME="$prefix/home" XDG_DATA_HOME="$prefix/home/data" \
        "$prefix/bin/dormakel" --screenshot "$@" 2>>"$prefix/err")
}
shoot "$prefix/installed.png" --scene OpeningScene || fail "--screenshot exited $?: $(cat "$prefix/err")"
grep -q 'missing picture' "$prefix/err" && fail "pictures missing: $(cat "$prefix/err")"
shoot "$prefix/bare.png" --scene OpeningScene --assets "$prefix/empty" ||
    fail "--screenshot without assets exited $?"
grep -q 'missing picture' "$prefix/err" || fail "the bare run should miss its pictures"
# The same screen with its pictures holds far more detail than without them.
installed=$(stat -c %s "$prefix/installed.png")
bare=$(stat -c %s "$prefix/bare.png")
[ "$installed" -gt $((2 * bare)) ] || fail "installed $installed bytes, without pictures $bare"

# The solved movement table goes with the game, and the installed binary finds it: goats to
# move shut in the last free tiger.
if [ -e "$build/share/dormakel/tables/movement.dtb" ]; then
    [ -e "$prefix/share/dormakel/tables/movement.dtb" ] || fail "not installed: the movement table"
    answer=$(cd "$prefix/elsewhere" && "$prefix/bin/dormakel" --analyse \
        "tgggtgxgggggggggggggtgggt g 0" 2>>"$prefix/err")
    [[ $answer == '{"value":"goats","plies":1,'* ]] || fail "--analyse with the table: $answer"
fi
echo ok
