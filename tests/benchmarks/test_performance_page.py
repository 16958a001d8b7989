"""The performance page's writer: the run's tables go between the page's
markers, the hand-written prose around them stays, and a page whose markers
do not match the run's blocks is refused and left as it was."""
import copy
import os

import pytest

from benchmarks import page

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PAGE = """# Title

Prose kept by hand, with `<!-- begin -->` in a code span.

<!-- begin rates -->
| old | table |
<!-- end rates -->

More prose.
<!-- begin load -->
<!-- end load -->
Last line.
"""


def test_blocks_replace_what_lay_between_their_markers_and_the_prose_stays():
    filled = page.fill(PAGE, {"rates": "| new | table |", "load": "load 1.5"})
    assert filled == """# Title

Prose kept by hand, with `<!-- begin -->` in a code span.

<!-- begin rates -->

| new | table |

<!-- end rates -->

More prose.
<!-- begin load -->

load 1.5

<!-- end load -->
Last line.
"""


def test_filling_a_filled_page_again_gives_the_same_page():
    blocks = {"rates": "| new | table |\n", "load": "\nload 1.5"}
    once = page.fill(PAGE, blocks)
    assert page.fill(once, blocks) == once


@pytest.mark.parametrize("text, blocks, message", [
    ("<!-- begin a -->\n<!-- end a -->\n", {"a": "x", "b": "y"}, "no markers on the page for b"),
    ("<!-- begin a -->\n<!-- end a -->\n<!-- begin c -->\n<!-- end c -->\n", {"a": "x"},
     "line 3: the run makes no block c"),
    ("<!-- begin a -->\ntext\n", {"a": "x"}, "begin a has no end"),
    ("text\n<!-- end a -->\n", {"a": "x"}, "line 2: end a without its begin"),
    ("<!-- begin a -->\n<!-- end b -->\n", {"a": "x", "b": "y"}, "line 2: end b without its begin"),
    ("<!-- begin a -->\n<!-- begin b -->\n<!-- end b -->\n<!-- end a -->\n", {"a": "x", "b": "y"},
     "line 2: begin b inside a"),
    ("<!-- begin a -->\n<!-- end a -->\n<!-- begin a -->\n<!-- end a -->\n", {"a": "x"},
     "line 3: a marked twice"),
], ids=["block without markers", "markers without block", "begin without end",
        "end alone", "end of another", "nested", "twice"])
def test_markers_that_do_not_match_the_blocks_are_refused(text, blocks, message):
    with pytest.raises(page.PageError, match=f"^{message}$"):
        page.fill(text, blocks)


def rate(label, kind, fps, rss_kib=12000):
    return {"label": label, "kind": kind, "fps": fps, "fps_low": fps - 5, "fps_high": fps + 5,
            "to_classic": fps / 360, "to_ceiling": fps / 400, "cpu_per_s": 0.1,
            "rss_kib": rss_kib, "anon_kib": 1800, "llvmpipe": 0}


def web_rate(browser, throttle, screen, fps):
    return dict(rate(f"web page, {browser} x{throttle}, {screen}", "web", fps, 180000),
                browser=browser, throttle=throttle, screen=screen)


# A run's figures as figures.py saves them, every platform measured.
RUN = {
    "stamp": {"started": "2026-01-02 03:04 UTC", "commit": "0123456789ab", "dirty": False,
              "cpu": "a processor", "cores": 4, "memory_gib": 8.0, "gpu_devices": [],
              "opengl": {"renderer": "llvmpipe (LLVM 15.0.6, 256 bits)", "accelerated": "no"},
              "load": {"before": 1.0, "after": 2.0, "low": 0.5, "high": 3.0},
              "busy_cores": 1.5,
              "versions": {"libsdl1.2debian": "1", "libsdl1.2-compat": "2",
                           "libsdl2-2.0-0": "3", "libgl1-mesa-dri": "4", "wine": "5",
                           "chromium": "6"}},
    "settings": {"rounds": 1, "seconds": 2.0, "frames": 300},
    "rates": {"classic": rate("classic SDL 1.2", "linux", 360),
              "floor": rate("the floor, classic SDL 1.2", "linux", 370, 11000),
              "floor_async": rate("the floor, SDL_ASYNCBLIT", "linux", 390),
              "compat_default": rate("sdl12-compat, as it comes", "linux", 240),
              "compat": rate("sdl12-compat, as the game sets it", "linux", 320),
              "wine": rate("Windows build under Wine (windib)", "wine", 285),
              "wine_directx": rate("Windows build under Wine, directx", "wine", 275),
              "wine_floor": rate("the floor under Wine", "wine", 290),
              "wine_floor_32": rate("the floor under Wine, 32-bit screen", "wine", 348),
              "web_chromium_x1_desktop": web_rate("chromium", 1, "desktop", 400.2),
              "web_chromium_x6_phone": web_rate("chromium", 6, "phone", 395.9),
              "web_firefox_x1_desktop": web_rate("firefox", 1, "desktop", 396.0)},
    "counts": {"frames": 300, "frame": 31924.0, "update": 31601.0, "fill": 30973.0,
               "game_code": 620.0, "flip": 94.0, "events": 197.0, "repeat": True,
               "fills": 3003, "paints": 2100, "erases": 900, "bars": 3, "points": 3},
    "benches": {"dummy": {"RallyBench/BM_UpdateInPlay": {"real_ns": 2900.0, "cpu_ns": 2870.0}},
                "xvfb": {"BM_FlipOnly/real_time": {"real_ns": 117120.0, "cpu_ns": 900.0}}},
    "web_sizes": {"load": {"index.html": [3072, 1434], "index.wasm": [155443, 57242]},
                  "worker": {"index.wasm": [155443, 57242]},
                  "icons": {"icon-192.png": [600, 250]}},
    "web": {"latency": {"chromium_key": [9.0, 10.0, 30.0, 8.0, 11.0],
                        "firefox_finger": [20.0, 17.0, 18.0, 16.0]},
            "start": {"chromium": [60.0, 40.0, 50.0]},
            "memory": {"samples": [[0.0, 163840], [60.0, 167936]], "peak_kib": 172032,
                       "frames": 48000}},
}


