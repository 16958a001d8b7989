"""The NSIS installer in a Wine prefix: each case installs it silently (/S)
into a fresh prefix (a clone of the run's) and checks one thing of the
installed game, so that each failure shows on its own.

The install must put the game's files in Program Files\\Vellanto, equal to
the unpacked ZIP's (the --portable folder), a Start-menu shortcut for all
users and an uninstaller registered with Windows, the registration carrying
what Apps & features reads; the game and the launcher must carry their
application manifests. The game started with the shortcut's command line
and working folder must create %APPDATA%\\Vellanto\\config.cfg; when the
launcher cannot find, make or write that folder it must say why in a message
box and not start the game; with the install folder read-only, as Program
Files is to a standard user, a game that cannot start must leave its reason
in %APPDATA%\\Vellanto and the launcher must show it in a message box. A
silent uninstall must remove every installed file, the shortcuts and the
registration, and leave that config.cfg; while the game runs it must remove
nothing and end with a status that says so.

The cases that make a folder read-only need root (see ReadOnlyFolder), and
are skipped, saying so, without it.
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
from playkit.wait import EXIT_TIMEOUT, START_TIMEOUT, wait_until
from playkit.xsession import XGame, XServer, game_environment
from tests.windows import resources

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
        """The values of a registry key, by name, each as its type and its
        data as reg prints them ("REG_DWORD", "0x1"), or None."""
        done = self.wine("reg", "query", key, *options)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode(errors="replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2])
        return values

    def run_command_line(self, line, name="command"):
        """Runs a Windows command line as it is written, as Windows runs an
        uninstall entry's command: through a batch file, since wine quotes
        each argument it is given again. Returns the program's status, as
        the batch prints it (wine's status, the batch's, keeps only its low
        8 bits), and what
        was said on standard error."""
        batch = "C:\\%s.cmd" % name
        with open(self.unix(batch), "w", newline="\r\n") as f:
            f.write("@echo off\n%s\necho status %%ERRORLEVEL%%\n" % line)
        done = self.wine("cmd", "/c", batch)
        said = done.stderr.decode(errors="replace")
        printed = done.stdout.decode(errors="replace").split()
        if len(printed) < 2 or printed[-2] != "status":
            raise AssertionError("the batch running %r ended with status %d, printing %r: %r"
                                 % (line, done.returncode, printed, said))
        return int(printed[-1]), said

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

    @staticmethod
    def refusal():
        """Why no folder can be bound so here, or None: a mount namespace
        of its own is root's alone to make."""
        try:
            done = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
        except OSError as e:
            return str(e)
        return None if done.returncode == 0 else (done.stderr.strip()
                                                  or "unshare ended with status %d"
                                                  % done.returncode)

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


@pytest.fixture
def installed(installation):
    """The installation, silently installed."""
    done = installation.prefix.wine(installation.installer, "/S")
    assert done.returncode == 0, ("the silent install ended with status %d: %r"
                                  % (done.returncode, done.stdout + done.stderr))
    return installation


# What binding a folder read-only needs, tested once: the cases that need it
# are skipped without it.
NO_READ_ONLY_FOLDER = ReadOnlyFolder.refusal()
needs_read_only_folder = pytest.mark.skipif(
    NO_READ_ONLY_FOLDER is not None,
    reason="needs root: a folder is bound read-only in a mount namespace of its own, "
    "which only root may make (%s)" % NO_READ_ONLY_FOLDER)


def installed_files(prefix):
    instdir = prefix.unix(INSTDIR)
    return sorted(os.listdir(instdir)) if os.path.isdir(instdir) else None


def menu_links(prefix):
    menu = prefix.unix(MENU)
    return sorted(os.listdir(menu)) if os.path.isdir(menu) else None


def test_installed_files(installed):
    prefix = installed.prefix
    files = installed_files(prefix)
    assert files == INSTALLED, "%s holds %r, expected %r" % (INSTDIR, files, INSTALLED)
    instdir = prefix.unix(INSTDIR)
    for name in sorted(set(files) & set(os.listdir(installed.portable))):
        same = filecmp.cmp(os.path.join(instdir, name), os.path.join(installed.portable, name),
                           shallow=False)
        assert same, "the installed %s differs from the ZIP's" % name


def test_shortcuts(installed):
    prefix = installed.prefix
    links = menu_links(prefix)
    assert links == ["Uninstall.lnk", "Vellanto.lnk"], (
        "the all-users Start menu folder holds %r" % (links,))
    user_menu = prefix.unix(prefix.user_menu)
    assert not os.path.exists(os.path.join(user_menu, "Vellanto")), (
        "the install put a shortcut in the user's own Start menu")
    for desktop in prefix.desktops:
        assert not os.path.exists(os.path.join(prefix.unix(desktop), "Vellanto.lnk")), (
            "a silent install made a desktop shortcut in %s" % desktop)


