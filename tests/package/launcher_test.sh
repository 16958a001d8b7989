#!/bin/sh
# The desktop launcher, in front of a stand-in game that records where it was
# started and with what: which folder it picks, that it makes the folder,
# that arguments and the exit status pass through, and how it refuses; then,
# on a session bus of its own with a stand-in notification service, what it
# tells the player.
#
#   launcher_test.sh LAUNCHER GAME_FROM_LAUNCHER PYTHON
#
# PYTHON runs the stand-in service (notification_service.py, with python3-gi).
set -u
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=tests/shell/checks.sh
. "$here/../shell/checks.sh"
launcher_src=$1
game_rel=$2
python=$3
service=$here/notification_service.py

# The launcher finds the game by its path relative to itself, as installed.
tree=$scratch/tree
mkdir -p "$tree/libexec/vellanto"
cp "$launcher_src" "$tree/libexec/vellanto/vellanto-desktop"
launcher=$tree/libexec/vellanto/vellanto-desktop
game=$tree/libexec/vellanto/$game_rel
mkdir -p "$(dirname "$game")"
# GAME_SAYS is printed on standard output, GAME_STATUS is the exit status (3
# when unset); with GAME_PID set, it writes its pid there and waits for a
# signal.
cat >"$game" <<'GAME'
#!/bin/sh
if [ -t 1 ]; then output="terminal"; else output="no terminal"; fi
{
    pwd -P
    for a in "$@"; do printf '<%s>' "$a"; done
    echo
    echo "$output"
} >"$RECORD"
[ -z "${GAME_SAYS:-}" ] || echo "$GAME_SAYS"
if [ -n "${GAME_PID:-}" ]; then
    echo $$ >"$GAME_PID"
    exec sleep 1000
fi
exit "${GAME_STATUS:-3}"
GAME
chmod +x "$launcher" "$game"

