"""The NSIS installer in a Wine prefix: install, play through the shortcut, uninstall.

A silent install (/S) into a fresh prefix (a clone of the run's) must put
the game's files in Program Files\\Vellanto,
a Start-menu shortcut for all users and an uninstaller registered with
Windows; the game started with the shortcut's command line and working folder
must create %APPDATA%\\Vellanto\\config.cfg; when the launcher cannot find,
make or write that folder it must say why in a message box and not start
the game; with the install folder read-only,
as Program Files is to a standard user, a game that cannot start must leave
its reason in %APPDATA%\\Vellanto and the launcher must show it in a message
box; a silent uninstall must remove
every installed file, the shortcuts and the registration, and leave that
config.cfg. The unpacked ZIP (the --portable folder) holds the files the installed ones
must equal.
"""

import filecmp
import os
import pwd
import struct
import subprocess

import pytest

from playkit import wine
from playkit.game import die_with_parent
from playkit.steps import log
from playkit.wait import EXIT_TIMEOUT
from playkit.xsession import XGame, XServer, game_environment

INSTALL_TIMEOUT = 300
INSTALLED = ["COPYING-SDL.txt", "README-SDL.txt", "README.txt", "SDL.dll", "Uninstall.exe",
             "vellanto-launcher.exe", "vellanto.exe"]
INSTDIR = "C:\\Program Files\\Vellanto"
MENU = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vellanto"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellanto"
SHELL_FOLDERS_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"


