"""What the documents cite, held against what the tree has.

A document cites names in `code spans` and in ```sh blocks: test names
(`e2e.sdl.*`, `PlayfieldTest.*`, a case's tail such as `settings.fifo`),
labels ("label `web`", `ctest -L web`), pytest markers ("marked
`chromium_only`", `pytest -m startup`), files and folders of the source tree
(`tests/court.h`, `src/objects.{h,cpp}`, `test_*.py`), scripts run in a
command, options (`--wine`, `-DVELLANTO_SANITIZE=ON`) and CMake entries
(`VELLANTO_SOAK_FRAMES`). Names, never counts: a document may say how many
of something there are without being checked.

What the tree has is a Tree: the test names and labels of a build tree, as
ctest lists them (with the pytest cases it collects), and those that only
another build has (the sanitizer build's fuzz tests) from the CMake files;
the markers of pytest.ini; the tracked files; the options that pytest (with
the project's conftest.py), cmake and ctest take and those the project's
programs and scripts spell out; the CMake cache and the names in the CMake
files.
"""
import configparser
import fnmatch
import os
import re
import shlex
import subprocess
from dataclasses import dataclass, field

# Paths a document may name that no tracked file holds: what a build or a
# release writes, and where.
BUILT_PREFIXES = ("build/", "dist/")
# Files of the web page and the releases that the build writes, named in
# the player's guide by the names a player sees.
BUILT_FILES = {"index.js", "index.wasm", "icon-192.png", "icon-512.png", "SHA256SUMS",
               "compile_commands.json", "README.txt", "stdout.txt", "config.cfg", "log.txt"}
# What a file's name ends with when a code span names a file.
FILE_ENDINGS = (".py", ".sh", ".cpp", ".h", ".cmake", ".md", ".in", ".js", ".css", ".json",
                ".ini", ".patch", ".png", ".trace", ".html", ".webmanifest", ".rc")


@dataclass
class Tree:
    tests: set = field(default_factory=set)
    labels: set = field(default_factory=set)
    markers: set = field(default_factory=set)
    files: set = field(default_factory=set)
    options: set = field(default_factory=set)
    cmake_names: set = field(default_factory=set)
    # The source root, where a cited pytest node id's file is read.
    root: str = ""

    def __post_init__(self):
        folders = set()
        for path in self.files:
            parts = path.split("/")[:-1]
            for end in range(1, len(parts) + 1):
                folders.add("/".join(parts[:end]))
        self.folders = folders
        self.top_level = {path.split("/")[0] for path in self.files}
        self.basenames = {os.path.basename(path) for path in self.files}
        # A template's output is named for it.
        self.basenames |= {name[:-3] for name in self.basenames if name.endswith(".in")}
        self.case_words = {part for name in self.tests for part in re.split(r"[./]", name)}


@dataclass(frozen=True)
class Missing:
    document: str
    line: int
    kind: str
    name: str

    def __str__(self):
        return "%s:%d: %s `%s` is not in the tree" % (self.document, self.line, self.kind,
                                                      self.name)


def _pattern(name):
    """A cited test name as a regular expression: * and NAME stand for any
    part, ... for any rest."""
    return "".join(".+" if piece in ("*", "...", "NAME", "CASE") else re.escape(piece)
                   for piece in re.split(r"(\*|\.\.\.|NAME|CASE)", name))


def _is_test(tree, name):
    """Whether a test has the name, or ends with it as its tail: `settings.fifo`
    for e2e.sdl.settings.fifo, `.accented` after a whole name."""
    whole = re.compile(_pattern(name))
    tail = re.compile(r"[./]" + _pattern(name.lstrip(".")) + "$")
    return any(whole.fullmatch(test) or tail.search(test) for test in tree.tests)


def _expand_braces(path):
    match = re.search(r"\{([^{}]*)\}", path)
    if not match:
        return [path]
    return [expanded for choice in match.group(1).split(",")
            for expanded in _expand_braces(path[:match.start()] + choice + path[match.end():])]


def _is_path(tree, path, folder):
    """Whether a relative path (from the source root, or from the document's
    own folder) names a tracked file or folder, a glob at least one."""
    if path.startswith("./"):
        path = path[2:]
    if path.startswith(BUILT_PREFIXES) or path in ("build", "dist"):
        return True
    for one in _expand_braces(path):
        one = one.rstrip("/")
        candidates = [one] + ([os.path.normpath(os.path.join(folder, one))] if folder else [])
        for candidate in candidates:
            if "/" not in candidate and "*" not in candidate:
                if candidate in tree.basenames or candidate in BUILT_FILES:
                    break
            if "*" in candidate:
                if any(fnmatch.fnmatch(f, candidate) for f in tree.files) or any(
                        fnmatch.fnmatch(b, candidate) for b in tree.basenames):
                    break
            elif candidate in tree.files or candidate in tree.folders:
                break
        else:
            return False
    return True


