#!/bin/sh
# Every program in the Debian package is built with Debian's hardening
# features, as hardening-check reads them from the binary: position-independent,
# stack protector, fortified functions, read-only relocations, immediate
# binding, stack-clash and control-flow protection.
#
#   hardening_test.sh DEB ROOT
#
# ROOT is the Debian 12 root the package was built in. Control-flow
# protection shows as a property of the whole program only when every object
# linked into it has it; where the root's C start-up files (Scrt1.o) lack it,
# as Debian 12's do, no program linked there can have the property, and the
# instructions that the compiler's -fcf-protection puts at the start of each
# function (endbr64) are counted instead: more of them than the start-up and
# compiler files bring alone.
set -u
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
deb=$1 build_root=$2
if ! command -v hardening-check >/dev/null 2>&1; then
    echo "hardening-check (devscripts) is not installed"
    exit 77
fi
dpkg-deb -x "$deb" "$scratch/root"

arch=$(dpkg --print-architecture)
startup=$(find "$build_root/usr/lib" -name Scrt1.o -path "*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/*" |
    head -n 1)
options=""
endbr_floor=""
if [ "$arch" = amd64 ]; then
    [ -f "$startup" ] || fail "no Scrt1.o in $build_root"
    if ! readelf -n "$startup" | grep -q 'x86 feature:.*IBT'; then
        echo "the C start-up files of $build_root lack control-flow protection: counting endbr64 instead"
        options="--nocfprotection"
        # The endbr64 that the start-up and compiler files bring to any program.
        endbr_floor=$(for f in "$startup" "$(dirname "$startup")"/crt[in].o \
            "$build_root"/usr/lib/gcc/*-linux-gnu/*/crt*S.o; do
            objdump -d "$f" 2>/dev/null
        done | grep -c endbr64)
    fi
fi

programs=0
for file in $(find "$scratch/root" -type f | sort); do
    [ "$(od -An -c -N4 "$file" | tr -d ' ')" = "177ELF" ] || continue
    programs=$((programs + 1))
    # shellcheck disable=SC2086 # one option or none
    hardening-check $options "$file" || fail "hardening-check failed on ${file#"$scratch"/root}"
    if [ -n "$endbr_floor" ]; then
        count=$(objdump -d "$file" | grep -c endbr64)
        [ "$count" -gt "$endbr_floor" ] ||
            fail "${file#"$scratch"/root} has $count endbr64, no more than the $endbr_floor of the start-up files: built without -fcf-protection"
        echo "${file#"$scratch"/root}: $count endbr64 (the start-up files bring $endbr_floor)"
    fi
done
[ "$programs" -gt 0 ] || fail "no program in $deb"
finish
