#!/bin/sh
# Starts the game where SDL starts but cannot set the video mode: the game
# must print "Can't set video mode: " and SDL's reason on standard output and
# exit with status 1. No display or driver setting makes SDL 1.2 refuse the
# game's mode, but memory does: on the dummy driver the mode is a frame buffer
# of 960,000 bytes (800 by 600 at 16 bits), which SDL allocates only after it
# has started. So the address space the game may map (ulimit -v) is raised
# from too little to load the game, by less than that buffer a step, until the
# game gets past SDL_Init: with that limit SDL starts, and the buffer no longer
# fits.
#
#   video_mode_failure.sh GAME WORKDIR
set -u
game=$1
cd "$2" || exit 1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

step=256          # KiB a step, well under the buffer's 938
limit=1024        # KiB, too little to load the game
ceiling=4194304   # KiB; a game that still does not start has another fault
while :; do
    if [ "$limit" -gt "$ceiling" ]; then
        echo "the game did not get past SDL_Init with up to $ceiling KiB; last output:"
        cat "$out"
        exit 1
    fi
    # shellcheck disable=SC3045 # Debian's sh (dash) has ulimit -v, and Linux enforces it
    (ulimit -v "$limit" && SDL_VIDEODRIVER=dummy exec timeout 10 "$game") >"$out" 2>/dev/null
    status=$?
    if [ "$status" -eq 124 ]; then
        echo "the game played with a limit of $limit KiB and had printed '$(cat "$out")'"
        exit 1
    fi
    case $(cat "$out") in
    "" | "Can't init SDL: "*) ;;  # not loaded, or SDL did not start: too little yet
    *) break ;;
    esac
    limit=$((limit + step))
done

expected="Can't set video mode: Couldn't allocate buffer for requested mode"
if [ "$status" -ne 1 ]; then
    echo "exit status was $status, expected 1 (limit $limit KiB)"
    exit 1
fi
if [ "$(cat "$out"; echo .)" != "$expected
." ]; then
    echo "standard output was '$(cat "$out")', expected '$expected' and a line feed"
    exit 1
fi
echo "exit 1 with a limit of $limit KiB: $(cat "$out")"