def _is_module(tree, name):
    return (name.replace(".", "/") + ".py" in tree.files
            or name.replace(".", "/") + "/__init__.py" in tree.files)


def _node_id_missing(tree, node_id, folder):
    """(kind, name) of what a pytest node id (FILE::FUNCTION[ROW]) names that
    the tree lacks: the file, or the function in it; None when both are
    there."""
    path, _, function = node_id.partition("::")
    if not _is_path(tree, path, folder):
        return "path", path
    if not function:
        return None
    name = re.sub(r"\[.*\]$", "", function)
    with open(os.path.join(tree.root, path), encoding="utf-8") as file:
        if not re.search(r"^def %s\(" % re.escape(name), file.read(), re.M):
            return "test name", node_id
    return None


def _skipped(token):
    """Spans that are not names of the tree: system paths, environment
    settings, C++ and Python expressions, markup, web addresses, prefixes and
    file types."""
    return (token.startswith(("/", "~", "%", "$", "<", "http")) or "\\" in token
            or "=" in token or "(" in token or "::" in token and "/" not in token
            or token.endswith("_") or re.fullmatch(r"\.\w+", token) is not None)


def check_span(tree, token, folder=""):
    """The kind of name a one-word code span is and whether the tree has it:
    (kind, found), or None for a span that names nothing checked."""
    if _skipped(token):
        return None
    if token.startswith("--"):
        return "option", token.split("=")[0] in tree.options
    if "::" in token:
        missing = _node_id_missing(tree, token, folder)
        return (missing[0], False) if missing else ("test name", True)
    if re.fullmatch(r"VELLANTO_[A-Z0-9_]*[A-Z0-9]", token) or token == "BUILD_TESTING":
        return "CMake entry", token in tree.cmake_names
    first = re.split(r"[./]", token.lstrip("."))[0]
    # A test may be named like a file (`paths.trace`): a name the tree's
    # tests have is one of them, whatever it ends with.
    if first in tree.case_words and _is_test(tree, token):
        return "test name", True
    if re.search(r"[./]", token) and first in tree.case_words and not token.endswith(
            FILE_ENDINGS):
        return "test name", (_is_test(tree, token) or _is_module(tree, token)
                             or "/" in token and _is_path(tree, token, folder))
    if "/" in token:
        if token.startswith(("./", "../")) or token.split("/")[0] in tree.top_level:
            return "path", _is_path(tree, token, folder)
        return None
    if token.endswith(FILE_ENDINGS):
        return "path", _is_path(tree, token, folder)
    return None


SEPARATORS = ("&&", "||", "|", ";")


def check_command(tree, command, folder=""):
    """(kind, name) of each name a command line cites that the tree lacks:
    the script it runs, the options it gives, and the labels, markers, test
    names and source paths it names."""
    try:
        words = shlex.split(command, comments=True)
    except ValueError:
        return []
    missing = []
    program, after_pytest = None, False
    for at, word in enumerate(words):
        before = words[at - 1] if at else ""
        if word in SEPARATORS:
            program, after_pytest = None, False
            continue
        if program is None:
            if word in ("sudo", "env", "exec") or re.fullmatch(r"[A-Za-z_]+=.*", word):
                continue
            program = os.path.basename(word)
            if "/" in word and not word.startswith(("/", "$", "~")) and not _is_path(
                    tree, word, folder):
                missing.append(("script", word))
            continue
        if word == "pytest":
            after_pytest = True
        if word.startswith("--"):
            name = word.split("=")[0]
            if name not in tree.options:
                missing.append(("option", name))
        elif word.startswith("-D") and len(word) > 2:
            name = word[2:].split("=")[0]
            if not name.startswith("CMAKE_") and name not in tree.cmake_names:
                missing.append(("CMake entry", name))
        elif before == "-L" and program == "ctest":
            if word not in tree.labels:
                missing.append(("label", word))
        elif before == "-m" and after_pytest and word != "pytest":
            if word not in tree.markers:
                missing.append(("marker", word))
        elif before in ("-R", "-E") and program == "ctest":
            if not any(re.search(word, test) for test in tree.tests):
                missing.append(("test name", word))
        elif "/" in word and word.split("/")[0] in tree.top_level and "$" not in word:
            one = _node_id_missing(tree, word, folder)
            if one:
                missing.append(one)
    return missing


def _lead_ins(line, span_start):
    """The words just before a code span, lower case."""
    return line[max(0, span_start - 24):span_start].lower()