# Runs the launcher with XDG_CONFIG_HOME and HOME set as given ('-' leaves one
# unset), on the session bus given ('-' or none: no session bus), from a
# folder of its own, with two arguments. Sets status, and leaves the
# stand-in's record and the launcher's standard output and error in the case
# folder; sets took_ms to how long the launcher ran, in milliseconds.
run_launcher() {
    case_dir=$1 xdg=$2 home=$3 bus=${4:--}
    mkdir -p "$case_dir/start"
    started=$(date +%s%N)
    (
        cd "$case_dir/start" || exit 99
        unset XDG_CONFIG_HOME HOME DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
        [ "$xdg" = "-" ] || export XDG_CONFIG_HOME="$xdg"
        [ "$home" = "-" ] || export HOME="$home"
        [ "$bus" = "-" ] || export DBUS_SESSION_BUS_ADDRESS="$bus"
        RECORD=$case_dir/record "$launcher" one "two words" >"$case_dir/stdout" \
            2>"$case_dir/stderr"
    )
    status=$?
    took_ms=$((($(date +%s%N) - started) / 1000000))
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
    expect_eq "$name: the game's standard output" "$(sed -n 3p "$case_dir/record")" "no terminal"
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

# On a terminal the game writes to that terminal, as it would without the
# launcher (classic SDL draws there when there is no display).
case_dir=$scratch/on-a-terminal
mkdir -p "$case_dir"
XDG_CONFIG_HOME=$case_dir/xdg RECORD=$case_dir/record "$python" -c \
    'import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)' "$launcher" >/dev/null 2>&1
expect_eq "on a terminal: exit status" "$?" "3"
expect_eq "on a terminal: the game's standard output" "$(sed -n 3p "$case_dir/record" 2>/dev/null)" \
    "terminal"

# A signal to the launcher reaches the game, and the game's status comes
# back.
case_dir=$scratch/signalled
mkdir -p "$case_dir"
mkfifo "$case_dir/pid"
XDG_CONFIG_HOME=$case_dir/xdg RECORD=$case_dir/record GAME_PID=$case_dir/pid "$launcher" \
    >/dev/null 2>&1 &
launcher_pid=$!
read -r game_pid <"$case_dir/pid"
kill -s TERM "$launcher_pid"
wait "$launcher_pid"
expect_eq "TERM to the launcher: exit status" "$?" "143"
! kill -0 "$game_pid" 2>/dev/null || {
    fail "TERM to the launcher left the game running"
    kill "$game_pid"
}

# Session buses of their own, with no service but the stand-in: the bus's
# own configuration would let it start a real notification service.
cat >"$scratch/bus.conf" <<'CONF'
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
buses=""
stop_buses() {
    for pair in $buses; do
        kill "${pair#*:}" 2>/dev/null
        wait "${pair%:*}" 2>/dev/null
    done
    buses=""
}
cleanup_hooks="$cleanup_hooks stop_buses"

# Starts dbus-run-session, named as given, with the stand-in service (the
# further arguments are its own) as its program; sets bus to the bus's
# address, empty when it did not start.
start_bus() {
    bus_name=$1
    shift
    ready=$scratch/bus-ready-$bus_name
    mkfifo "$ready"
    dbus-run-session --config-file="$scratch/bus.conf" -- "$python" -B "$service" "$@" \
        >"$ready" 2>"$scratch/bus-$bus_name.log" &
    run_pid=$!
    if read -r bus service_pid <"$ready"; then
        buses="$buses $run_pid:$service_pid"
    else
        fail "the $bus_name bus did not start: $(cat "$scratch/bus-$bus_name.log")"
        bus=""
    fi
}

start_bus told "$scratch/notifications"
told=$bus
start_bus untold --bus-only
untold=$bus
start_bus silent --silent "$scratch/notifications"
silent=$bus
# How long the launcher may take in all when the service never answers: its
# wait of a couple of seconds and the stand-in game, on a busy machine.
silent_bound_ms=6000
reason_not_said="The game ended with status 1 and said nothing of why."

# What is told. Columns: case | bus (told: the stand-in service runs on it;
# untold: no notification service; silent: a service that takes the
# notification and never answers, so the launcher must give up on it and end
# as it would with none) | what the game says | its exit status |
# the launcher's exit status | the notification's text ('-': none). The case
# "folder is a file" makes the launcher refuse, as above; @ in the text stands
# for the case's own folder.
while IFS='|' read -r name which says game_status want_status want_body; do
    name=$(echo "$name" | sed 's/ *$//')
    which=$(echo "$which" | tr -d ' ')
    says=$(echo "$says" | sed 's/^ *//; s/ *$//')
    game_status=$(echo "$game_status" | tr -d ' ')
    want_status=$(echo "$want_status" | tr -d ' ')
    want_body=$(echo "$want_body" | sed 's/^ *//; s/ *$//')
    case_dir=$scratch/told-$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -c 'a-z0-9\n' '-')
    mkdir -p "$case_dir"
    want_body=$(echo "$want_body" | sed "s|@|$case_dir|; s|SAID-NOTHING|$reason_not_said|")
    case $which in
        told) bus=$told ;;
        silent) bus=$silent ;;
        *) bus=$untold ;;
    esac
    case $name in
        *"folder is a file"*) mkdir -p "$case_dir/xdg" && : >"$case_dir/xdg/vellanto" ;;
    esac
    : >"$scratch/notifications"
    GAME_SAYS=$says GAME_STATUS=$game_status run_launcher "$case_dir" "$case_dir/xdg" - "$bus"
    expect_eq "$name: exit status" "$status" "$want_status"
    expect_eq "$name: standard output" "$(cat "$case_dir/stdout")" "$says"
    # A refusal's last line is the launcher's, after mkdir's own.
    if [ "$name" = "${name%folder is a file*}" ]; then
        expect_eq "$name: standard error" "$(cat "$case_dir/stderr")" ""
    else
        expect_eq "$name: standard error" "$(tail -n 1 "$case_dir/stderr")" \
            "vellanto: cannot use $case_dir/xdg/vellanto for config.cfg"
    fi
    if [ "$which" = silent ] && [ "$took_ms" -gt "$silent_bound_ms" ]; then
        fail "$name: the launcher waited $took_ms ms for a service that never answers"
    fi
    if [ "$want_body" = "-" ]; then
        expect_eq "$name: notifications" "$(cat "$scratch/notifications")" ""
        continue
    fi
    expect_eq "$name: notifications" "$(cat "$scratch/notifications")" "$(
        "$python" -c 'import json, sys; print(json.dumps({"app": "Vellanto", "icon": "vellanto",
            "summary": "Vellanto could not start", "body": sys.argv[1], "urgency": "critical"}))' \
            "$want_body")"
done <<'CASES'
folder is a file                 | told   |                          | 3 | 1 | cannot use @/xdg/vellanto for config.cfg
game could not start             | told   | Can't init SDL: no video | 1 | 1 | Can't init SDL: no video
game could not start, said none  | told   |                          | 1 | 1 | SAID-NOTHING
game quit                        | told   |                          | 0 | 0 | -
game ended otherwise             | told   | something                | 3 | 3 | -
no service: folder is a file     | untold |                          | 3 | 1 | -
no service: game could not start | untold | Can't init SDL: no video | 1 | 1 | -
silent: folder is a file         | silent |                          | 3 | 1 | cannot use @/xdg/vellanto for config.cfg
silent: game could not start     | silent | Can't init SDL: no video | 1 | 1 | Can't init SDL: no video
CASES
stop_buses

finish
