#!/bin/sh
# A release run stopped part-way, as Ctrl+C stops it (TERM to its process
# group), must leave DIST as it held before: an earlier release's files, its
# SHA256SUMS and a file of the packager's own, unchanged, and nothing beside
# DIST. The first run is stopped once the Debian package is made and the
# Windows build has started, with a SOURCE_DATE_EPOCH of the caller's own,
# which the release must say it overrides; the second, with the commit's own
# time, is stopped once the source is unpacked, and must say nothing of it.
#
#   interrupted_test.sh WORK
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
repo=$(CDPATH='' cd -- "$here/../.." && pwd)
# shellcheck source=tests/shell/checks.sh
. "$repo/tests/shell/checks.sh"
[ $# -eq 1 ] || {
    echo "usage: $0 WORK" >&2
    exit 2
}
work=$1
# A step of a release (an SDL build, a compile) takes at most minutes.
step_timeout=900

rm -rf "$work"
mkdir -p "$work/out"
dist=$work/out/dist

# An earlier release, as far as the script can tell: files of its names,
# summed, and one file that is no release's.
mkdir -p "$dist"
for file in vellanto-0.9.0-source.tar.gz vellanto-0.9.0-web.tar.gz vellanto-0.9.0-win64.zip \
    vellanto-0.9.0-win64.exe vellanto_0.9.0-1_amd64.deb vellanto_0.9.0-1.dsc \
    vellanto_0.9.0.orig.tar.gz vellanto_0.9.0-1.debian.tar.xz; do
    echo "the 0.9.0 $file" >"$dist/$file"
done
(cd "$dist" && sha256sum vellanto* >SHA256SUMS)
echo "the packager's notes" >"$dist/notes.txt"
touch -d @1000000000 "$dist"/*

# What a folder holds: names, sizes, times, modes and contents.
state() {
    (cd "$1" && find . -exec stat -c '%n %s %Y %a' {} + | sort &&
        find . -type f -exec sha256sum {} + | sort)
}
before=$(state "$dist")

# Runs scripts/release into DIST in a process group of its own, with the
# environment given, until the path given appears (or the run ends), then
# sends TERM to the group and waits for the run to end. Its output is in
# LOG.
stopped_release() { # log path-to-wait-for env...
    log=$1 mark=$2
    shift 2
    rm -rf "$work/release-work"
    setsid env "$@" "$repo/scripts/release" "$dist" "$work/release-work" >"$log" 2>&1 &
    pid=$!
    waited=0
    while [ ! -e "$mark" ] && kill -0 "$pid" 2>/dev/null; do
        [ "$waited" -lt $((step_timeout * 10)) ] || break
        sleep 0.1
        waited=$((waited + 1))
    done
    if [ ! -e "$mark" ]; then
        fail "the release run never reached $mark: $(tail -n 20 "$log")"
    fi
    kill -s TERM -- "-$pid" 2>/dev/null
    wait "$pid"
    # What the run started must be gone with it before DIST is looked at.
    while pgrep -g "$pid" >/dev/null; do
        sleep 0.1
    done
}

version=$(sed -n 's/^project(vellanto VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$repo/CMakeLists.txt")
tree=$work/release-work/vellanto-$version
commit_time=$(git -C "$repo" log -1 --format=%ct HEAD)

stopped_release "$work/first.log" "$tree/build/mingw-sdl" SOURCE_DATE_EPOCH=1
debian=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
[ -f "$tree/build/package/vellanto_${debian}_$(dpkg --print-architecture).deb" ] ||
    fail "the first run was stopped before the Debian package was made"
expect_eq "DIST after a run stopped in the Windows build" "$(state "$dist")" "$before"
# shellcheck disable=SC2012 # plain names
expect_eq "beside DIST" "$(ls -A "$work/out")" "dist"
grep -q 'SOURCE_DATE_EPOCH=1 is overridden' "$work/first.log" ||
    fail "the release did not say that it overrides SOURCE_DATE_EPOCH=1: $(cat "$work/first.log")"

stopped_release "$work/second.log" "$tree/CMakeLists.txt" SOURCE_DATE_EPOCH="$commit_time"
expect_eq "DIST after a run stopped once the source was unpacked" "$(state "$dist")" "$before"
# shellcheck disable=SC2012 # plain names
expect_eq "beside DIST, again" "$(ls -A "$work/out")" "dist"
! grep -q SOURCE_DATE_EPOCH "$work/second.log" ||
    fail "the release spoke of SOURCE_DATE_EPOCH set to the commit's own time: $(cat "$work/second.log")"
finish
