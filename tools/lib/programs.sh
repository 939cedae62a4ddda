# Sourced by the scripts: finds a program where Debian puts it, whatever the caller's PATH. An
# ordinary user's login PATH on Debian has no sbin folders, where mosquitto and useradd live.
#
#   path=$(find_program NAME) || exit 1    # prints the path, or says where it looked
readonly PROGRAM_DIRS=(/usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin)

find_program() {
    local name=$1 path dir
    if path=$(type -P "$name"); then
        printf '%s\n' "$path"
        return 0
    fi
    for dir in "${PROGRAM_DIRS[@]}"; do
        if [[ -x $dir/$name && ! -d $dir/$name ]]; then
            printf '%s\n' "$dir/$name"
            return 0
        fi
    done
    local where
    where=$(printf '%s, ' "${PROGRAM_DIRS[@]}")
    echo "$name not found on PATH ($PATH) nor in ${where%, } (tools/setup.sh installs it)" >&2
    return 1
}
