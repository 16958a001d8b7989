"""What the release's programs tell Windows of themselves, read with icoutils'
wrestool: the installer's version resource, which Explorer and the UAC
prompt show, and that SDL.dll's names the SDL it was built from.
"""

import os
import re

from tests.windows import resources


def test_installer_version(release):
    found = resources.version_info(release.installer)
    assert found is not None, "the installer has no version resource"
    game = resources.version_info(os.path.join(release.unpacked, "vellanto.exe"))
    numbers = release.version + ".0"
    assert (found.file_version, found.product_version) == (numbers, numbers), (
        "the installer's fixed versions are %s and %s, expected %s"
        % (found.file_version, found.product_version, numbers))
    expected = {"ProductName": "Vellanto", "FileVersion": release.version,
                "ProductVersion": release.version,
                # Who made it, as the game says.
                "CompanyName": game.strings["CompanyName"],
                "LegalCopyright": game.strings["LegalCopyright"]}
    wrong = {name: (found.strings.get(name), value) for name, value in expected.items()
             if found.strings.get(name) != value}
    assert not wrong, "the installer's version strings, as found and as expected: %r" % wrong
    assert "install" in found.strings.get("FileDescription", "").lower(), (
        "the installer describes itself as %r" % found.strings.get("FileDescription"))


def sdl_version(release):
    """The version of the SDL the release was built on, as its header says:
    the prefix scripts/mingw-sdl installed it into is in the build's cache."""
    with open(os.path.join(release.folder, "CMakeCache.txt")) as f:
        prefix = re.search(r"^VELLANTO_MINGW_SDL:[A-Z]*=(.*)$", f.read(), re.M).group(1)
    with open(os.path.join(prefix, "include", "SDL", "SDL_version.h")) as f:
        header = f.read()
    return [re.search(r"#define\s+%s\s+(\d+)" % name, header).group(1)
            for name in ("SDL_MAJOR_VERSION", "SDL_MINOR_VERSION", "SDL_PATCHLEVEL")]


def test_sdl_version(release):
    numbers = sdl_version(release)
    found = resources.version_info(os.path.join(release.unpacked, "SDL.dll"))
    assert found is not None, "SDL.dll has no version resource"
    said = {"fixed file version": found.file_version.split(".")[:3],
            "fixed product version": found.product_version.split(".")[:3],
            "FileVersion": re.findall(r"\d+", found.strings.get("FileVersion", ""))[:3],
            "ProductVersion": re.findall(r"\d+", found.strings.get("ProductVersion", ""))[:3]}
    wrong = {name: value for name, value in said.items() if value != numbers}
    assert not wrong, "SDL.dll is built from SDL %s, but its %r" % (".".join(numbers), wrong)
