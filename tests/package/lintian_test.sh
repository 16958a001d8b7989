#!/bin/sh
# Debian's package checker finds no error in the package; its other findings
# are shown. Skipped (status 77) where lintian is not installed.
#
#   lintian_test.sh DEB
set -u
deb=$1
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
# --pedantic shows everything lintian has to say; only errors fail.
lintian --pedantic --fail-on error "$deb"
status=$?
[ "$status" -eq 0 ] && echo "lintian: no error"
exit "$status"