def check_document(tree, name, text, folder=""):
    """Every name the document cites that the tree lacks, as Missing. folder
    is the document's own, from the source root."""
    missing = []
    fence, command, command_line = None, "", 0
    first_column = None
    for number, line in enumerate(text.splitlines(), 1):
        opening = re.match(r"\s*```(\w*)", line)
        if opening:
            fence = opening.group(1) if fence is None else None
            continue
        if fence is not None:
            # The shell's commands, a line ending in a backslash going on.
            if fence == "sh":
                command_line = command_line or number
                command += line.rstrip("\\") + " "
                if not line.endswith("\\"):
                    missing += [Missing(name, command_line, kind, cited)
                                for kind, cited in check_command(tree, command, folder)]
                    command, command_line = "", 0
            continue
        # A table's first column, named by its heading.
        if line.startswith("|"):
            if first_column is None:
                first_column = line.strip("|").split("|")[0].strip().lower()
        else:
            first_column = None
        for span in re.finditer(r"`([^`\n]+)`", line):
            token = span.group(1)
            if _skipped(token):
                continue
            lead = line[max(0, span.start() - 40):span.start()].lower()
            in_first_cell = line.startswith("|") and span.start() < line.find("|", 1)
            if re.search(r"\blabels? (`[^`]*`(, | and | or ))*$", lead) or (
                    first_column == "label" and in_first_cell):
                found = ("label", token in tree.labels)
            elif re.fullmatch(r"\w+", token) and (
                    re.search(r"\bmarked (`[^`]*`(, | and | or ))*$", lead)
                    or re.match(r" markers?\b", line[span.end():])):
                found = ("marker", token in tree.markers)
            elif " " in token.strip():
                missing += [Missing(name, number, kind, cited)
                            for kind, cited in check_command(tree, token, folder)]
                continue
            else:
                found = check_span(tree, token, folder)
            if found and not found[1]:
                missing.append(Missing(name, number, found[0], token))
    return missing


def _run(command, cwd):
    return subprocess.run(command, cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def tree_of(source, build, pytest_command):
    """The Tree of the source root and of the build tree built from it."""
    files = set(_run(["git", "ls-files"], source).split())
    files = {f for f in files if os.path.exists(os.path.join(source, f))}
    cmake_text = "\n".join(open(os.path.join(source, f), encoding="utf-8").read()
                           for f in files if f.endswith(("CMakeLists.txt", ".cmake")))

    listing = _run(["ctest", "-N"], build)
    tests = set(re.findall(r"^\s*Test\s+#\d+: (.+)$", listing, re.M))
    tests |= set(re.findall(r"add_test\(NAME ([\w.]+)", cmake_text))

    labels = set(re.findall(r"^  (\S+)$", _run(["ctest", "--print-labels"], build), re.M))
    # Those of tests that only another build has (the fuzz tests), each as
    # its set_tests_properties gives it: a word, or a quoted list.
    for quoted, word in re.findall(r"\bLABELS\s+(?:\"([\w;]+)\"|(\w+))", cmake_text):
        labels |= set((quoted or word).split(";"))

    ini = configparser.ConfigParser()
    ini.read(os.path.join(source, "pytest.ini"))
    markers = {re.split(r"[(:]", line.strip())[0]
               for line in ini["pytest"]["markers"].splitlines() if line.strip()}

    options = set()
    helps = [pytest_command + ["--help"], ["cmake", "--help"], ["ctest", "--help"]]
    # GoogleTest's own options, as its programs list them.
    unit_tests = os.path.join(build, "tests", "vellanto_tests")
    if os.path.exists(unit_tests):
        helps.append([unit_tests, "--help"])
    for command in helps:
        options |= set(re.findall(r"(?<![\w-])--[A-Za-z][\w-]*", _run(command, source)))
    for path in files:
        if path.endswith(".md") or path.endswith(".png"):
            continue
        try:
            with open(os.path.join(source, path), encoding="utf-8") as f:
                options |= set(re.findall(r"(?<![\w-])--[A-Za-z][\w-]*", f.read()))
        except UnicodeDecodeError:
            continue

    cmake_names = set(re.findall(r"\b[A-Z][A-Z0-9_]+\b", cmake_text))
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            cmake_names |= set(re.findall(r"^([A-Za-z_][\w-]*):", f.read(), re.M))
    # Header guards and other names of the sources.
    for path in files:
        if path.endswith((".h", ".cpp")):
            with open(os.path.join(source, path), encoding="utf-8") as f:
                cmake_names |= set(re.findall(r"\bVELLANTO_[A-Z0-9_]+\b", f.read()))

    return Tree(tests=tests, labels=labels, markers=markers, files=files, options=options,
                cmake_names=cmake_names, root=source)
