#!/usr/bin/python3
"""The portable ZIP: what it holds, what its programs need, and an unpacked copy.

    zip_test.py ZIP VERSION ICON_DIR OUT_DIR

Checks the file list, that vellanto.exe is a 64-bit GUI program that needs
no DLL but Windows' own and SDL.dll, that it carries the game's icons and
version, and that the README uses Windows' line ends; then unpacks the ZIP
into OUT_DIR for the tests that run the game under Wine.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HOST = "x86_64-w64-mingw32"
FILES = ["COPYING-SDL.txt", "README-SDL.txt", "README.txt", "SDL.dll", "vellanto.exe"]
# What Windows itself provides: the C runtime every MinGW program uses, and
# the system's own DLLs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "shell32.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def pe_facts(path):
    """The subsystem, machine and imported DLLs, as objdump reads the exe."""
    text = subprocess.run([HOST + "-objdump", "-p", path], capture_output=True, text=True,
                          check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in text.splitlines()
            if line.strip().startswith("DLL Name:")}
    subsystem = [line.split()[1] for line in text.splitlines() if line.startswith("Subsystem")]
    return {"gui": subsystem == ["00000002"], "pe64": "pei-x86-64" in text, "dlls": dlls}


def resources(path):
    """(type, data) of every resource in the exe, read through windres."""
    with tempfile.TemporaryDirectory() as scratch:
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


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    archive, version, icon_dir, out = sys.argv[1:]
    top = "vellanto-%s-win64/" % version
    with zipfile.ZipFile(archive) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        if names != sorted(top + f for f in FILES):
            print("FAIL: the ZIP holds %r, expected %r under %s" % (names, FILES, top))
            return 1
        shutil.rmtree(out, ignore_errors=True)
        z.extractall(out)
    folder = os.path.join(out, top)

    exe = os.path.join(folder, "vellanto.exe")
    facts = pe_facts(exe)
    check(facts["pe64"] and facts["gui"], "vellanto.exe is not a 64-bit GUI program: %r" % facts)
    check(facts["dlls"] - SYSTEM_DLLS == {"sdl.dll"},
          "vellanto.exe needs %r besides Windows' own" % sorted(facts["dlls"] - SYSTEM_DLLS))
    found = resources(exe)
    icons = sorted(data for kind, data in found if kind == RT_ICON)
    expected = sorted(open(os.path.join(icon_dir, name), "rb").read()
                      for name in os.listdir(icon_dir) if name.endswith(".png"))
    check(icons == expected, "the exe's icons are not the images of %s" % icon_dir)
    check(any(kind == RT_GROUP_ICON for kind, _ in found), "the exe has no icon group")
    versions = [data for kind, data in found if kind == RT_VERSION]
    check(len(versions) == 1 and version.encode("utf-16-le") in versions[0],
          "the exe's version resource does not say %s" % version)

    with open(os.path.join(folder, "README.txt"), "rb") as f:
        readme = f.read()
    check(readme.count(b"\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n"),
          "README.txt does not end every line with CR LF")
    check(readme.startswith(("Vellanto %s\r\n" % version).encode()),
          "README.txt does not start with the name and version")
    with open(os.path.join(folder, "COPYING-SDL.txt"), "rb") as f:
        check(b"GNU LESSER GENERAL PUBLIC LICENSE" in f.read(2000),
              "COPYING-SDL.txt is not the LGPL")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok: %s holds %s, unpacked into %s" % (os.path.basename(archive), ", ".join(FILES),
                                                folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
