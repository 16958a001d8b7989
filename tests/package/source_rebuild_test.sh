#!/bin/sh
# The source package alone is enough: its .dsc and the tarballs it names,
# unpacked by dpkg-source and built by dpkg-buildpackage in the Debian 12 root
# as a Debian build daemon would, make the same .deb, byte for byte, as the
# build from the tree.
#
#   source_rebuild_test.sh DEB ROOT
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=tests/shell/checks.sh
. "$here/../shell/checks.sh"
deb=$1 root=$2
dsc=${deb%_*.deb}.dsc
[ -f "$dsc" ] || { fail "no source package beside $deb"; finish; }
work=$scratch/build
mkdir -p "$work"
cp "$dsc" "$work/"
sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc" >"$scratch/named"
while read -r file; do
    cp "$(dirname "$dsc")/$file" "$work/" || fail "the .dsc names $file, which is not beside it"
done <"$scratch/named"
changelog_time=$(dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/share/doc/vellanto/changelog.Debian.gz |
    gzip -dc | dpkg-parsechangelog -l - -S Timestamp)
# shellcheck disable=SC2016 # the inner shell expands its arguments
"$here/../../scripts/debian-root" run "$root" "$work" env SOURCE_DATE_EPOCH="$changelog_time" \
    HOME=/nonexistent sh -c 'dpkg-source -x "$1" source && cd source &&
        exec dpkg-buildpackage --no-sign --build=binary' sh "$(basename "$dsc")" >"$scratch/log" 2>&1 ||
    { tail -n 30 "$scratch/log"; fail "the source package did not build"; finish; }
rebuilt=$work/$(basename "$deb")
[ -f "$rebuilt" ] || { fail "the build made no $(basename "$deb")"; finish; }
cmp "$rebuilt" "$deb" || fail "the .deb built from the source package differs from $deb"
finish
