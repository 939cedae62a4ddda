#!/usr/bin/env bash
# tools/setup.sh against stand-ins for dpkg-query, id, sudo and apt-get: it reads stale or
# missing package lists before it installs, and without root or sudo it says so in one line.
# usage: setup_script.sh SETUP_SH
set -u
setup=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# Only these commands are on the PATH, so a missing sudo is really missing.
mkdir -p "$dir/bin" "$dir/lists"
for tool in bash find grep cat; do
    ln -s "$(command -v "$tool")" "$dir/bin/$tool"
done
cat >"$dir/bin/dpkg-query" <<'STUB'
#!/bin/bash
[ "${STUB_INSTALLED:-0}" = 1 ] && printf 'install ok installed'
exit 0
STUB
cat >"$dir/bin/id" <<'STUB'
#!/bin/bash
echo "${STUB_UID:-1000}"
STUB
cat >"$dir/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $1" >>"$STUB_CALLS"
exit 0
STUB
cat >"$dir/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$STUB_CALLS"
exec "$@"
STUB
chmod +x "$dir"/bin/* "$dir/sudo"

# case: installed uid sudo lists(none|fresh|old) status calls(apt-get verbs, space-separated)
cases=(
    "1 1000 no none 0 -"
    "0 1000 no fresh 1 -"
    "0 0 no fresh 0 install"
    "0 0 no none 0 update install"
    "0 0 no old 0 update install"
    "0 1000 yes old 0 sudo update sudo install"
)
for c in "${cases[@]}"; do
    read -r installed uid with_sudo lists want_status want_calls <<<"$c"
    rm -f "$dir/lists/"* "$dir/calls" "$dir/bin/sudo"
    case $lists in
        fresh) : >"$dir/lists/deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages" ;;
        old) : >"$dir/lists/deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages"
            touch -d '2 days ago' "$dir/lists/"* ;;
    esac
    [ "$with_sudo" = yes ] && ln -s "$dir/sudo" "$dir/bin/sudo"
    : >"$dir/calls"
    PATH="$dir/bin" STUB_INSTALLED=$installed STUB_UID=$uid STUB_CALLS="$dir/calls" \
        DORMAKEL_APT_LISTS="$dir/lists" "$dir/bin/bash" "$setup" >/dev/null 2>"$dir/err"
    status=$?
    calls=$(grep -o '^apt-get [a-z]*\|^sudo' "$dir/calls" | sed 's/^apt-get //' | tr '\n' ' ')
    calls=${calls% }
    [ -n "$calls" ] || calls=-
    [ "$status" -eq "$want_status" ] || fail "$c: exit status $status: $(cat "$dir/err")"
    [ "$calls" = "$want_calls" ] || fail "$c: calls '$calls'"
    if [ "$want_status" -ne 0 ]; then
        [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "$c: not one line: $(cat "$dir/err")"
    fi
done
echo ok
