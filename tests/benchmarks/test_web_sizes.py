"""The web page's sizes as the performance page gives them, read from a site
that the build's own site script (cmake/web_site.cmake) filled in: the files
the page loads, the service worker's copies and the icons apart."""
import gzip
import os
import shutil
import subprocess

import pytest

from benchmarks import figures

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture
def site(tmp_path):
    """A site with stand-ins for what Emscripten writes (the page is the
    shell with Emscripten's script line in it, which names the files) and
    everything else as the build writes it."""
    with open(os.path.join(REPO, "web", "index.html"), "rb") as f:
        page = f.read().replace(b"{{{ SCRIPT }}}", b'<script async src="index.js"></script>')
    for name, content in (("index.html", page), ("index.js", b"js;" * 300),
                          ("index.wasm", bytes(range(256)) * 8)):
        (tmp_path / name).write_bytes(content)
    subprocess.run([shutil.which("cmake") or "cmake", f"-DSITE={tmp_path}",
                    f"-DWEB={os.path.join(REPO, 'web')}",
                    f"-DICONS={os.path.join(REPO, 'packaging', 'icons', 'web')}",
                    "-P", os.path.join(REPO, "cmake", "web_site.cmake")], check=True)
    return tmp_path


def test_the_first_visit_counts_each_file_as_it_is_and_packed(site):
    sizes = figures.page_sizes(str(site))
    assert list(sizes["load"]) == list(figures.FIRST_LOAD)
    for name in ("index.html", "sw.js"):
        data = (site / name).read_bytes()
        assert sizes["load"][name] == (len(data), len(gzip.compress(data, 9)))
    # The worker keeps, and so fetches again, every file the page loads but
    # itself and the tab's icon, which a page offline can do without: a file
    # it kept that the first load missed would go uncounted.
    assert sorted(sizes["worker"]) == sorted(set(figures.FIRST_LOAD) - {"sw.js", "icon-192.png"})
    assert sizes["worker"]["index.wasm"] == sizes["load"]["index.wasm"]
    assert sorted(sizes["icons"]) == ["icon-512.png"]


def test_a_worker_that_names_no_files_is_refused():
    with pytest.raises(ValueError, match="names no FILES"):
        figures.kept_files("const CACHE = 'x';\nconst KEPT = ['index.html'];\n")
