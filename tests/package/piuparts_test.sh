#!/bin/sh
# piuparts on the Debian package in a minimal Debian 12: it installs and
# purges cleanly, and the release before it (built from the last commit of
# that version) upgrades to it and purges cleanly, leaving no file behind.
#
#   piuparts_test.sh DEB WORK
#
# WORK keeps what is costly to make again: the earlier release's package (by
# its commit) and the minimal root that piuparts copies for each test (made
# by scripts/debian-root). Needs root, as piuparts does; run as another user,
# or outside a git checkout, it exits 77, which CTest counts as skipped.
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
repo=$(CDPATH='' cd -- "$here/../.." && pwd)
deb=$1 work=$2
if [ "$(id -u)" -ne 0 ]; then
    echo "piuparts needs root: skipped"
    exit 77
fi
if ! git -C "$repo" rev-parse --verify -q HEAD >/dev/null; then
    echo "no git history to build the release before from: skipped"
    exit 77
fi
# shellcheck source=tests/shell/checks.sh
. "$repo/tests/shell/checks.sh"
mkdir -p "$work"

# The release before: NEWS.md's second version, and the last commit that
# had it, the parent of the one that raised it.
old=$(sed -n 's/^## \([0-9][^ ]*\) .*/\1/p' "$repo/NEWS.md" | sed -n 2p)
raised=$(git -C "$repo" log -1 --format=%H -S"project(vellanto VERSION $old " -- CMakeLists.txt)
if [ -z "$old" ] || [ -z "$raised" ]; then
    fail "no commit raised the version from '$old'"
    finish
fi
commit=$(git -C "$repo" rev-parse "$raised^")
old_repo=$work/old-$commit
if ! ls "$old_repo"/vellanto_*.deb >/dev/null 2>&1; then
    echo "building $old from $commit"
    rm -rf "$old_repo" "$work/old-source"
    mkdir -p "$work/old-source"
    git -C "$repo" archive "$commit" | tar -x -C "$work/old-source"
    "$work/old-source/scripts/package" "$work/old-source/out" >"$work/old-build.log" 2>&1 || {
        tail -n 20 "$work/old-build.log"
        fail "the $old package could not be built from $commit"
        finish
    }
    mkdir -p "$old_repo"
    cp "$work/old-source/out"/vellanto_*.deb "$old_repo/"
    rm -rf "$work/old-source"
fi
# A one-folder apt repository with the earlier package, which apt in the
# root trusts without a signature.
(cd "$old_repo" && dpkg-scanpackages -m . >Packages 2>/dev/null)
expect_eq "the earlier package's version" \
    "$(sed -n 's/^Version: //p' "$old_repo/Packages")" "$old"

base=$work/bookworm-root
"$repo/scripts/debian-root" make bookworm "$base" || { fail "no Debian 12 root"; finish; }
mirror=$("$repo/scripts/apt-mirror")
log=$work/piuparts.log
rm -f "$log"
piuparts --distribution=bookworm --mirror="$mirror" --existing-chroot="$base" \
    --bindmount="$old_repo" --extra-repo="deb [trusted=yes] file://$old_repo ./" \
    --log-file="$log" "$deb" >/dev/null 2>&1
status=$?
grep -E ' (INFO: PASS|ERROR|FAIL):' "$log"
[ "$status" -eq 0 ] || { tail -n 40 "$log"; fail "piuparts failed (status $status; the log is $log)"; }
# piuparts tests an upgrade only where apt knows an earlier version.
grep -q "Unpacking vellanto ($(dpkg-deb -f "$deb" Version)) over ($old)" "$log" ||
    fail "piuparts did not upgrade from $old"
grep -q 'INFO: PASS: Installation, upgrade and purging tests' "$log" ||
    fail "piuparts did not pass the upgrade test"
finish
