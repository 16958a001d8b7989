#!/bin/sh
# The desktop launcher, in front of a stand-in game that records where it was
# started and with what: which folder it picks, that it makes the folder,
# that arguments and the exit status pass through, and how it refuses.
#
#   launcher_test.sh LAUNCHER GAME_FROM_LAUNCHER
set -u
# shellcheck source=tests/shell/checks.sh
. "$(dirname "$0")/../shell/checks.sh"
launcher_src=$1
game_rel=$2

# The launcher finds the game by its path relative to itself, as installed.
tree=$scratch/tree
mkdir -p "$tree/libexec/vellanto"
cp "$launcher_src" "$tree/libexec/vellanto/vellanto-desktop"
launcher=$tree/libexec/vellanto/vellanto-desktop
game=$tree/libexec/vellanto/$game_rel
mkdir -p "$(dirname "$game")"
cat >"$game" <<'GAME'
#!/bin/sh
{ pwd -P; for a in "$@"; do printf '<%s>' "$a"; done; echo; } >"$RECORD"
exit 3
GAME
chmod +x "$launcher" "$game"

# Runs the launcher with XDG_CONFIG_HOME and HOME set as given ('-' leaves one
# unset), from a folder of its own, with two arguments. Sets status, and
# leaves the stand-in's record and the launcher's standard error in the case
# folder.
run_launcher() {
    case_dir=$1 xdg=$2 home=$3
    mkdir -p "$case_dir/start"
    (
        cd "$case_dir/start" || exit 99
        unset XDG_CONFIG_HOME HOME
        [ "$xdg" = "-" ] || export XDG_CONFIG_HOME="$xdg"
        [ "$home" = "-" ] || export HOME="$home"
        RECORD=$case_dir/record "$launcher" one "two words" 2>"$case_dir/stderr"
    )
    status=$?
}

# Where the game runs. Columns: case | XDG_CONFIG_HOME | HOME | folder the
# game must run in ('-': the game must not start) | exit status. In the
# columns, @ stands for the case's own folder.
while IFS='|' read -r name xdg home want want_status; do
    name=$(echo "$name" | sed 's/ *$//')
    xdg=$(echo "$xdg" | sed 's/^ *//; s/ *$//')
    home=$(echo "$home" | sed 's/^ *//; s/ *$//')
    want=$(echo "$want" | sed 's/^ *//; s/ *$//')
    want_status=$(echo "$want_status" | tr -d ' ')
    case_dir=$scratch/case-$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z0-9\n' '-')
    mkdir -p "$case_dir"
    xdg=$(echo "$xdg" | sed "s|@|$case_dir|")
    home=$(echo "$home" | sed "s|@|$case_dir|")
    want=$(echo "$want" | sed "s|@|$case_dir|")
    case $name in
        "folder is a file")
            mkdir -p "$case_dir/xdg" && : >"$case_dir/xdg/vellanto" ;;
        "existing folder is kept")
            mkdir -p "$case_dir/xdg/vellanto" &&
                printf 'speed=4;\n' >"$case_dir/xdg/vellanto/config.cfg" ;;
    esac
    [ "$home" = "-" ] || mkdir -p "$home"

    run_launcher "$case_dir" "$xdg" "$home"
    expect_eq "$name: exit status" "$status" "$want_status"
    if [ "$want" = "-" ]; then
        [ ! -e "$case_dir/record" ] || fail "$name: the game started in $(head -n1 "$case_dir/record")"
        grep -q '^vellanto: ' "$case_dir/stderr" ||
            fail "$name: no reason on standard error: '$(cat "$case_dir/stderr")'"
        continue
    fi
    if [ ! -d "$want" ]; then
        fail "$name: folder $want was not made"
        continue
    fi
    if [ ! -f "$case_dir/record" ]; then
        fail "$name: the game did not start (stderr: $(cat "$case_dir/stderr"))"
        continue
    fi
    expect_eq "$name: working directory" "$(sed -n 1p "$case_dir/record")" "$(cd "$want" && pwd -P)"
    expect_eq "$name: arguments" "$(sed -n 2p "$case_dir/record")" "<one><two words>"
    [ ! -s "$case_dir/stderr" ] || fail "$name: unexpected standard error: $(cat "$case_dir/stderr")"
done <<'CASES'
absolute XDG_CONFIG_HOME | @/xdg        | @/home     | @/xdg/vellanto           | 3
nested missing folders   | @/a/b/c      | @/home     | @/a/b/c/vellanto         | 3
XDG_CONFIG_HOME unset    | -            | @/home     | @/home/.config/vellanto  | 3
XDG_CONFIG_HOME empty    |              | @/home     | @/home/.config/vellanto  | 3
relative XDG_CONFIG_HOME | cfg          | @/home     | @/home/.config/vellanto  | 3
spaces in the path       | -            | @/my home  | @/my home/.config/vellanto | 3
existing folder is kept  | @/xdg        | @/home     | @/xdg/vellanto           | 3
folder is a file         | @/xdg        | @/home     | -                        | 1
neither is set           | -            | -          | -                        | 1
CASES

# A folder the launcher makes is private to the user; one that was there
# keeps its content.
mode=$(stat -c %a "$scratch/case-absolute-xdg-config-home/xdg/vellanto")
expect_eq "mode of a new folder" "$mode" "700"
expect_eq "config.cfg in an existing folder" \
    "$(cat "$scratch/case-existing-folder-is-kept/xdg/vellanto/config.cfg")" "speed=4;"
[ ! -e "$scratch/case-relative-xdg-config-home/start/cfg" ] ||
    fail "a relative XDG_CONFIG_HOME was used from the starting folder"

# Started by a relative path from elsewhere, it still finds the game.
case_dir=$scratch/relative-start
mkdir -p "$case_dir"
(
    cd "$tree/libexec" || exit 99
    XDG_CONFIG_HOME=$case_dir/xdg RECORD=$case_dir/record ./vellanto/vellanto-desktop 2>"$case_dir/stderr"
)
expect_eq "relative start: exit status" "$?" "3"
expect_eq "relative start: working directory" "$(sed -n 1p "$case_dir/record" 2>/dev/null)" \
    "$(cd "$case_dir/xdg/vellanto" 2>/dev/null && pwd -P)"

finish
