#!/bin/sh
# The Debian archive that the Debian roots are made from, read from apt's
# sources, for a table of source folders: one-line and deb822 files, the
# security and updates archives named first, options, comments, a disabled
# stanza, source-only entries, and none at all.
#
#   apt_mirror_test.sh APT_MIRROR
set -u
apt_mirror=$1
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vellanto-apt-mirror-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# case NAME EXPECTED: apt's folder is made of the files that follow on
# standard input, each headed "== PATH"; the mirror read from it must be
# EXPECTED.
case_() {
    name=$1 expected=$2
    etc=$scratch/$name
    mkdir -p "$etc/sources.list.d"
    awk -v etc="$etc" '/^== / { file = etc "/" $2; next } { print > file }'
    got=$("$apt_mirror" "$etc")
    if [ "$got" != "$expected" ]; then
        echo "FAIL $name: got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

case_ one_line http://one.example/debian <<'END'
== sources.list
# the archive
deb http://one.example/debian bookworm main
END

case_ one_line_security_first http://one.example/debian <<'END'
== sources.list
deb http://security.example/debian-security bookworm-security main
deb-src http://src.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://one.example/debian bookworm main
END

case_ deb822 http://822.example/debian <<'END'
== sources.list.d/debian.sources
Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://822.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://822.example/debian-security
Suites: bookworm-security
Components: main
END

case_ deb822_skips_security_disabled_and_sources http://third.example/debian <<'END'
== sources.list.d/debian.sources
Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Enabled: no

Types: deb-src
URIs: http://src.example/debian
Suites: bookworm

types: deb deb-src
uris: http://third.example/debian http://fourth.example/debian
suites: bookworm-updates bookworm
END

case_ one_line_before_deb822 http://one.example/debian <<'END'
== sources.list.d/a.sources
Types: deb
URIs: http://822.example/debian
Suites: bookworm
== sources.list.d/b.list
deb http://one.example/debian bookworm main
END

case_ only_security "" <<'END'
== sources.list
deb http://security.example/debian-security bookworm-security main
END

case_ nothing "" </dev/null

[ "$failures" -eq 0 ] || exit 1
