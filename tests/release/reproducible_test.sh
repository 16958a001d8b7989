#!/bin/sh
# Builds the release twice with scripts/release and compares every artefact
# byte for byte. The second build differs from the first in everything a
# builder can change: its folders (another name and depth), the clock (a
# year and more ahead, through faketime), the time zone, the umask, the
# locale and HOME; `other-user` builds it once more in the same way as
# another user, nobody. On a difference it prints diffoscope's account of it,
# and of the installers' unpacked contents, which diffoscope cannot open
# itself.
#
#   reproducible_test.sh build VERSION WORK
#   reproducible_test.sh other-user VERSION FIRST_DIST WORK
#   reproducible_test.sh compare FIRST_DIST SECOND_DIST REPORT_DIR
#
# `build` makes both releases under WORK, checks that each holds the named
# artefacts and that SHA256SUMS vouches for them, then compares them;
# `other-user` makes the second as nobody under WORK and compares it with
# FIRST_DIST, the first release of a `build`; it needs root, and exits 77,
# saying why, without it or where nobody cannot read the checkout;
# `compare` only compares two releases already built.
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
repo=$(CDPATH='' cd -- "$here/../.." && pwd)
# The package tests' failure reporting, which goes on to the end of a test.
# shellcheck source=tests/shell/checks.sh
. "$repo/tests/shell/checks.sh"

# How much of diffoscope's text to print for one comparison; the whole
# report stays in the report folder.
shown_bytes=200000

# diffoscope's account of FIRST against SECOND, into REPORT, and the first
# SHOWN bytes of it printed (shown_bytes when not given). Any further options
# go to diffoscope.
explain() { # first second report [shown [option...]]
    first=$1 second=$2 report=$3 shown=${4:-$shown_bytes}
    shift 3
    [ $# -gt 0 ] && shift
    rm -f "$report"
    diffoscope --no-progress "$@" --text "$report" "$first" "$second" >/dev/null 2>"$report.err"
    status=$?
    echo "--- diffoscope $first $second"
    case $status in
    0) echo "(no difference)" ;;
    1)
        echo "(all of it in $report)"
        head -c "$shown" "$report"
        echo
        ;;
    *) echo "diffoscope failed with status $status:" && cat "$report.err" ;;
    esac
}

# An NSIS installer is one compressed block to diffoscope, whose bytes tell
# nothing: 7-Zip lists what it holds (names, sizes, CRCs, stored times) and
# unpacks it (files, plugins, the uninstaller), and those are compared.
explain_installer() { # first second report_dir
    for side in first second; do
        rm -rf "${3:?}/$side"
        mkdir -p "$3/$side"
    done
    7z l -slt "$1" | sed -n '/^----------$/,$p' >"$3/first.list"
    7z l -slt "$2" | sed -n '/^----------$/,$p' >"$3/second.list"
    echo "--- what each installer holds, as 7-Zip lists it"
    diff -u "$3/first.list" "$3/second.list"
    if ! 7z x -y -o"$3/first" "$1" >/dev/null || ! 7z x -y -o"$3/second" "$2" >/dev/null; then
        echo "7z could not unpack the installers"
        return
    fi
    # The times of the unpacked files are the unpacking's, or those listed
    # above: only their contents are compared.
    find "$3/first" "$3/second" -exec touch -h -d @0 {} +
    explain "$3/first" "$3/second" "$3/unpacked.txt" "$shown_bytes" \
        --exclude-directory-metadata=yes
}

# Fails for every artefact that is in one release and not the other, or that
# differs, and explains each difference.
compare() { # first second report_dir
    mkdir -p "$3"
    for name in $( (ls "$1" && ls "$2") | sort -u); do
        if [ ! -f "$1/$name" ] || [ ! -f "$2/$name" ]; then
            fail "$name is in one release only"
        elif cmp -s "$1/$name" "$2/$name"; then
            echo "same: $name ($(wc -c <"$1/$name") bytes)"
        else
            fail "$name differs between $1 and $2"
            case "$name" in
            *-win64.exe)
                explain "$1/$name" "$2/$name" "$3/$name.txt" 4000
                explain_installer "$1/$name" "$2/$name" "$3/$name.unpacked"
                ;;
            *) explain "$1/$name" "$2/$name" "$3/$name.txt" ;;
            esac
        fi
    done
}

