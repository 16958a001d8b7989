"""The documents name only what the tree has: every test name, label,
marker, file, script, option and CMake entry that README.md,
CONTRIBUTING.md, NEWS.md and docs/*.md cite (tests/docs/citations.py says
how a citation is read) must be in the source tree or in the build tree
given by --build-tree. Every test has a label, and docs/testing.md lists
each label."""
import glob
import json
import os
import subprocess
import sys

import pytest

from tests.docs import citations

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCUMENTS = ["README.md", "CONTRIBUTING.md", "NEWS.md"] + sorted(
    os.path.relpath(path, REPO) for path in glob.glob(os.path.join(REPO, "docs", "*.md")))


@pytest.fixture(scope="module")
def build(request):
    build = os.path.abspath(request.config.getoption("build_tree"))
    assert os.path.isfile(os.path.join(build, "CTestTestfile.cmake")), (
        "%s is no configured build tree" % build)
    return build


@pytest.fixture(scope="module")
def tree(build):
    return citations.tree_of(REPO, build, [sys.executable, "-B", "-m", "pytest"])


@pytest.mark.parametrize("document", DOCUMENTS)
def test_the_documents_name_only_what_the_tree_has(tree, document):
    with open(os.path.join(REPO, document), encoding="utf-8") as file:
        text = file.read()
    missing = citations.check_document(tree, document, text, os.path.dirname(document))
    assert not missing, "\n".join(str(one) for one in missing)


def test_every_test_has_a_label(build):
    listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                        capture_output=True, text=True).stdout)
    unlabelled = [test["name"] for test in listing["tests"]
                  if not any(p["name"] == "LABELS" and p["value"]
                             for p in test.get("properties", []))]
    assert not unlabelled, "tests with no label: %s" % ", ".join(unlabelled)


def test_the_testing_page_lists_every_label(tree):
    listed, in_table = set(), False
    with open(os.path.join(REPO, "docs", "testing.md"), encoding="utf-8") as file:
        for line in file:
            in_table = line.startswith("| label |") or in_table and line.startswith("|")
            if in_table and line.startswith("| `"):
                listed.add(line.split("`")[1])
    assert tree.labels <= listed, "labels docs/testing.md does not list: %s" % ", ".join(
        sorted(tree.labels - listed))


# A small tree, and what the checker must find in documents that cite it.
SMALL = citations.Tree(
    tests={"e2e.sdl.settings.fifo", "e2e.sdl.game", "PlayfieldTest.HeldPaddlesStop",
           "Keys/PaddleKeyTest.Moves/Up"},
    labels={"e2e", "unit"}, markers={"startup", "chromium_only"},
    files={"scripts/play", "tests/court.h", "tests/e2e/test_game.py", "src/objects.h",
           "src/objects.cpp", "playkit/frame.py", "web/sw.js.in"},
    options={"--game", "--test-dir", "--output-on-failure"},
    cmake_names={"VELLANTO_SANITIZE"}, root=REPO)

CASES = [
    pytest.param("`e2e.sdl.*`, `settings.fifo`, `PlayfieldTest.*`, `Keys/...` and `.game`",
                 [], id="test_names_whole_wildcard_and_tail"),
    pytest.param("then `e2e.sdl.settings.pipe` runs", [(1, "test name", "e2e.sdl.settings.pipe")],
                 id="missing_test"),
    pytest.param("\n`e2e.sdl.gmae`", [(2, "test name", "e2e.sdl.gmae")], id="misspelt_test"),
    pytest.param("label `e2e`; labels `unit` and `soak`", [(1, "label", "soak")],
                 id="labels_in_prose"),
    pytest.param("| label | tests |\n| --- | --- |\n| `e2e` | x |\n| `fuzz` | y |",
                 [(4, "label", "fuzz")], id="labels_in_a_table"),
    pytest.param("marked `startup` or `not_under_wine`", [(1, "marker", "not_under_wine")],
                 id="markers"),
    pytest.param("`tests/court.h`, `src/objects.{h,cpp}`, `tests/*.h`, `sw.js`, `playkit.frame`",
                 [], id="paths_braces_globs_templates_modules"),
    pytest.param("`tests/court.cpp` and `frame_loop.h`",
                 [(1, "path", "tests/court.cpp"), (1, "path", "frame_loop.h")],
                 id="missing_paths"),
    pytest.param("`--game` and `--gmae`, `VELLANTO_SANITIZE`, `VELLANTO_SANITISE`",
                 [(1, "option", "--gmae"), (1, "CMake entry", "VELLANTO_SANITISE")],
                 id="options_and_entries"),
    pytest.param("```sh\n./scripts/play\n./scripts/ply\nctest --test-dir build/test -L e2e \\\n"
                 "    -L web --output-on-failure\ncmake -DVELLANTO_FAST=ON -S . -B build/x\n"
                 "python3 -m pytest tests/e2e/test_game.py::test_game -m startup\n"
                 "python3 -m pytest tests/e2e/test_game.py::test_gmae\n```",
                 [(3, "script", "./scripts/ply"), (4, "label", "web"),
                  (6, "CMake entry", "VELLANTO_FAST"),
                  (8, "test name", "tests/e2e/test_game.py::test_gmae")],
                 id="commands"),
    pytest.param("`tests/e2e/test_game.py::test_game` and `tests/e2e/test_game.py::test_gmae`",
                 [(1, "test name", "tests/e2e/test_game.py::test_gmae")], id="node_ids"),
    pytest.param("`/usr/games/vellanto`, `build/test/vellanto`, `SDL_VIDEODRIVER=x11 vellanto`,"
                 " `%APPDATA%\\Vellanto`, `http://127.0.0.1:8000/`, `vellanto.exe`, `.deb`",
                 [], id="what_is_not_the_tree"),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_the_check_finds_each_missing_name(text, expected):
    found = [(one.line, one.kind, one.name)
             for one in citations.check_document(SMALL, "DOC.md", text)]
    assert found == expected
