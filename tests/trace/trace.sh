#!/bin/sh
# Plays the real game under the tracer (tracer.cpp) on the dummy driver, in an
# empty working folder, and compares what it drew and waited with
# expected.trace, the trace of the game as it is meant to play. The tracer's
# clock and key script make the run the same every time.
#
#   trace.sh check GAME TRACER WORKDIR   fails, showing the first lines that
#                                        differ, unless the traces are the same
#   trace.sh update GAME TRACER          writes expected.trace anew
#
# Update the expected trace only after a change that is meant to change what
# the game draws or waits, from a build of that change:
#   cmake --build build/test --target vellanto vellanto_tracer
#   tests/trace/trace.sh update build/test/vellanto build/test/tests/trace/vellanto_tracer.so
# and commit expected.trace with the change, saying why it changed.
set -eu
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
expected=$here/expected.trace
# Long enough for goals, the win after flip 1337 and some blinks.
flips=2000

# The path, from the root when it is relative: the game runs elsewhere.
absolute() {
    case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
    esac
}

# play GAME TRACER FOLDER OUT: the trace of one game, played in FOLDER (made
# empty first), to OUT. Fails unless the game ends with status 0.
play() {
    game=$(absolute "$1")
    tracer=$(absolute "$2")
    out=$(absolute "$4")
    [ -f "$tracer" ] || { echo "no tracer at $tracer"; exit 1; }
    rm -rf "$3"
    mkdir -p "$3"
    # ld.so splits LD_PRELOAD at spaces and colons, so the tracer is preloaded
    # through a link in a folder of /tmp, whose name has neither, wherever
    # the build is.
    link_dir=$(mktemp -d /tmp/vellanto-trace.XXXXXX)
    ln -s "$tracer" "$link_dir/tracer.so"
    status=0
    (cd "$3" && env SDL_VIDEODRIVER=dummy LD_PRELOAD="$link_dir/tracer.so" \
        VELLANTO_TRACE_FILE="$out" VELLANTO_TRACE_FLIPS=$flips VELLANTO_TRACE_SHIFT=0 \
        timeout 60 "$game") || status=$?
    rm -rf "$link_dir"
    if [ "$status" -ne 0 ]; then
        echo "the game under the tracer ended with status $status"
        exit 1
    fi
}

# The lines FROM to TO of FILE, each after its line number.
numbered() {
    awk -v from="$1" -v to="$2" 'NR >= from && NR <= to { printf "%8d  %s\n", NR, $0 }' "$3"
}

# The number of the first line where two files differ; one more than the
# shorter file's length when it is the start of the longer.
firstDifference() {
    awk 'NR == FNR { want[FNR] = $0; n = FNR; next }
         FNR > n || $0 != want[FNR] { print FNR; found = 1; exit }
         END { if (!found) print (FNR < n ? FNR : n) + 1 }' "$1" "$2"
}

case ${1:-} in
check)
    [ $# -eq 4 ] || { echo "usage: $0 check GAME TRACER WORKDIR"; exit 2; }
    [ -s "$expected" ] || { echo "no expected trace at $expected"; exit 1; }
    actual=$4/game.trace
    play "$2" "$3" "$4/run" "$actual"
    if cmp -s "$expected" "$actual"; then
        echo "the trace of $flips frames is the expected one ($(wc -l <"$actual") lines)"
        exit 0
    fi
    line=$(firstDifference "$expected" "$actual")
    flipped=$(head -n $((line - 1)) "$expected" | grep -c '^flip' || true)
    echo "the trace differs from $expected"
    echo "first at line $line, after flip $flipped; lines: expected $(wc -l <"$expected"), got $(wc -l <"$actual")"
    from=$((line > 3 ? line - 3 : 1))
    echo "expected:"
    numbered "$from" $((line + 3)) "$expected"
    echo "got ($actual):"
    numbered "$from" $((line + 3)) "$actual"
    exit 1
    ;;
update)
    [ $# -eq 3 ] || { echo "usage: $0 update GAME TRACER"; exit 2; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    play "$2" "$3" "$work/run" "$work/game.trace"
    if ! grep -qx 'delay 333' "$work/game.trace"; then
        echo "no won game in $flips frames: the key script no longer reaches a win"
        exit 1
    fi
    mv "$work/game.trace" "$expected"
    echo "wrote $expected ($(wc -l <"$expected") lines)"
    ;;
*)
    echo "usage: $0 check GAME TRACER WORKDIR | update GAME TRACER"
    exit 2
    ;;
esac