class Prefix:
    """A clone of the run's prefix, whose programs all use one X server."""

    def __init__(self, clone, server):
        self.path = clone.path
        self.server = server
        self.env = game_environment(server, env=clone.env)
        # Wine names the prefix's user after the Unix one.
        home = "C:\\users\\" + pwd.getpwuid(os.getuid()).pw_name
        self.appdata = home + "\\AppData\\Roaming"
        self.user_menu = self.appdata + "\\Microsoft\\Windows\\Start Menu\\Programs"
        self.desktops = ["C:\\users\\Public\\Desktop", home + "\\Desktop"]

    def unix(self, path):
        """The file that a C:\\ path names in this prefix."""
        drive, rest = path.split(":", 1)
        root = os.path.realpath(os.path.join(self.path, "dosdevices", drive.lower() + ":"))
        return os.path.join(root, *[p for p in rest.split("\\") if p])

    def wine(self, *args, timeout=INSTALL_TIMEOUT):
        return subprocess.run(["wine"] + list(args), env=self.env, capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def uninstall_entry(self):
        """The values of the uninstall registration, or None. A 32-bit
        installer writes the 32-bit view, which Apps & features reads too."""
        return self.registry_values(UNINSTALL_KEY, "/reg:32")

    def registry_values(self, key, *options):
        """The values of a registry key, by name, or None."""
        done = self.wine("reg", "query", key, *options)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode(errors="replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def wait_idle(self):
        """Waits until no program runs in the prefix, and Wine's server has
        ended with them."""
        subprocess.run(["wineserver", "--wait"], env=self.env, check=True,
                       timeout=INSTALL_TIMEOUT)


def read_shortcut(path):
    """Target, working folder, arguments and icon of a shell link (.lnk) file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"L\0\0\0":
        raise AssertionError("%s is not a shell link" % path)
    flags, = struct.unpack_from("<I", data, 0x14)
    icon_index, = struct.unpack_from("<i", data, 0x38)
    at = 0x4c
    if flags & 0x1:  # an item id list, not needed: the link info has the path
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:
        size, _, info_flags, _, base_at = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x1:
            end = data.index(b"\0", at + base_at)
            target = data[at + base_at:end].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            # Wine counts the string's terminating NUL, Windows does not.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += 2 + count * width
    return {"target": target, "folder": strings.get("folder"),
            "arguments": strings.get("arguments", ""), "icon": strings.get("icon"),
            "icon_index": icon_index}


class ShortcutGame(XGame):
    """The program a shortcut names, run under Wine in the shortcut's folder;
    inside, when given, is the ReadOnlyFolder whose mount namespace it runs in."""

    def __init__(self, prefix, shortcut, log_dir, server, env=None, inside=None):
        self.arguments = shortcut["arguments"].split()
        self.inside = inside
        super().__init__(prefix.unix(shortcut["target"]), prefix.unix(shortcut["folder"]),
                         log_dir, server=server, env=dict(prefix.env, **(env or {})))

    def command(self, binary):
        command = ["wine", binary] + self.arguments
        return self.inside.command(command) if self.inside else command


class ReadOnlyFolder:
    """A folder that programs see read-only, as a standard user sees Program
    Files. The tests run as root, which may write anywhere, so the folder is
    bound read-only over itself in a mount namespace of its own, held by a
    process that dies with this script: nothing of it outlives the case.
    Wine's server opens the files for its programs, so it must be started in
    the namespace too: no server may run in the prefix when a program enters."""

    def __init__(self, path):
        script = ('mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && echo ready '
                  '&& exec sleep infinity')
        self.holder = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, path],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, preexec_fn=die_with_parent)
        if self.holder.stdout.readline() != b"ready\n":
            self.close()
            raise AssertionError("could not bind %s read-only in a mount namespace" % path)

    def command(self, command):
        return ["nsenter", "--target", str(self.holder.pid), "--mount", "--"] + command

    def close(self):
        self.holder.kill()
        self.holder.wait()
        self.holder.stdout.close()


class Installation:
    """A clone of the run's prefix on a server of its own, and what to install."""

    def __init__(self, release, prefix, scratch):
        self.installer, self.version = release.installer, release.version
        self.portable = release.unpacked
        self.logs = scratch.logs
        self.games = scratch.games
        self.server = XServer(os.path.join(self.logs, "xvfb.log"))
        try:
            self.clone = wine.Clone(prefix)
        except BaseException:
            self.server.close()
            raise
        self.prefix = Prefix(self.clone, self.server)

    def close(self):
        try:
            for game in self.games:
                game.stop()
            self.clone.remove()
        finally:
            self.server.close()


@pytest.fixture
def installation(release, wine_prefix, scratch):
    made = Installation(release, wine_prefix, scratch)
    yield made
    made.close()


def install(installation):
    prefix = installation.prefix
    done = prefix.wine(installation.installer, "/S")
    assert done.returncode == 0, ("the silent install ended with status %d: %r"
                                  % (done.returncode, done.stdout + done.stderr))
    instdir = prefix.unix(INSTDIR)
    files = sorted(os.listdir(instdir)) if os.path.isdir(instdir) else None
    assert files == INSTALLED, "%s holds %r, expected %r" % (INSTDIR, files, INSTALLED)
    for name in sorted(set(files) & set(os.listdir(installation.portable))):
        same = filecmp.cmp(os.path.join(instdir, name), os.path.join(installation.portable, name),
                           shallow=False)
        assert same, "the installed %s differs from the ZIP's" % name
    menu = prefix.unix(MENU)
    links = sorted(os.listdir(menu)) if os.path.isdir(menu) else None
    assert links == ["Uninstall.lnk", "Vellanto.lnk"], (
        "the all-users Start menu folder holds %r" % (links,))
    user_menu = prefix.unix(prefix.user_menu)
    assert not os.path.exists(os.path.join(user_menu, "Vellanto")), (
        "the install put a shortcut in the user's own Start menu")
    for desktop in prefix.desktops:
        assert not os.path.exists(os.path.join(prefix.unix(desktop), "Vellanto.lnk")), (
            "a silent install made a desktop shortcut in %s" % desktop)
    entry = prefix.uninstall_entry()
    expected = {"DisplayName": "Vellanto", "DisplayVersion": installation.version,
                "UninstallString": '"%s\\Uninstall.exe"' % INSTDIR,
                "DisplayIcon": INSTDIR + "\\vellanto.exe"}
    assert entry is not None, "no uninstall entry under %s" % UNINSTALL_KEY
    for name, value in expected.items():
        assert entry.get(name) == value, "%s is %r, expected %r" % (name, entry.get(name), value)
    log("ok: installed %s, the Start-menu shortcuts and the uninstall entry" % INSTDIR)


def play_through_shortcut(installation):
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    assert shortcut["target"] == INSTDIR + "\\vellanto-launcher.exe", (
        "the shortcut runs %r" % shortcut["target"])
    assert (shortcut["icon"], shortcut["icon_index"]) == (INSTDIR + "\\vellanto.exe", 0), (
        "the shortcut's icon is %r, %d" % (shortcut["icon"], shortcut["icon_index"]))
    folder = prefix.unix(prefix.appdata + "\\Vellanto")
    assert not os.path.exists(folder), "%s exists before the game ever ran" % folder
    game = ShortcutGame(prefix, shortcut, installation.logs, prefix.server)
    installation.games.append(game)
    game.wait_for_window()
    settings = os.path.join(folder, "config.cfg")
    assert os.path.isfile(settings) and os.path.getsize(settings) == 0, (
        "the game started from the shortcut made no empty %s" % settings)
    # The game's standard output and error, while it runs.
    expected = ["config.cfg", "stderr.txt", "stdout.txt"]
    assert sorted(os.listdir(folder)) == expected, (
        "%s holds %r while the game runs, expected %r"
        % (folder, sorted(os.listdir(folder)), expected))
    game.tap("Escape")
    status = game.wait_exit(EXIT_TIMEOUT)
    assert status == 0, "Escape ended the game (through the launcher) with status %d" % status
    # Wine's desktop process, which the game's first window starts, holds a
    # copy of the game's standard error: the removed file goes with it.
    prefix.wait_idle()
    assert os.listdir(folder) == ["config.cfg"], (
        "the game that said nothing left %r in %s" % (os.listdir(folder), folder))
    instdir = prefix.unix(INSTDIR)
    assert sorted(os.listdir(instdir)) == INSTALLED, (
        "playing left %r in %s"
        % (sorted(set(os.listdir(instdir)) - set(INSTALLED)), INSTDIR))
    log("ok: the shortcut's command line, in its folder, made %s\\Vellanto\\config.cfg"
        % prefix.appdata)


def appdata_pointing_nowhere(prefix, folder):
    """The user's AppData folder registered on a drive that does not exist."""
    before = prefix.registry_values(SHELL_FOLDERS_KEY)["AppData"]

    def point_at(path):
        done = prefix.wine("reg", "add", SHELL_FOLDERS_KEY, "/v", "AppData", "/t",
                           "REG_EXPAND_SZ", "/d", path, "/f")
        assert done.returncode == 0, "reg add ended with status %d" % done.returncode
    point_at("Q:\\nowhere\\AppData")
    return None, lambda: point_at(before)


def file_in_the_folders_place(prefix, folder):
    with open(prefix.unix(folder), "wb"):
        pass
    return None, lambda: os.remove(prefix.unix(folder))


def read_only_roaming_folder(prefix, folder):
    read_only = ReadOnlyFolder(prefix.unix(prefix.appdata))
    return read_only, read_only.close


def folder_that_cannot_be_written(prefix, folder):
    os.mkdir(prefix.unix(folder))
    read_only = ReadOnlyFolder(prefix.unix(folder))

    def undo():
        read_only.close()
        os.rmdir(prefix.unix(folder))
    return read_only, undo


# What keeps the launcher from using %APPDATA%\Vellanto, and the start of the
# reason it must give; the folder is named by its Windows path.
LAUNCHER_REFUSALS = [
    ("AppData pointing nowhere", appdata_pointing_nowhere,
     "cannot find or make the folder %APPDATA%: "),
    ("a file named Vellanto in its place", file_in_the_folders_place,
     "cannot use {folder} for config.cfg: "),
    ("the Roaming folder read-only", read_only_roaming_folder, "cannot make {folder}: "),
    ("the folder there but read-only", folder_that_cannot_be_written,
     "cannot write to {folder}: "),
]


def launcher_refusals(installation):
    """Each time the launcher cannot use the folder, the player clicking the
    shortcut is shown why in the box a failed start shows, standard error
    says the same, the status is 1, and the game never starts."""
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    folder = prefix.appdata + "\\Vellanto"
    for what, make, start in LAUNCHER_REFUSALS:
        reason = start.format(folder=folder)
        logs = os.path.join(installation.logs, "refused-" + make.__name__)
        os.mkdir(logs)
        # A program of a mount namespace needs a Wine server started there.
        prefix.wait_idle()
        inside, undo = make(prefix, folder)
        try:
            game = ShortcutGame(prefix, shortcut, logs, prefix.server, inside=inside,
                                env={"WINEDEBUG": "-all,+msgbox"})
            installation.games.append(game)
            try:
                box = message_box(game)
                texts = shown_texts(game.stderr_path)
                expected = "Vellanto could not start.\n\n" + reason
                assert (len(texts) == 1 and texts[0].startswith(expected)
                        and len(texts[0]) > len(expected)), (
                    "%s: the message box says %r, expected %r and the system's reason"
                    % (what, texts, expected))
                dismiss(game, box)
                status = game.wait_exit(EXIT_TIMEOUT)
                assert status == 1, "%s: the launcher ended with status %d" % (what, status)
                with open(game.stderr_path, "rb") as f:
                    said = f.read().decode(errors="replace")
                assert ("vellanto: " + texts[0].split("\n\n", 1)[1] + "\r\n") in said, (
                    "%s: standard error says %r, not the box's reason" % (what, said[-500:]))
            finally:
                game.stop()
                prefix.wait_idle()
        finally:
            undo()
        assert not os.path.exists(prefix.unix(folder)), "%s: the launcher left %s" % (what, folder)
        log("ok: %s: the box says %r" % (what, texts[0]))


def dismiss(game, box):
    """Return on the box, with the pointer on it, as a player dismisses it."""
    at = box.translate_coords(game.server.root, 0, 0)
    geometry = box.get_geometry()
    game.move_pointer(-at.x + geometry.width // 2, -at.y + geometry.height // 2)
    game.tap("Return")


def message_box(game):
    """The launcher's message box: a top-level window titled Vellanto (the
    game's own window never opens here)."""
    window, _, _ = game.wait_for_titled_window(
        "a message box titled Vellanto",
        lambda status: "the launcher ended with status %d and showed no message box" % status)
    return window


def shown_texts(trace_path):
    """The texts of the message boxes that Wine's msgbox trace reports, as
    the dialog was filled in."""
    texts = []
    with open(trace_path, "rb") as f:
        for line in f.read().decode(errors="replace").splitlines():
            at = line.find(":MSGBOX_OnInit L\"")
            if at >= 0:
                quoted = line[at + len(":MSGBOX_OnInit L\""):].rsplit("\"", 1)[0]
                texts.append(quoted.encode("latin-1", "backslashreplace").decode(
                    "unicode_escape"))
    return texts


def start_failure_in_read_only_folder(installation):
    """A player whose game cannot start (an unknown video driver) in an
    install folder that may not be written to: the reason reaches
    %APPDATA%\\Vellanto and a message box."""
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    instdir = prefix.unix(INSTDIR)
    folder = prefix.unix(prefix.appdata + "\\Vellanto")
    failing = {"SDL_VIDEODRIVER": "no-such-driver"}
    prefix.wait_idle()
    read_only = ReadOnlyFolder(instdir)
    try:
        # The fault: the game opened directly can write its reason nowhere.
        direct = subprocess.run(read_only.command(["wine", os.path.join(instdir, "vellanto.exe")]),
                                cwd=instdir, env=dict(prefix.env, **failing),
                                capture_output=True, timeout=EXIT_TIMEOUT,
                                stdin=subprocess.DEVNULL)
        assert direct.returncode == 1, ("the game opened directly in the read-only folder ended "
                                        "with status %d" % direct.returncode)
        assert sorted(os.listdir(instdir)) == INSTALLED, (
            "the game wrote %r into the read-only install folder"
            % sorted(set(os.listdir(instdir)) - set(INSTALLED)))
        # Wine's msgbox trace tells what the box says.
        game = ShortcutGame(prefix, shortcut, installation.logs, prefix.server, inside=read_only,
                            env=dict(failing, WINEDEBUG="-all,+msgbox"))
        installation.games.append(game)
        try:
            box = message_box(game)
            with open(os.path.join(folder, "stdout.txt"), "rb") as f:
                said = f.read()
            assert said == wine.NO_DRIVER_OUTPUT, (
                "%s\\Vellanto\\stdout.txt holds %r, expected "
                "%r" % (prefix.appdata, said, wine.NO_DRIVER_OUTPUT))
            texts = shown_texts(game.stderr_path)
            reason = wine.NO_DRIVER_OUTPUT.decode().strip()
            assert (len(texts) == 1 and reason in texts[0]
                    and prefix.appdata + "\\Vellanto" in texts[0]), (
                "the message box says %r, expected %r and where it is kept" % (texts, reason))
            dismiss(game, box)
            status = game.wait_exit(EXIT_TIMEOUT)
            assert status == 1, "the launcher ended with status %d after the box" % status
        finally:
            game.stop()
    finally:
        # No server of the namespace may serve the programs that come after.
        try:
            prefix.wait_idle()
        finally:
            read_only.close()
    assert sorted(os.listdir(folder)) == ["config.cfg", "stdout.txt"], (
        "%s holds %r after the failed start" % (folder, sorted(os.listdir(folder))))
    assert sorted(os.listdir(instdir)) == INSTALLED, (
        "the failed start wrote %r into the install folder"
        % sorted(set(os.listdir(instdir)) - set(INSTALLED)))
    log("ok: with the install folder read-only, the reason a game could not start is in "
        "%s\\Vellanto\\stdout.txt and in the launcher's message box" % prefix.appdata)


def uninstall(installation):
    prefix = installation.prefix
    entry = prefix.uninstall_entry() or {}
    command = entry.get("UninstallString", "").strip('"')
    done = prefix.wine(command, "/S")
    assert done.returncode == 0, "the silent uninstall ended with status %d" % done.returncode
    # The uninstaller runs on from a copy of itself in the temporary folder.
    prefix.wait_idle()
    for path in (INSTDIR, MENU):
        left = prefix.unix(path)
        assert not os.path.exists(left), (
            "the uninstall left %s (%r)"
            % (path, os.listdir(left) if os.path.isdir(left) else "a file"))
    assert prefix.uninstall_entry() is None, "the uninstall entry is still registered"
    settings = prefix.unix(prefix.appdata + "\\Vellanto\\config.cfg")
    assert os.path.isfile(settings), "the uninstall removed %s" % settings
    log("ok: the silent uninstall removed every installed file, the shortcuts and the "
        "entry, and left config.cfg")


def test_installer(installation):
    install(installation)
    launcher_refusals(installation)
    play_through_shortcut(installation)
    start_failure_in_read_only_folder(installation)
    uninstall(installation)
