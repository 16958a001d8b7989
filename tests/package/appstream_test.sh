#!/bin/sh
# The package's AppStream metadata, as software centres read it: appstreamcli
# finds no error and no warning in the file alone nor in the installed tree
# (where it also checks the desktop file and icons it names), and the
# releases are NEWS.md's, each version with its date, their text without
# Markdown's marks.
#
#   appstream_test.sh DEB APP_ID NEWS
set -u
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
deb=$1 app_id=$2 news=$3
dpkg-deb -x "$deb" "$scratch/root"
metainfo=$scratch/root/usr/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || { fail "no $app_id.metainfo.xml in /usr/share/metainfo"; finish; }

# validate WHAT appstreamcli-arguments...: no E: or W: line in what it says.
validate() {
    what=$1
    shift
    appstreamcli "$@" >"$scratch/said" 2>&1
    status=$?
    cat "$scratch/said"
    if grep -Eq '^ *[EW]: ' "$scratch/said"; then
        fail "appstreamcli finds errors or warnings in $what"
    elif [ "$status" -ne 0 ]; then
        fail "appstreamcli failed on $what with status $status"
    fi
}
validate "the metainfo file" validate --pedantic --no-net --explain "$metainfo"
validate "the installed tree" validate-tree --pedantic --no-net --explain "$scratch/root"

expect_eq "component id" \
    "$(sed -n 's:^ *<id>\(.*\)</id>$:\1:p' "$metainfo")" "$app_id"
expect_eq "launchable" \
    "$(sed -n 's:^ *<launchable type="desktop-id">\(.*\)</launchable>$:\1:p' "$metainfo")" \
    "vellanto.desktop"
expect_eq "releases, newest first" \
    "$(sed -n 's:^ *<release version="\([^"]*\)" date="\([^"]*\)">$:\1 \2:p' "$metainfo")" \
    "$(sed -n 's/^## \([^ ]*\) (\([0-9-]*\))$/\1 \2/p' "$news")"
# Each list item of a release is one <li>.
expect_eq "list items" "$(grep -c '<li>' "$metainfo")" \
    "$(awk '/^## [0-9]/ { in_release = 1 } /^- / && in_release { n++ } END { print n + 0 }' "$news")"
if grep -n '\*\*\|`\|](' "$metainfo" >"$scratch/marks"; then
    fail "Markdown marks left in the metainfo: $(cat "$scratch/marks")"
fi
finish
