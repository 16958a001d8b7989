#!/bin/sh
# The committed icons are what packaging/render-icons makes from the game's
# own frame: a change to the game's look, or to the recipe, fails here until
# the icons are rendered again (cmake --build <dir> --target icons).
#
#   icons_test.sh RENDER_ICONS FRAME_SHOT COMMITTED_DIR
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=tests/shell/checks.sh
. "$here/../shell/checks.sh"
render=$1 shot=$2 committed=$3

"$render" "$shot" "$scratch/icons" || { fail "render-icons failed"; finish; }
# Every icon render-icons makes is committed, and no other: the desktop's,
# the Linux desktop's other sizes in linux/, the web page's in web/.
(cd "$scratch/icons" && find . -name '*.png' | sort) >"$scratch/rendered"
(cd "$committed" && find . -name '*.png' | sort) >"$scratch/kept"
diff -u "$scratch/kept" "$scratch/rendered" >&2 ||
    fail "the committed icons are not the ones render-icons makes (above)"
while read -r icon; do
    size=${icon##*-}
    size=${size%.png}
    fresh=$scratch/icons/$icon
    kept=$committed/$icon
    [ -f "$kept" ] || continue
    expect_eq "rendered icon $icon" "$(identify -format '%wx%h' "$fresh" 2>&1)" "${size}x$size"
    # compare prints the number of differing pixels; a 1% fuzz absorbs
    # rounding in the scaler, not a moved paddle or ball.
    diff=$(compare -metric AE -fuzz 1% "$fresh" "$kept" null: 2>&1)
    expect_eq "pixels that differ from $kept" "$diff" "0"
done <"$scratch/rendered"

finish
