#!/bin/sh
# The Debian package's control fields and files: the exact file list, then
# each file unpacked and checked with the tool that knows its format.
#
#   deb_contents_test.sh DEB VERSION APP_ID
#
# VERSION is the Debian version, the project's and a Debian revision.
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=tests/shell/checks.sh
. "$here/../shell/checks.sh"
deb=$1
version=$2
app_id=$3

expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" "vellanto"
expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq "Section" "$(dpkg-deb -f "$deb" Section)" "games"
expect_eq "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# The SDL library the game links, named by dpkg-shlibdeps with a version.
echo "$depends" | grep -Eq '(^|, )libsdl1\.2debian \(>= [0-9.]+\)(,|$)' ||
    fail "Depends does not name libsdl1.2debian: '$depends'"
echo "$depends" | grep -Eq '(^|, )libc6 ' || fail "Depends does not name libc6: '$depends'"
# The menu launcher's notifications go through notify-send.
expect_eq "Recommends" "$(dpkg-deb -f "$deb" Recommends)" "libnotify-bin"

# Every file, and nothing else: no build or test leftovers.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/files"
sort >"$scratch/expected" <<'FILES'
./usr/games/vellanto
./usr/libexec/vellanto/vellanto-desktop
./usr/share/applications/vellanto.desktop
./usr/share/doc/vellanto/changelog.Debian.gz
./usr/share/doc/vellanto/changelog.gz
./usr/share/doc/vellanto/copyright
./usr/share/icons/hicolor/128x128/apps/vellanto.png
./usr/share/icons/hicolor/16x16/apps/vellanto.png
./usr/share/icons/hicolor/22x22/apps/vellanto.png
./usr/share/icons/hicolor/24x24/apps/vellanto.png
./usr/share/icons/hicolor/256x256/apps/vellanto.png
./usr/share/icons/hicolor/32x32/apps/vellanto.png
./usr/share/icons/hicolor/48x48/apps/vellanto.png
./usr/share/icons/hicolor/64x64/apps/vellanto.png
./usr/share/man/man6/vellanto.6.gz
FILES
echo "./usr/share/metainfo/$app_id.metainfo.xml" >>"$scratch/expected"
sort -o "$scratch/expected" "$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" >&2 || fail "the package's file list differs (above)"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' >"$scratch/owners"
[ ! -s "$scratch/owners" ] || fail "files not owned by root: $(cat "$scratch/owners")"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The game and its launcher: an executable ELF file and a shell script.
for f in usr/games/vellanto usr/libexec/vellanto/vellanto-desktop; do
    [ -x "$root/$f" ] || fail "$f is not executable"
done
expect_eq "game file type" "$(od -An -c -N4 "$root/usr/games/vellanto" | tr -d ' ')" "177ELF"
sh -n "$root/usr/libexec/vellanto/vellanto-desktop" || fail "the launcher is not valid sh"

# The desktop entry: valid, in the game categories, and starting the launcher
# by the place it has in the package.
desktop=$root/usr/share/applications/vellanto.desktop
desktop-file-validate "$desktop" >"$scratch/validate" 2>&1 ||
    fail "desktop-file-validate: $(cat "$scratch/validate")"
[ ! -s "$scratch/validate" ] || fail "desktop-file-validate says: $(cat "$scratch/validate")"
key() { sed -n "s/^$1=//p" "$desktop"; }
expect_eq "desktop Type" "$(key Type)" "Application"
expect_eq "desktop Name" "$(key Name)" "Vellanto"
expect_eq "desktop Exec" "$(key Exec)" "/usr/libexec/vellanto/vellanto-desktop"
expect_eq "desktop Icon" "$(key Icon)" "vellanto"
expect_eq "desktop Terminal" "$(key Terminal)" "false"
case ";$(key Categories)" in *";Game;"*) ;; *) fail "Categories lacks Game: $(key Categories)" ;; esac
case ";$(key Categories)" in *";ArcadeGame;"*) ;; *) fail "Categories lacks ArcadeGame: $(key Categories)" ;; esac

# The icons: PNG files of the size their folder names, in every size the
# desktop's menus, panels and software centres use.
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/vellanto.png
    expect_eq "icon $size" "$(identify -format '%m %wx%h' "$icon" 2>&1)" "PNG ${size}x$size"
done

# The manual page: formats without a warning and has the sections a player
# looks for.
man6=$root/usr/share/man/man6/vellanto.6.gz
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$man6" >"$scratch/man.tty" 2>"$scratch/man.err" ||
    fail "man failed: $(cat "$scratch/man.err")"
# Bold and underline come as overstrikes: keep the letters.
sed 's/.\x08//g' "$scratch/man.tty" >"$scratch/man"
[ ! -s "$scratch/man.err" ] || fail "man warns: $(cat "$scratch/man.err")"
for heading in NAME SYNOPSIS "HOW TO PLAY" KEYS FILES "EXIT STATUS"; do
    grep -q "^$heading\$" "$scratch/man" || fail "the manual page has no $heading section"
done
for word in config.cfg Escape "Down arrow" XDG_CONFIG_HOME /usr/libexec/vellanto/vellanto-desktop; do
    grep -q -- "$word" "$scratch/man" || fail "the manual page does not mention $word"
done
grep -q "Vellanto ${version%-*}" "$scratch/man" || fail "the manual page does not give version ${version%-*}"

# The Debian documentation: a copyright file, a Debian changelog whose latest
# entry is this version, and the upstream changelog, NEWS.md, headed by the
# version without its Debian revision.
[ -s "$root/usr/share/doc/vellanto/copyright" ] || fail "copyright file missing or empty"
gzip -dc "$root/usr/share/doc/vellanto/changelog.Debian.gz" >"$scratch/changelog"
expect_eq "changelog version" "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1)" "$version"
expect_eq "NEWS.md's first version" \
    "$(gzip -dc "$root/usr/share/doc/vellanto/changelog.gz" | sed -n 's/^## \([^ ]*\) .*/\1/p' | head -n 1)" \
    "${version%-*}"

finish
