#!/usr/bin/env bash
# The game's resident memory in its window after 10 s, under an Xvfb of its own: the whole RSS,
# the part that is the GL driver's shared libraries (Mesa, LLVM and what they pull in), and the
# game's own rest (goal: under 64 MB in a match). Ends the game and the Xvfb it started.
# usage: window_memory.sh DORMAKEL [ARGS...]   (e.g. --game 61 for a match)
set -u
. "$(dirname "$0")/window_lib.sh"
StartWindowGame "$@"
sleep 10
gl='(libLLVM|/dri/|libGL|libglapi|libEGL|libgbm|libz3|libicu|libxml2|libedit|libdrm|libsensors'
gl+='|libelf|libpciaccess|libxcb-(glx|dri|present|sync|xfixes|randr|shm)|libxshmfence|libXxf86vm'
gl+='|libvulkan|libgallium)'
awk -v gl="$gl" '
/^[0-9a-f]+-[0-9a-f]+ / { name = $6; next }
/^Rss:/ {
    total += $2
    if (name ~ gl) driver += $2
    else if (name == "[heap]") heap += $2
    else if (name == "") anon += $2
    else files += $2
}
END {
    printf "RSS %.1f MB: GL driver libraries %.1f MB, the game'"'"'s own %.1f MB", total / 1024,
        driver / 1024, (total - driver) / 1024
    printf " (heap %.1f, other anonymous %.1f, other files %.1f)\n", heap / 1024, anon / 1024,
        files / 1024
}' "/proc/$game/smaps"
