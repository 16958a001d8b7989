#!/bin/sh
# scripts/mingw-sdl keys SDL's build by the bytes of the patches it applies,
# so a patch it cannot read must stop it at once, naming the patch, before it
# fetches or builds anything, rather than key the build by what was read. It
# runs from a copy of the script in a tree whose path has spaces and letters
# beyond ASCII, beside a readable patch, with a stand-in apt-get on PATH that
# records being asked for the source.
#
#   mingw_sdl_patches_test.sh SCRIPT
set -u
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
[ $# -eq 1 ] || {
    echo "usage: $0 SCRIPT" >&2
    exit 2
}
script=$1

mkdir -p "$scratch/bin"
cat >"$scratch/bin/apt-get" <<'APT'
#!/bin/sh
echo "apt-get $*" >>"$APT_RECORD"
exit 100
APT
chmod +x "$scratch/bin/apt-get"

# Columns: case | how the unreadable patch is made.
while IFS='|' read -r name how; do
    name=$(echo "$name" | sed 's/ *$//')
    how=$(echo "$how" | sed 's/^ *//; s/ *$//')
    tree="$scratch/$(echo "$name" | tr ' ' '-')/a folder/clône/repo"
    mkdir -p "$tree/scripts" "$tree/packaging/windows"
    cp "$script" "$tree/scripts/mingw-sdl"
    printf -- '--- a/x\n+++ b/x\n' >"$tree/packaging/windows/a-readable.patch"
    broken=$tree/packaging/windows/b-broken.patch
    case $how in
        link) ln -s "$tree/packaging/windows/gone" "$broken" ;;
        folder) mkdir "$broken" ;;
    esac
    record=$scratch/$(echo "$name" | tr ' ' '-').apt
    status=0
    PATH="$scratch/bin:$PATH" APT_RECORD=$record sh "$tree/scripts/mingw-sdl" "$tree/top" \
        >"$record.out" 2>"$record.err" </dev/null || status=$?
    [ "$status" -ne 0 ] || fail "$name: mingw-sdl exited 0 and printed '$(cat "$record.out")'"
    [ ! -s "$record.out" ] || fail "$name: mingw-sdl printed a prefix: $(cat "$record.out")"
    grep -qF "$broken" "$record.err" ||
        fail "$name: standard error does not name $broken: $(cat "$record.err")"
    [ ! -e "$record" ] || fail "$name: mingw-sdl went on to fetch SDL: $(cat "$record")"
done <<'CASES'
a link to no file | link
a folder          | folder
CASES
finish
