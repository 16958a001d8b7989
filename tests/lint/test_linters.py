"""The linters the project relies on, over every file of their kind that git
tracks, found when the case runs, so that a new file is linted without being
named anywhere: shellcheck on the shell scripts, pyflakes on the Python,
`node --check` on the JavaScript (the service worker's template filled in as
the build fills it), and clang-tidy on src/ and headless/ with the root
.clang-tidy. A case fails with the linter's own report. Suppressions live
beside what they suppress, each with its reason."""
import os
import re
import shutil
import subprocess
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SHELL_SHEBANG = re.compile(rb"^#!\s*(\S*/)?(env\s+)?(sh|bash|dash)(\s|$)")
PYTHON_SHEBANG = re.compile(rb"^#!\s*(\S*/)?(env\s+)?python3?(\s|$)")


def tracked(*patterns):
    """The files git tracks (those matching the patterns, when given), as
    paths from the source root, that are in the tree."""
    listing = subprocess.run(["git", "ls-files", "-z", "--", *patterns], cwd=REPO, check=True,
                             capture_output=True).stdout.decode()
    return [path for path in listing.split("\0")
            if path and os.path.isfile(os.path.join(REPO, path))]


def first_line(path):
    with open(os.path.join(REPO, path), "rb") as file:
        return file.readline()


def scripts_of(extension, shebang):
    """Tracked files that end in the extension or open with the shebang."""
    return [path for path in tracked()
            if path.endswith(extension) or shebang.match(first_line(path))]


def tool(*names):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    pytest.fail("%s is not installed (scripts/test installs it)" % names[0])


def run(command):
    """The command's status and everything it printed."""
    done = subprocess.run(command, cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return done.returncode, done.stdout


def test_shellcheck():
    scripts = scripts_of(".sh", SHELL_SHEBANG)
    assert "scripts/test" in scripts and "tests/shell/checks.sh" in scripts, scripts
    status, report = run([tool("shellcheck"), "--external-sources", *scripts])
    assert status == 0, "shellcheck on %d scripts:\n%s" % (len(scripts), report)


def test_shell_file_modes():
    """A script run by its shebang is executable; a file that is only sourced
    (no shebang) is not, so that nobody runs it by mistake in a shell of its
    own, where it would do nothing of use."""
    listing = subprocess.run(["git", "ls-files", "-s", "-z"], cwd=REPO, check=True,
                             capture_output=True).stdout.decode()
    modes = {entry.split("\t", 1)[1]: entry.split()[0] for entry in listing.split("\0") if entry}
    wrong = []
    for path in scripts_of(".sh", SHELL_SHEBANG):
        if path.endswith(".in"):
            continue  # a template: what is made from it gets its mode when installed
        run_by_shebang = first_line(path).startswith(b"#!")
        if run_by_shebang != (modes[path] == "100755"):
            wrong.append("%s: %s, but git has it as %s" % (
                path, "has a shebang" if run_by_shebang else "is sourced (no shebang)",
                modes[path]))
    assert not wrong, "\n".join(wrong)


def test_pyflakes():
    files = scripts_of(".py", PYTHON_SHEBANG)
    assert "conftest.py" in files, files
    status, report = run([sys.executable, "-m", "pyflakes", *files])
    assert status == 0, "pyflakes on %d files:\n%s" % (len(files), report)


def filled_service_worker(folder):
    """sw.js as cmake/web_site.cmake writes it from web/sw.js.in, into a site
    whose Emscripten files are stand-ins."""
    # The page is the shell with Emscripten's script line, which the site
    # script names by its digest.
    with open(os.path.join(REPO, "web", "index.html"), encoding="utf-8") as file:
        page = file.read().replace("{{{ SCRIPT }}}", '<script async src="index.js"></script>')
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as file:
        file.write(page)
    for name in ("index.js", "index.wasm"):
        with open(os.path.join(folder, name), "w") as file:
            file.write("stand-in\n")
    status, report = run([tool("cmake"), "-DSITE=%s" % folder,
                          "-DWEB=%s" % os.path.join(REPO, "web"),
                          "-DICONS=%s" % os.path.join(REPO, "packaging", "icons", "web"),
                          "-P", os.path.join(REPO, "cmake", "web_site.cmake")])
    assert status == 0, "cmake/web_site.cmake could not fill in the service worker:\n" + report
    return os.path.join(folder, "sw.js")


def test_javascript(tmp_path):
    node = tool("node", "nodejs")
    files = tracked("*.js")
    templates = tracked("*.js.in")
    assert templates == ["web/sw.js.in"], "a JavaScript template that no step fills in: %s" % (
        templates,)
    files.append(filled_service_worker(str(tmp_path)))
    failed = []
    for path in files:
        status, report = run([node, "--check", path])
        if status != 0:
            failed.append(report)
    assert not failed, "node --check:\n" + "\n".join(failed)


def test_clang_tidy(request):
    build = request.config.getoption("build_tree")
    database = os.path.join(build, "compile_commands.json")
    assert os.path.isfile(database), (
        "no %s: clang-tidy reads the build tree's compile commands" % database)
    sources = tracked("src/*.cpp", "headless/*.cpp")
    status, report = run([tool("clang-tidy", "clang-tidy-19", "clang-tidy-16", "clang-tidy-14"),
                          "-p", build, "--quiet", *sources])
    # Its count of warnings in system headers, which it does not show.
    report = "\n".join(line for line in report.splitlines()
                       if not re.fullmatch(r"\d+ warnings? generated\.", line))
    assert status == 0, "clang-tidy on %s:\n%s" % (" ".join(sources), report)
