"""The portable ZIP: what it holds, what its programs need, and an unpacked copy.

Checks the file list, that vellanto.exe is a 64-bit GUI program that needs
no DLL but Windows' own and SDL.dll, that it carries the game's icons and
version, and that the README uses Windows' line ends; then unpacks the ZIP
into the --portable folder for the tests that run the game under Wine.
"""

import os
import shutil
import struct
import subprocess
import zipfile

from playkit.steps import log

HOST = "x86_64-w64-mingw32"
FILES = ["COPYING-SDL.txt", "README-SDL.txt", "README.txt", "SDL.dll", "vellanto.exe"]
# What Windows itself provides: the C runtime every MinGW program uses, and
# the system's own DLLs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "shell32.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def pe_facts(path):
    """The subsystem, machine and imported DLLs, as objdump reads the exe."""
    text = subprocess.run([HOST + "-objdump", "-p", path], capture_output=True, text=True,
                          check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in text.splitlines()
            if line.strip().startswith("DLL Name:")}
    subsystem = [line.split()[1] for line in text.splitlines() if line.startswith("Subsystem")]
    return {"gui": subsystem == ["00000002"], "pe64": "pei-x86-64" in text, "dlls": dlls}


def resources(path, scratch):
    """(type, data) of every resource in the exe, read through windres into
    the scratch folder."""
    res = os.path.join(scratch, "out.res")
    subprocess.run([HOST + "-windres", "-i", path, "-O", "res", "-o", res], check=True)
    with open(res, "rb") as f:
        data = f.read()
    found, at = [], 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind = struct.unpack_from("<HH", data, at + 8)
        # A numbered type is 0xffff and its number; names are not used here.
        found.append((kind[1] if kind[0] == 0xffff else None,
                      data[at + header:at + header + size]))
        at = (at + header + size + 3) & ~3
    return found


def test_zip(release, scratch):
    version = release.version
    top = "vellanto-%s-win64/" % version
    with zipfile.ZipFile(release.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        assert names == sorted(top + f for f in FILES), (
            "the ZIP holds %r, expected %r under %s" % (names, FILES, top))
        shutil.rmtree(release.portable, ignore_errors=True)
        z.extractall(release.portable)
    folder = os.path.join(release.portable, top)

    exe = os.path.join(folder, "vellanto.exe")
    facts = pe_facts(exe)
    assert facts["pe64"] and facts["gui"], "vellanto.exe is not a 64-bit GUI program: %r" % facts
    assert facts["dlls"] - SYSTEM_DLLS == {"sdl.dll"}, (
        "vellanto.exe needs %r besides Windows' own" % sorted(facts["dlls"] - SYSTEM_DLLS))
    found = resources(exe, scratch.root)
    icons = sorted(data for kind, data in found if kind == RT_ICON)
    expected = []
    for name in sorted(os.listdir(release.icons)):
        if name.endswith(".png"):
            with open(os.path.join(release.icons, name), "rb") as f:
                expected.append(f.read())
    assert icons == sorted(expected), "the exe's icons are not the images of %s" % release.icons
    assert any(kind == RT_GROUP_ICON for kind, _ in found), "the exe has no icon group"
    versions = [data for kind, data in found if kind == RT_VERSION]
    assert len(versions) == 1 and version.encode("utf-16-le") in versions[0], (
        "the exe's version resource does not say %s" % version)

    with open(os.path.join(folder, "README.txt"), "rb") as f:
        readme = f.read()
    assert readme.count(b"\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n"), (
        "README.txt does not end every line with CR LF")
    assert readme.startswith(("Vellanto %s\r\n" % version).encode()), (
        "README.txt does not start with the name and version")
    with open(os.path.join(folder, "COPYING-SDL.txt"), "rb") as f:
        assert b"GNU LESSER GENERAL PUBLIC LICENSE" in f.read(2000), (
            "COPYING-SDL.txt is not the LGPL")
    log("ok: %s holds %s, unpacked into %s" % (os.path.basename(release.zip), ", ".join(FILES),
                                              folder))
