# Sourced by the window benchmarks: StartWindowGame DORMAKEL [ARGS...] starts an Xvfb of its own
# and the game in it with a fresh data folder and no sound card; $game is the game's process id.
# Both end, and the folder goes, when the sourcing script exits.
StartWindowGame() {
    local bin=$1
    shift
    dir=$(mktemp -d)
    display=:$((80 + RANDOM % 19))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap StopWindowGame EXIT
    sleep 1
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --data-dir "$dir" "$@" 2>"$dir/err" &
    game=$!
}

StopWindowGame() {
    [ -n "${game:-}" ] && kill "$game" 2>/dev/null && wait "$game" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