def left_out(run):
    """The run with sdl12-compat, Wine and the browser not measured."""
    run = copy.deepcopy(run)
    for key in ("compat_default", "compat", "wine", "wine_directx", "wine_floor",
                "wine_floor_32", "web_chromium_x1_desktop", "web_chromium_x6_phone",
                "web_firefox_x1_desktop"):
        del run["rates"][key]
    run["web_sizes"] = None
    run["web"] = None
    return run


@pytest.mark.parametrize("run", [RUN, left_out(RUN)], ids=["every platform", "linux only"])
def test_the_committed_page_has_markers_for_every_block_a_run_makes(run):
    with open(os.path.join(REPO, "docs", "performance.md")) as f:
        text = f.read()
    filled = page.fill(text, page.blocks(run))
    assert "| a processor, 4 cores |" in filled
    assert "llvmpipe (LLVM 15.0.6, 256 bits); accelerated: no" in filled


def test_figures_land_in_their_tables():
    blocks = page.blocks(RUN)
    assert "| the game to its floor | 0.97 |" in blocks["classic"]
    assert "| the floor with `SDL_ASYNCBLIT` to the floor | +5 % |" in blocks["classic"]
    assert "| the floor at 32 bits to the floor at 16 bits | +20 % |" in blocks["wine"]
    assert "| erases (the other fills of `Sprite::draw`) | 900, 3.00 a frame |" in blocks["fills"]
    assert "| the page's first load | 154.8 KiB | 57.3 KiB |" in blocks["web-sizes"]
    assert "| a first visit in all | 306.6 KiB | 113.2 KiB |" in blocks["web-sizes"]
    assert "| `icon-192.png`, fetched only to install the page | 0.6 KiB | 0.2 KiB |" \
        in blocks["web-sizes"]
    assert "| GPU devices (`/dev/dri`) | none |" in blocks["machine"]
    # A case the run did not measure leaves its cell empty.
    assert "| `update` in play (ball moving, both paddles held), alone | 2.87 µs |  |" \
        in blocks["benchmarks"]
    assert page.blocks(left_out(RUN))["wine"] == "Not measured in this run."


def test_the_web_page_figures_land_in_their_tables():
    blocks = page.blocks(RUN)
    rates = blocks["web-rates"]
    # The 1 % goal: 396 is within it, 395.9 is not; only Chromium's CPU is slowed.
    assert ("| Chromium | x1 | desktop 1280x800 | 400.2 | 395.2 to 405.2 | 1.0005 | yes | 0.10 "
            "| 175.8 MiB |") in rates
    rows = {line.split(" | ")[3]: line for line in rates.splitlines()[2:]}
    assert rows["395.9"].startswith("| Chromium | x6 | phone 390x844, touch |")
    assert "| 0.9897 | **no** |" in rows["395.9"]
    assert rows["396.0"].startswith("| Firefox ESR | as it is | desktop 1280x800 |")
    assert "| 0.9900 | yes |" in rows["396.0"]
    assert "web page" not in blocks["frame-rates"]
    latency = blocks["web-latency"]
    # Medians of an odd and an even count; one animation frame is 16.7 ms.
    assert "| Chromium | a key, desktop screen | 5 | 10.0 ms |" in latency
    assert "| 8.0 to 30.0 ms | yes |" in latency
    assert "| Firefox ESR | a finger, phone screen | 4 | 17.5 ms |" in latency
    assert latency.rstrip().endswith("| **no** |")
    assert "| Chromium | 3 | 50 ms | 40 to 60 ms |" in blocks["web-start"]
    memory = blocks["web-memory"]
    assert "| 60 s | 164.0 MiB |" in memory
    assert "| the highest reading | 164.0 MiB |" in memory
    assert "| the peak read at the end (`VmHWM`) | 168.0 MiB |" in memory
    assert "| frames shown over the stretch | 48,000 |" in memory
    for name in ("web-rates", "web-latency", "web-start", "web-memory"):
        assert page.blocks(left_out(RUN))[name] == "Not measured in this run."


def test_a_page_whose_markers_do_not_match_is_left_as_it_was(tmp_path):
    path = tmp_path / page.PAGE
    path.write_text(PAGE)
    with pytest.raises(page.PageError, match="the run makes no block rates"):
        page.write(str(tmp_path), RUN)
    assert path.read_text() == PAGE