def test_uninstall_entry(installed):
    """What Apps & features and a silent uninstall's caller read."""
    prefix = installed.prefix
    entry = prefix.uninstall_entry()
    assert entry is not None, "no uninstall entry under %s" % UNINSTALL_KEY
    instdir = prefix.unix(INSTDIR)
    size = sum(os.path.getsize(os.path.join(instdir, name)) for name in os.listdir(instdir))
    expected = {
        "DisplayName": ("REG_SZ", "Vellanto"),
        "DisplayVersion": ("REG_SZ", installed.version),
        "DisplayIcon": ("REG_SZ", INSTDIR + "\\vellanto.exe"),
        "InstallLocation": ("REG_SZ", INSTDIR),
        "UninstallString": ("REG_SZ", '"%s\\Uninstall.exe"' % INSTDIR),
        "QuietUninstallString": ("REG_SZ", '"%s\\Uninstall.exe" /S' % INSTDIR),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
        # In KiB, of every installed file, the uninstaller's too.
        "EstimatedSize": ("REG_DWORD", "0x%x" % (size // 1024)),
    }
    wrong = {name: (entry.get(name), value) for name, value in expected.items()
             if entry.get(name) != value}
    assert not wrong, "the uninstall entry's values, as found and as expected: %r" % wrong


# What each program declares to Windows: the versions it was written for
# (10 and 11, 8.1, 8, 7), that it runs with its user's rights, and its DPI
# awareness in the forms older and newer Windows read.
SUPPORTED_OS = {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}
ASM_V1, ASM_V3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


@pytest.mark.parametrize("program, dpi_aware, dpi_awareness", [
    # Scaled by Windows: the fixed window keeps its size on the screen.
    ("vellanto.exe", "false", "unaware"),
    # Its message box laid out for each screen.
    ("vellanto-launcher.exe", "true/pm", "PerMonitorV2, PerMonitor"),
], ids=["game", "launcher"])
def test_manifest(installed, program, dpi_aware, dpi_awareness):
    path = os.path.join(installed.prefix.unix(INSTDIR), program)
    found = resources.manifest(path)
    assert found is not None, "%s carries no application manifest" % program
    assert found.tag == "{%s}assembly" % ASM_V1, "%s's manifest is a %s" % (program, found.tag)
    levels = [(e.get("level"), e.get("uiAccess")) for e in found.iter(
        "{%s}requestedExecutionLevel" % ASM_V3)]
    assert levels == [("asInvoker", "false")], (
        "%s asks for the execution levels %r" % (program, levels))
    supported = {e.get("Id") for e in found.iter("{%s}supportedOS" % COMPATIBILITY)}
    assert supported == SUPPORTED_OS, "%s declares the Windows versions %r" % (program, supported)
    declared = ([e.text for e in found.iter("{%s}dpiAware" % SETTINGS_2005)],
                [e.text for e in found.iter("{%s}dpiAwareness" % SETTINGS_2016)])
    assert declared == ([dpi_aware], [dpi_awareness]), (
        "%s declares the DPI awareness %r" % (program, declared))


def start_from_shortcut(installation):
    """The game, started as the Start menu's shortcut starts it, with its window open."""
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    game = ShortcutGame(prefix, shortcut, installation.logs, prefix.server)
    installation.games.append(game)
    game.wait_for_window()
    return game


def quit_game(installation, game):
    game.tap("Escape")
    status = game.wait_exit(EXIT_TIMEOUT)
    assert status == 0, "Escape ended the game (through the launcher) with status %d" % status
    # Wine's desktop process, which the game's first window starts, holds a
    # copy of the game's standard error: the removed file goes with it.
    installation.prefix.wait_idle()


def test_play_through_shortcut(installed):
    installation = installed
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    assert shortcut["target"] == INSTDIR + "\\vellanto-launcher.exe", (
        "the shortcut runs %r" % shortcut["target"])
    assert (shortcut["icon"], shortcut["icon_index"]) == (INSTDIR + "\\vellanto.exe", 0), (
        "the shortcut's icon is %r, %d" % (shortcut["icon"], shortcut["icon_index"]))
    folder = prefix.unix(prefix.appdata + "\\Vellanto")
    assert not os.path.exists(folder), "%s exists before the game ever ran" % folder
    game = start_from_shortcut(installation)
    settings = os.path.join(folder, "config.cfg")
    assert os.path.isfile(settings) and os.path.getsize(settings) == 0, (
        "the game started from the shortcut made no empty %s" % settings)
    # The game's standard output and error, while it runs.
    expected = ["config.cfg", "stderr.txt", "stdout.txt"]
    assert sorted(os.listdir(folder)) == expected, (
        "%s holds %r while the game runs, expected %r"
        % (folder, sorted(os.listdir(folder)), expected))
    quit_game(installation, game)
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
    before = prefix.registry_values(SHELL_FOLDERS_KEY)["AppData"][1]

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
    pytest.param("AppData pointing nowhere", appdata_pointing_nowhere,
                 "cannot find or make the folder %APPDATA%: ", id="appdata_pointing_nowhere"),
    pytest.param("a file named Vellanto in its place", file_in_the_folders_place,
                 "cannot use {folder} for config.cfg: ", id="file_in_the_folders_place"),
    pytest.param("the Roaming folder read-only", read_only_roaming_folder,
                 "cannot make {folder}: ", id="read_only_roaming_folder",
                 marks=needs_read_only_folder),
    pytest.param("the folder there but read-only", folder_that_cannot_be_written,
                 "cannot write to {folder}: ", id="folder_that_cannot_be_written",
                 marks=needs_read_only_folder),
]


@pytest.mark.parametrize("what, make, start", LAUNCHER_REFUSALS)
def test_launcher_refusal(installed, what, make, start):
    """When the launcher cannot use the folder, the player clicking the
    shortcut is shown why in the box a failed start shows, standard error
    says the same, the status is 1, and the game never starts."""
    installation = installed
    prefix = installation.prefix
    shortcut = read_shortcut(os.path.join(prefix.unix(MENU), "Vellanto.lnk"))
    folder = prefix.appdata + "\\Vellanto"
    reason = start.format(folder=folder)
    logs = installation.logs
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


@needs_read_only_folder
def test_start_failure_in_read_only_folder(installed):
    """A player who has played once, and whose game then cannot start (an
    unknown video driver) in an install folder that may not be written to:
    the reason reaches %APPDATA%\\Vellanto and a message box."""
    installation = installed
    prefix = installation.prefix
    quit_game(installation, start_from_shortcut(installation))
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


def uninstalled(prefix):
    """Fails unless the files, the shortcuts and the registration are gone,
    and the player's config.cfg stays."""
    for path in (INSTDIR, MENU):
        left = prefix.unix(path)
        assert not os.path.exists(left), (
            "the uninstall left %s (%r)"
            % (path, os.listdir(left) if os.path.isdir(left) else "a file"))
    assert prefix.uninstall_entry() is None, "the uninstall entry is still registered"
    settings = prefix.unix(prefix.appdata + "\\Vellanto\\config.cfg")
    assert os.path.isfile(settings), "the uninstall removed %s" % settings


def test_uninstall(installed):
    """The entry's command with /S, as the README gives it, once the player
    has played."""
    prefix = installed.prefix
    quit_game(installed, start_from_shortcut(installed))
    command = prefix.uninstall_entry()["UninstallString"][1]
    status, said = prefix.run_command_line(command + " /S")
    assert status == 0, "the silent uninstall ended with status %d: %r" % (status, said)
    # The uninstaller runs on from a copy of itself in the temporary folder.
    prefix.wait_idle()
    uninstalled(prefix)


def test_uninstall_in_place(installed):
    """Run in place (_?=), the uninstaller is the program its caller waits
    for, and cannot remove its own file: everything else goes at once, and
    the status is not plain success but Windows Installer's 3010, "a
    restart completes it" (the file is left to the restart; how Wine keeps
    such a wish differs from Windows, and is not checked)."""
    prefix = installed.prefix
    status, said = prefix.run_command_line('"%s\\Uninstall.exe" /S _?=%s' % (INSTDIR, INSTDIR))
    assert status == 3010, "the uninstall in place ended with status %d: %r" % (status, said)
    assert installed_files(prefix) == ["Uninstall.exe"], (
        "the uninstall in place left %r" % installed_files(prefix))
    assert menu_links(prefix) is None, "the uninstall in place left the shortcuts"
    assert prefix.uninstall_entry() is None, "the uninstall entry is still registered"


def test_uninstall_while_running(installed):
    """While the game runs, a silent uninstall removes nothing and ends with
    a status that is not 0, saying why; once the game is closed, the entry's
    silent command removes it all."""
    prefix = installed.prefix
    game = start_from_shortcut(installed)
    entry = prefix.uninstall_entry()
    # Run in place, so that the status is the uninstaller's own and not that
    # of the copy NSIS makes of it in the temporary folder.
    status, said = prefix.run_command_line('"%s\\Uninstall.exe" /S _?=%s' % (INSTDIR, INSTDIR))
    assert status == 2, "the uninstall beside the running game ended with status %d" % status
    assert "Vellanto is running" in said and "nothing was removed" in said, (
        "the uninstall said %r, not why it stopped" % said)
    assert installed_files(prefix) == INSTALLED, (
        "the uninstall beside the running game left %r" % installed_files(prefix))
    assert menu_links(prefix) == ["Uninstall.lnk", "Vellanto.lnk"], (
        "the uninstall beside the running game left the shortcuts %r" % menu_links(prefix))
    assert prefix.uninstall_entry() == entry, "the uninstall changed the entry"
    quit_game(installed, game)
    status, said = prefix.run_command_line(entry["QuietUninstallString"][1])
    assert status == 0, "the silent uninstall ended with status %d: %r" % (status, said)
    prefix.wait_idle()
    uninstalled(prefix)


UNINSTALLER_TITLE = "Vellanto Uninstall"


def uninstaller_windows(game):
    """The viewable top-level windows of the uninstaller (its pages and its
    message boxes share the one title, which NSIS ends with a space), read
    through the game's X server."""
    return [window for window, name, net in game._titled_windows()
            if UNINSTALLER_TITLE in (name.strip(), net.strip())]


def test_uninstall_asks_to_close_the_game(installed):
    """Run by the player while the game runs, the uninstaller asks the
    player to close the game, leaving everything in place while it asks;
    Retry, once the game is closed, removes it all."""
    prefix = installed.prefix
    instdir = prefix.unix(INSTDIR)
    game = start_from_shortcut(installed)
    trace = os.path.join(installed.logs, "uninstaller.stderr")
    # As Apps & features starts it: the entry's command, without /S.
    command = prefix.uninstall_entry()["UninstallString"][1].strip('"')
    with open(trace, "wb") as err:
        uninstaller = subprocess.Popen(["wine", command], env=dict(prefix.env,
                                                                    WINEDEBUG="-all,+msgbox"),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=err, preexec_fn=die_with_parent)
    try:
        # The confirmation page: Return is its Uninstall button.
        page, = wait_until(lambda: uninstaller_windows(game) or None, START_TIMEOUT,
                           "the uninstaller's window")
        dismiss(game, page)
        wait_until(lambda: [t for t in shown_texts(trace) if "Vellanto is running" in t] or None,
                   START_TIMEOUT, "the box that asks to close the game")
        box, = wait_until(lambda: [w for w in uninstaller_windows(game) if w != page] or None,
                          START_TIMEOUT, "the uninstaller's message box")
        assert installed_files(prefix) == INSTALLED, (
            "while it asked to close the game, the uninstaller left %r" % installed_files(prefix))
        assert prefix.uninstall_entry() is not None, (
            "while it asked to close the game, the uninstaller removed the entry")
        # Closed by its window's close button: the uninstaller's windows lie
        # over the game's, and the box has the keyboard.
        game.close_button()
        status = game.wait_exit(EXIT_TIMEOUT)
        assert status == 0, "closing the window ended the game with status %d" % status
        wait_until(lambda: not wine.processes_running(os.path.join(instdir, "vellanto.exe")),
                   EXIT_TIMEOUT, "the game's process to end")
        # Retry, the box's first button.
        dismiss(game, box)
        wait_until(lambda: not os.path.exists(instdir), START_TIMEOUT,
                   lambda: "%s to go (left: %r)" % (INSTDIR, installed_files(prefix)))
        wait_until(lambda: prefix.uninstall_entry() is None and menu_links(prefix) is None,
                   START_TIMEOUT, "the uninstaller to remove the entry and the shortcuts")
        # The last page: Return is its Close button, which takes Return
        # only once the page has shown that the uninstall completed.
        def closed():
            if not uninstaller_windows(game):
                return True
            dismiss(game, page)
            return None
        wait_until(closed, START_TIMEOUT, "the uninstaller's last page to close", interval=0.5)
        prefix.wait_idle()
    finally:
        if uninstaller.poll() is None:
            uninstaller.kill()
        uninstaller.wait()
    texts = [t for t in shown_texts(trace) if "Vellanto is running" in t]
    assert len(texts) == 1, "the uninstaller asked %d times to close the game: %r" % (
        len(texts), texts)
    uninstalled(prefix)
