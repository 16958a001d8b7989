#!/bin/sh
# Debian's package checker has nothing to say of the source package or the
# binary package, at every level down to pedantic hints: each override in
# debian/ carries its reason. Skipped (status 77) where lintian is not
# installed.
#
#   lintian_test.sh CHANGES
set -u
changes=$1
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed"
    exit 77
fi
# The .changes names the .dsc and the .deb: both are checked.
out=$(lintian --info --pedantic --fail-on error,warning,info,pedantic "$changes" 2>&1)
status=$?
# lintian warns of running as root, which says nothing of the package.
out=$(printf '%s\n' "$out" | grep -v '^running with root privileges is not recommended!$')
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "lintian found the above (status $status)"
    exit 1
fi
echo "lintian: nothing found in $changes"
