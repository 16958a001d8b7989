#!/bin/sh
# Unpacks the Debian package and plays its game under a virtual X server:
# started from a terminal it keeps config.cfg in the current directory;
# started through the desktop launcher, in the per-user folder. Each run waits
# for the "Vellanto" window, checks that its class is the one the desktop
# entry names, points at it, presses Escape and expects status 0.
#
#   deb_run_test.sh DEB
set -u
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
deb=$1

root=$scratch/root
dpkg-deb -x "$deb" "$root"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/vellanto.desktop")
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"

# -displayfd picks a free display and writes its number once the server
# accepts clients; reading it through a FIFO waits for exactly that.
mkfifo "$scratch/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 \
    3>"$scratch/displayfd" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
# shellcheck disable=SC2317  # called from the exit trap
stop_xvfb() {
    kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
}
cleanup_hooks="stop_xvfb"
read -r display <"$scratch/displayfd" || true
if [ -z "$display" ]; then
    echo "Xvfb did not start: $(cat "$scratch/xvfb.log")" >&2
    exit 1
fi
DISPLAY=:$display
SDL_VIDEODRIVER=x11
export DISPLAY SDL_VIDEODRIVER

# play NAME DIR COMMAND...: runs the command in DIR, quits it with Escape
# once its window shows, and checks the exit status.
play() {
    name=$1 dir=$2
    shift 2
    # The time-out only bounds a game that never quits; a healthy run ends
    # at the Escape press.
    (cd "$dir" && exec timeout 60 "$@") >"$scratch/$name.out" 2>&1 &
    game=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vellanto$' 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        fail "$name: no Vellanto window within 30 s"
        kill "$game" 2>/dev/null
        wait "$game"
        return
    fi
    # Key presses go to the window under the pointer. One xdotool run keeps
    # the two requests in order; mousemove --sync would wait forever when the
    # pointer is already there from the run before.
    # Docks and task bars match the window to the desktop entry by its class.
    class=$(xprop -id "$window" WM_CLASS 2>&1)
    expect_eq "$name: window class" "$class" "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\""
    xdotool mousemove --window "$window" 400 300 key Escape
    wait "$game"
    status=$?
    expect_eq "$name: exit status (output: $(cat "$scratch/$name.out"))" "$status" "0"
}

mkdir -p "$scratch/terminal"
play terminal "$scratch/terminal" "$root/usr/games/vellanto"
[ -f "$scratch/terminal/config.cfg" ] || fail "terminal: no config.cfg in the current directory"

mkdir -p "$scratch/menu" "$scratch/home"
play menu "$scratch/menu" env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
    "$root/usr/libexec/vellanto/vellanto-desktop"
[ -f "$scratch/config/vellanto/config.cfg" ] || fail "menu: no config.cfg in XDG_CONFIG_HOME/vellanto"
[ ! -e "$scratch/menu/config.cfg" ] || fail "menu: config.cfg landed in the starting folder"
[ ! -e "$scratch/home/config.cfg" ] || fail "menu: config.cfg landed in the home folder"

finish
