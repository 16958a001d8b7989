#!/bin/sh
# `cmake --install` into a prefix of its own: the files land under it, the
# desktop entry starts the launcher of that prefix, and the launcher reaches
# the game installed beside it. No display is needed: the game is asked for a
# video driver that does not exist, so it fails at once, with its message and
# status 1, after the launcher has made its folder.
#
#   install_prefix_test.sh BUILD_DIR BINDIR LIBEXECDIR DATADIR MANDIR
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=tests/shell/checks.sh
. "$here/../shell/checks.sh"
build=$1 bindir=$2 libexecdir=$3 datadir=$4 mandir=$5

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; finish; }

launcher=$prefix/$libexecdir/vellanto/vellanto-desktop
for f in "$bindir/vellanto" "$libexecdir/vellanto/vellanto-desktop"; do
    [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
for f in "$datadir/applications/vellanto.desktop" "$datadir/icons/hicolor/64x64/apps/vellanto.png" \
    "$datadir/icons/hicolor/128x128/apps/vellanto.png" "$mandir/man6/vellanto.6.gz"; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
expect_eq "desktop Exec" "$(sed -n 's/^Exec=//p' "$prefix/$datadir/applications/vellanto.desktop")" \
    "$launcher"
gzip -dc "$prefix/$mandir/man6/vellanto.6.gz" | grep -qF "$launcher" ||
    fail "the manual page does not name $launcher"

out=$(cd "$scratch" && env SDL_VIDEODRIVER=no-such-driver XDG_CONFIG_HOME="$scratch/config" "$launcher")
status=$?
expect_eq "status through the launcher" "$status" "1"
expect_eq "message through the launcher" "$out" "Can't init SDL: No available video device"
[ -d "$scratch/config/vellanto" ] || fail "the launcher did not make its folder"

finish
