#!/bin/sh
# The build, the tests and the scripts from a clone whose path has spaces and
# letters beyond ASCII, as a packager's may: the source tree's committed HEAD
# is cloned to WORK/with spaces/clône dir/repo, configured there, and each
# step runs in the clone as it runs in any tree.
#
#   paths_test.sh clone SOURCE WORK    clones, configures, builds the game
#                                      and the tracer
#   paths_test.sh trace WORK           trace.game in the clone's tree
#   paths_test.sh windows WORK         windows.build and windows.zip there
#   paths_test.sh release WORK         scripts/release of the clone into its
#                                      dist/, checked against SHA256SUMS
set -u
# In the plainest locale a packager's machine may have, where a tool that
# reads its arguments in the locale's encoding cannot read the clone's path.
LC_ALL=C
export LC_ALL
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
usage() {
    echo "usage: $0 clone SOURCE WORK | trace WORK | windows WORK | release WORK" >&2
    exit 2
}
step=${1:-}
case $step in
clone)
    [ $# -eq 3 ] || usage
    source=$2
    work=$3
    ;;
trace | windows | release)
    [ $# -eq 2 ] || usage
    work=$2
    ;;
*) usage ;;
esac
clone="$work/with spaces/clône dir/repo"
tree=$clone/build/test

# Runs the tests of the clone's tree that the expression names; fails unless
# each ran and passed.
clone_ctest() { # regex count
    (cd "$tree" && ctest -R "$1" --output-on-failure) >"$work/$step.log" 2>&1 || {
        cat "$work/$step.log"
        fail "the clone's tests $1 failed"
        return
    }
    cat "$work/$step.log"
    grep -q "100% tests passed, 0 tests failed out of $2\$" "$work/$step.log" ||
        fail "the clone's tests $1 did not all run: $(grep 'tests passed' "$work/$step.log")"
}

case $step in
clone)
    rm -rf "$work"
    mkdir -p "$(dirname "$clone")"
    git clone -q "$source" "$clone" || {
        fail "git clone of $source failed"
        finish
    }
    # SDL for Windows, built once for each key of its build (scripts/mingw-sdl),
    # is taken from the source tree when it has one, under that build's lock;
    # mingw-sdl builds it again when the key differs. The release still builds
    # its own in the clone.
    sdl=$source/build/mingw-sdl
    if [ -f "$sdl/prefix/share/doc/SDL/build" ]; then
        mkdir -p "$clone/build/mingw-sdl"
        flock "$sdl/lock" cp -a "$sdl/prefix" "$clone/build/mingw-sdl/" ||
            fail "could not copy SDL for Windows from $sdl"
    fi
    cmake -S "$clone" -B "$tree" -DCMAKE_BUILD_TYPE=Debug >"$work/configure.log" 2>&1 || {
        cat "$work/configure.log"
        fail "configuring the clone failed"
        finish
    }
    cmake --build "$tree" --parallel 4 --target vellanto vellanto_tracer >"$work/build.log" 2>&1 || {
        tail -n 40 "$work/build.log"
        fail "building the clone's game and tracer failed"
    }
    ;;
trace) clone_ctest '^trace\.game$' 1 ;;
windows) clone_ctest '^windows\.(build|zip)$' 2 ;;
release)
    version=$(sed -n 's/^project(vellanto VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$clone/CMakeLists.txt")
    "$clone/scripts/release" >"$work/release.log" 2>&1 || {
        cat "$work/release.log"
        fail "the clone's release failed"
        finish
    }
    cat "$work/release.log"
    dist=$clone/dist
    # The Debian revision is the Debian changelog's.
    debian_version=$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Version)
    expected=$(printf '%s\n' SHA256SUMS "vellanto-$version-source.tar.gz" \
        "vellanto-$version-web.tar.gz" "vellanto-$version-win64.exe" \
        "vellanto-$version-win64.zip" "vellanto_${version}.orig.tar.gz" \
        "vellanto_$debian_version.dsc" "vellanto_$debian_version.debian.tar.xz" \
        "vellanto_${debian_version}_$(dpkg --print-architecture).deb" | LC_ALL=C sort)
    # shellcheck disable=SC2012 # the release's names are plain
    expect_eq "the clone's release" "$(LC_ALL=C ls "$dist" | sort)" "$expected"
    (cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) ||
        fail "SHA256SUMS does not match the clone's release"
    ;;
esac
finish