# The release's files are the ones named after VERSION (and the Debian
# version that debian/changelog gives it), and its SHA256SUMS vouches for
# each of them.
check_release() { # dist version
    debian=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
    expected=$(printf '%s\n' SHA256SUMS "vellanto-$2-source.tar.gz" "vellanto-$2-web.tar.gz" \
        "vellanto-$2-win64.exe" "vellanto-$2-win64.zip" "vellanto_$2.orig.tar.gz" \
        "vellanto_$debian.dsc" "vellanto_$debian.debian.tar.xz" \
        "vellanto_${debian}_$(dpkg --print-architecture).deb" | sort)
    # shellcheck disable=SC2012 # the release's names are plain
    actual=$(ls "$1" | sort)
    [ "$actual" = "$expected" ] ||
        fail "$1 holds: $(echo "$actual" | tr '\n' ' '), expected: $(echo "$expected" | tr '\n' ' ')"
    listed=$(awk '{ print $2 }' "$1/SHA256SUMS" | sort)
    [ "$listed" = "$(echo "$expected" | grep -vx SHA256SUMS)" ] ||
        fail "SHA256SUMS lists: $(echo "$listed" | tr '\n' ' ')"
    (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match $1"
}

# The status with which CTest shows a case as skipped.
skipped=77

usage() {
    echo "usage: $0 build VERSION WORK | other-user VERSION FIRST_DIST WORK |" \
        "compare FIRST_DIST SECOND_DIST REPORT_DIR" >&2
    exit 2
}
case "${1:-}" in
compare)
    [ $# -eq 4 ] || usage
    compare "$2" "$3" "$4"
    finish
    ;;
build)
    [ $# -eq 3 ] || usage
    version=$2
    work=$3
    first=$work/first
    first_dist=$first/dist
    other_user=""
    ;;
other-user)
    [ $# -eq 4 ] || usage
    version=$2
    first_dist=$3
    work=$4
    other_user=yes
    ;;
*) usage ;;
esac

as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if [ -n "$other_user" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: building as another user (setpriv to nobody) needs root; this is $(id -un)"
        exit "$skipped"
    fi
    # shellcheck disable=SC2016 # the inner shell expands its argument
    if ! as_nobody sh -c 'test -r "$1/CMakeLists.txt" && test -x "$1/scripts/release"' sh \
        "$repo" 2>/dev/null; then
        echo "skipped: nobody cannot read the checkout at $repo"
        exit "$skipped"
    fi
    [ -f "$first_dist/SHA256SUMS" ] || {
        fail "no first release in $first_dist to compare with"
        finish
    }
fi

rm -rf "$work"
second=$work/second-build/in/another/folder
mkdir -p "$second/home"

if [ -z "$other_user" ]; then
    mkdir -p "$first"
    echo "First build: in $first, at $(date -u '+%F %T') UTC"
    "$repo/scripts/release" "$first_dist" "$first/work" >"$first/release.log" 2>&1 || {
        cat "$first/release.log"
        fail "the first release build failed"
        finish
    }
fi

# The second build: libfaketime moves every clock the tools read 400 days
# ahead. FAKE_UTIME=1 passes a "now" given to utime() through as it is: the
# library garbles it otherwise, and dpkg-source fails.
set -- env FAKE_UTIME=1 faketime -f +400d env TZ=Pacific/Kiritimati LANG=fr_FR.UTF-8 \
    HOME="$second/home" sh -c 'umask 077 && exec "$@"' sh
user=$(id -un)
if [ -n "$other_user" ]; then
    chown -R nobody:nogroup "$work/second-build" || {
        fail "could not give $work/second-build to nobody"
        finish
    }
    # nobody reads a checkout that root owns; git asks to be told it is safe.
    set -- as_nobody env USER=nobody LOGNAME=nobody \
        GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' "$@"
    user="nobody"
fi
real_year=$(date -u +%Y)
fake_year=$("$@" date -u +%Y)
[ "$fake_year" -gt "$real_year" ] ||
    fail "the second build's clock is not ahead: year $fake_year, really $real_year"
echo "Second build: in $second, as $user, its clock in the year $fake_year, TZ=Pacific/Kiritimati, umask 077"
"$@" "$repo/scripts/release" "$second/dist" "$second/work" >"$second/release.log" 2>&1 || {
    cat "$second/release.log"
    fail "the second release build failed"
    finish
}

check_release "$first_dist" "$version"
check_release "$second/dist" "$version"
compare "$first_dist" "$second/dist" "$work/differences"
finish
