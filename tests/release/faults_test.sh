#!/bin/sh
# scripts/release as packagers meet it, one case a run:
#
#   concurrent      a second release into the same folders, started while the
#                   first builds, says it waits and waits: the first ends with
#                   its whole release in DIST, and only then the second goes on
#   leftover        the folder of new files that a killed run left beside
#                   DIST is removed by the next run; the packager's own files
#                   beside DIST stay
#   stopped_alone   TERM to the release's own process, not its group, stops
#                   every step it started: the Windows build goes no further,
#                   and once the release has ended nothing runs in its tree
#   read_only_dist  a DIST the release cannot write is refused before anything
#                   is unpacked or built, and stays as it was
#
#   faults_test.sh CASE WORK
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
repo=$(CDPATH='' cd -- "$here/../.." && pwd)
# shellcheck source=tests/shell/checks.sh
. "$repo/tests/shell/checks.sh"
[ $# -eq 2 ] || {
    echo "usage: $0 concurrent|leftover|stopped_alone|read_only_dist WORK" >&2
    exit 2
}
case_name=$1
work=$2
# A step of a release (an SDL build, a compile) takes at most minutes; a
# whole release a few of them.
step_timeout=900

rm -rf "$work"
out=$work/out
dist=$out/dist
release_work=$work/release-work
version=$(sed -n 's/^project(vellanto VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$repo/CMakeLists.txt")
tree=$release_work/vellanto-$version
mkdir -p "$dist"

# What a folder holds: names, sizes, times, modes and contents.
state() {
    (cd "$1" && find . -exec stat -c '%n %s %Y %a' {} + | sort &&
        find . -type f -exec sha256sum {} + | sort)
}

# Waits until the shell condition given holds or the process given has ended,
# for at most a step; fails, saying what it waited for, when it never held.
await() { # what pid condition
    what=$1 pid=$2 condition=$3
    waited=0
    while ! eval "$condition" && kill -0 "$pid" 2>/dev/null; do
        if [ "$waited" -ge $((step_timeout * 10)) ]; then
            break
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    eval "$condition" || {
        fail "$what never happened"
        return 1
    }
}

# Starts a release into DIST in a process group of its own, its output in the
# log given; sets started to its pid.
start_release() { # log
    setsid "$repo/scripts/release" "$dist" "$release_work" >"$1" 2>&1 &
    started=$!
}

# Sends TERM to a release's process group and waits until it has ended, and
# everything it started with it.
stop_group() { # pid
    kill -s TERM -- "-$1" 2>/dev/null
    wait "$1"
    while pgrep -g "$1" >/dev/null; do
        sleep 0.1
    done
}

# The processes, other than this test's, whose working folder or command line
# is in the folder given.
running_in() { # folder
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" != "$$" ] || continue
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        cmdline=$(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null) || continue
        case "$cwd/ $cmdline" in
        *"$1"*) echo "$pid: $cmdline" ;;
        esac
    done
}

case $case_name in
concurrent)
    start_release "$work/first.log"
    first=$started
    # shellcheck disable=SC2016 # expanded each time it is tested
    await "the first release unpacking its source" "$first" '[ -f "$tree/CMakeLists.txt" ]'
    start_release "$work/second.log"
    second=$started
    # shellcheck disable=SC2016 # expanded each time it is tested
    await "the second release saying that it waits" "$second" \
        'grep -q "waiting for it to end" "$work/second.log"'
    status=0
    wait "$first" || status=$?
    expect_eq "the first release's status (its log: $(tail -n 20 "$work/first.log"))" "$status" 0
    (cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) ||
        fail "the first release's SHA256SUMS does not match DIST: $(ls -A "$dist")"
    grep -q "^Release $version of " "$work/first.log" ||
        fail "the first release did not say it was made: $(tail -n 20 "$work/first.log")"
    kill -0 "$second" 2>/dev/null ||
        fail "the second release ended along with the first: $(cat "$work/second.log")"
    # Its folder of new files beside DIST shows it went on once the first
    # had ended.
    made=$(state "$dist")
    # shellcheck disable=SC2016 # expanded each time it is tested
    await "the second release going on after the first" "$second" \
        'ls -d "$out"/.dist.new.* >/dev/null 2>&1'
    stop_group "$second"
    expect_eq "DIST after the second release was stopped" "$(state "$dist")" "$made"
    ;;
leftover)
    # A run killed before it could clean up leaves its folder of new files,
    # some of them made.
    mkdir -p "$out/.dist.new.Kq3xZa"
    echo "half a release" >"$out/.dist.new.Kq3xZa/vellanto_$version.deb"
    echo "the packager's notes" >"$out/notes.txt"
    mkdir -p "$out/.dist.new.notes"
    start_release "$work/release.log"
    # shellcheck disable=SC2016 # expanded each time it is tested
    await "the release unpacking its source" "$started" '[ -f "$tree/CMakeLists.txt" ]'
    stop_group "$started"
    # shellcheck disable=SC2012 # plain names
    expect_eq "beside DIST once a release has run" "$(LC_ALL=C ls -A "$out" | tr '\n' ' ')" \
        ".dist.new.notes dist notes.txt "
    ;;
stopped_alone)
    # Started as any program starts it, in its caller's process group.
    "$repo/scripts/release" "$dist" "$release_work" >"$work/release.log" 2>&1 &
    pid=$!
    # shellcheck disable=SC2016 # expanded each time it is tested
    await "the release starting the Windows build" "$pid" '[ -d "$tree/build/mingw-sdl" ]'
    kill -s TERM "$pid"
    wait "$pid"
    left=$(running_in "$release_work")
    expect_eq "what still ran in the release's tree once it had ended" "$left" ""
    [ -z "$(ls "$tree"/build/windows/vellanto-*-win64.zip 2>/dev/null)" ] ||
        fail "the Windows build went on to the end after the release was stopped"
    # Whatever the check found is stopped before the test ends.
    for pid in $(echo "$left" | cut -d: -f1); do
        kill -s TERM "$pid" 2>/dev/null
    done
    ;;
read_only_dist)
    echo "the 0.9.0 release" >"$dist/vellanto_0.9.0_amd64.deb"
    (cd "$dist" && sha256sum vellanto* >SHA256SUMS)
    before=$(state "$dist")
    # Root writes through a folder's modes: for root, DIST is a read-only
    # mount, in a mount namespace of the release's own.
    status=0
    if [ "$(id -u)" -eq 0 ]; then
        # shellcheck disable=SC2016 # the inner shell expands its arguments
        unshare --mount --propagation private sh -c \
            'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2" "$1" "$3"' \
            sh "$dist" "$repo/scripts/release" "$release_work" >"$work/release.log" 2>&1 ||
            status=$?
    else
        chmod a-w "$dist"
        "$repo/scripts/release" "$dist" "$release_work" >"$work/release.log" 2>&1 || status=$?
        chmod u+w "$dist"
    fi
    [ "$status" -ne 0 ] || fail "the release into a read-only DIST exited 0"
    grep -q "Cannot write to $dist" "$work/release.log" ||
        fail "the release did not say it cannot write DIST: $(tail -n 20 "$work/release.log")"
    [ ! -e "$tree" ] || fail "the release unpacked its source before finding DIST read-only"
    expect_eq "DIST after the refused release" "$(state "$dist")" "$before"
    # shellcheck disable=SC2012 # plain names
    expect_eq "beside DIST" "$(ls -A "$out")" "dist"
    ;;
*)
    echo "no case $case_name" >&2
    exit 2
    ;;
esac
finish
