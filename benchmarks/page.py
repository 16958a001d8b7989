"""Fills in docs/performance.md from the figures of one run of benchmarks/run.

The page's prose is written by hand. The run writes only the blocks between
`<!-- begin NAME -->` and `<!-- end NAME -->` markers, each a table made from
the figures, and the two charts beside the page; everything outside the
markers stays as it is. A block the run makes must have its markers on the
page, and every pair of markers on the page must name a block the run makes,
so that no figure goes missing and none is left over from an older run.

    /usr/bin/python3 -m benchmarks.page FIGURES.json [PAGE_FOLDER]

writes the page again from the figures a run saved (figures.py names the
file), with no new measurement.
"""
import json
import os
import re
import statistics
import sys

CEILING = 400
PAGE = "performance.md"
RATE_CHART = "performance-frame-rate.png"
INSTRUCTIONS_CHART = "performance-instructions.png"

MARKER = re.compile(r"<!-- (begin|end) ([a-z0-9-]+) -->")

# The Google Benchmark cases the page shows, as (name, what it measures,
# which time).
BENCH_ROWS = [
    ("RallyBench/BM_UpdateInPlay", "`update` in play (ball moving, both paddles held), alone",
     "cpu_ns"),
    ("GameBench/BM_DrawAll/1", "`drawAll` after the ball and both paddles moved", "cpu_ns"),
    ("GameBench/BM_UpdateGoal", "goal frame (shows the bar with `SDL_UpdateRect`)", "cpu_ns"),
    ("GameBench/BM_UpdateWon", "won frame, without its 333 ms wait", "cpu_ns"),
    ("RallyBench/BM_Frame/real_time", "whole frame (`update` and `SDL_Flip`), wall clock",
     "real_ns"),
    ("BM_FlipOnly/real_time", "`SDL_Flip` alone, nothing drawn, wall clock", "real_ns"),
]
BENCH_COLUMNS = [("dummy", "dummy driver"), ("xvfb", "classic, Xvfb"),
                 ("compat", "sdl12-compat as the game sets it, Xvfb")]


class PageError(Exception):
    """The page's markers do not match the blocks a run makes."""


def fill(text, blocks):
    """text with what lies between each pair of markers replaced by the block
    of that name, on lines of its own between blank lines. Raises PageError
    for a marker that does not pair, a name given twice, a block with no
    markers or markers with no block."""
    out, seen, at, open_name = [], set(), 0, None
    for m in MARKER.finditer(text):
        kind, name = m.groups()
        line = text.count("\n", 0, m.start()) + 1
        if kind == "begin":
            if open_name is not None:
                raise PageError(f"line {line}: begin {name} inside {open_name}")
            if name in seen:
                raise PageError(f"line {line}: {name} marked twice")
            if name not in blocks:
                raise PageError(f"line {line}: the run makes no block {name}")
            out.append(text[at:m.end()])
            open_name = name
        else:
            if open_name != name:
                raise PageError(f"line {line}: end {name} without its begin")
            # What lay between the markers goes; the end marker stays. Blank
            # lines keep the block apart from the markers in Markdown.
            out.append("\n\n" + blocks[name].strip("\n") + "\n\n" + m.group(0))
            at = m.end()
            seen.add(name)
            open_name = None
    if open_name is not None:
        raise PageError(f"begin {open_name} has no end")
    missing = sorted(set(blocks) - seen)
    if missing:
        raise PageError("no markers on the page for " + ", ".join(missing))
    out.append(text[at:])
    return "".join(out)


def table(header, rows):
    """A Markdown table: a header and rows, each a list of cells."""
    lines = ["| " + " | ".join(header) + " |", "|" + " --- |" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def percent(a, b):
    return f"{100 * (a / b - 1):+.0f} %"


def instruction_parts(c):
    other_update = c["update"] - c["fill"] - c["game_code"]
    other_frame = c["frame"] - c["update"] - c["flip"] - c["events"]
    return [
        ("SDL_FillRect: the paints, erases and bars of update", c["fill"], "#c0504d"),
        ("the game's own code", c["game_code"], "#4a7ab5"),
        ("the rest of update: SDL_GetKeyState, other library calls", other_update,
         "#9bbb59"),
        ("SDL_Flip (the dummy driver shows nothing)", c["flip"], "#8064a2"),
        ("the event drain", c["events"], "#f79646"),
        ("the rest of the frame (the loop, the stand-in wait)", other_frame, "#bbbbbb"),
    ]


def machine_block(stamp, settings):
    v = stamp["versions"]
    gl = stamp["opengl"]
    devices = ", ".join(stamp["gpu_devices"]) or "none"
    load = stamp["load"]
    when = stamp["started"] + f", commit `{stamp['commit']}`"
    if stamp["dirty"]:
        when += " with changes not yet committed"
    rows = [
        ("measured", when),
        ("processor", f"{stamp['cpu']}, {stamp['cores']} cores"),
        ("memory", f"{stamp['memory_gib']:.0f} GiB"),
        ("GPU devices (`/dev/dri`)", devices),
        ("OpenGL under the run's Xvfb (`glxinfo -B`)",
         f"{gl['renderer']}; accelerated: {gl['accelerated']}"),
        ("load average, 1 minute",
         f"{load['before']:.1f} when the run began, {load['after']:.1f} when it ended, "
         f"{load['low']:.1f} to {load['high']:.1f} as each platform's run began"),
        ("the whole machine's busy CPU over the run (`/proc/stat`)",
         f"{stamp['busy_cores']:.1f} cores of {stamp['cores']}"),
        ("each platform", f"{settings['rounds']} round{'s' if settings['rounds'] != 1 else ''} "
                          f"of {settings['seconds']:g} s"),
        ("SDL 1.2", v["libsdl1.2debian"]),
        ("sdl12-compat, on SDL 2", f"{v['libsdl1.2-compat']}, on {v['libsdl2-2.0-0']}"),
        ("Mesa", v["libgl1-mesa-dri"]),
        ("Wine", v["wine"]),
        ("Chromium", v["chromium"]),
        ("Firefox ESR", v.get("firefox-esr", "not recorded")),
    ]
    return table(["", "this run"], rows)


def rates_block(rates):
    rows = []
    for row in rates.values():
        if row["kind"] == "web":
            continue  # the web page's table has them
        memory = mib(row["rss_kib"])
        rows.append([row["label"], f"{row['fps']:.0f}",
                     f"{row['fps_low']:.0f} to {row['fps_high']:.0f}",
                     f"{row['to_classic']:.2f}", f"{row['to_ceiling']:.2f}",
                     f"{row['cpu_per_s']:.2f}", memory, row["llvmpipe"]])
    return table(["platform", "frames a second (median)", "range", "to classic",
                  "to the 400 ceiling", "CPU seconds a second", "peak memory",
                  "llvmpipe threads"], rows)


# The browsers and screens as the web page's tables name them.
BROWSER_NAMES = {"chromium": "Chromium", "firefox": "Firefox ESR"}
SCREEN_NAMES = {"desktop": "desktop 1280x800", "phone": "phone 390x844, touch"}
# A 60 Hz display's animation frame, in milliseconds.
ANIMATION_FRAME_MS = 1000 / 60
# How near the ceiling the page must keep.
WITHIN = 0.01


def met(flag):
    return "yes" if flag else "**no**"


def web_rates_block(rates):
    """The page's frame rate in each browser, CPU and screen."""
    rows = []
    for row in rates.values():
        if row["kind"] != "web":
            continue
        cpu = f"x{row['throttle']}" if row["browser"] == "chromium" else ""
        screen = SCREEN_NAMES[row["screen"]]
        if row["browser"] == "firefox" and row["screen"] == "phone":
            # WebDriver BiDi makes no touch screen of Firefox's window.
            screen = "phone 390x844 (no touch screen in Firefox)"
        rows.append([BROWSER_NAMES[row["browser"]], cpu or "as it is", screen, f"{row['fps']:.1f}",
                     f"{row['fps_low']:.1f} to {row['fps_high']:.1f}", f"{row['to_ceiling']:.4f}",
                     met(row["fps"] >= CEILING * (1 - WITHIN)), f"{row['cpu_per_s']:.2f}",
                     mib(row["rss_kib"])])
    if not rows:
        return "Not measured in this run."
    return table(["browser", "CPU", "screen", "frames a second (median)", "range",
                  "to the 400 ceiling", "within 1 % of 400", "CPU seconds a second",
                  "renderer's peak memory"], rows)


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def latency_block(web):
    rows = []
    for key, ms in web["latency"].items():
        browser, source = key.split("_")
        median = statistics.median(ms)
        rows.append([BROWSER_NAMES[browser],
                     "a key, desktop screen" if source == "key" else "a finger, phone screen",
                     len(ms), f"{median:.1f} ms", f"{quantile(ms, 0.1):.1f} to "
                     f"{quantile(ms, 0.9):.1f} ms", f"{min(ms):.1f} to {max(ms):.1f} ms",
                     met(median <= ANIMATION_FRAME_MS)])
    return table(["browser", "input", "inputs", "median", "10th to 90th percentile",
                  "range", "median within one animation frame (16.7 ms)"], rows)


def start_block(web):
    rows = [[BROWSER_NAMES[browser], len(ms), f"{statistics.median(ms):.0f} ms",
             f"{min(ms):.0f} to {max(ms):.0f} ms"] for browser, ms in web["start"].items()]
    return table(["browser", "loads", "first frame (median)", "range"], rows)


def memory_over_time_block(web):
    memory = web["memory"]
    if not memory:
        return "Not measured in this run."
    rows = [[f"{at:.0f} s", mib(kib)] for at, kib in memory["samples"]]
    rows.append(["the highest reading", mib(max(kib for _, kib in memory["samples"]))])
    # Chromium may reset a process's peak (clear_refs): the readings stand
    # beside it.
    rows.append(["the peak read at the end (`VmHWM`)", mib(memory["peak_kib"])])
    rows.append(["frames shown over the stretch", f"{memory['frames']:,}"])
    return table(["from the first frame", "resident (`VmRSS`)"], rows)


def comparison(rows):
    return table(["against", "frames a second"], rows)


def instructions_block(c):
    rows = [["whole frame (event drain, `update`, `SDL_Flip`, the wait)", f"{c['frame']:,.0f}"],
            ["`update`", f"{c['update']:,.0f}"]]
    rows += [[label, f"{value:,.0f}"] for label, value, _ in instruction_parts(c)]
    return table(["part of a frame", "instructions a frame"], rows)


def fills_block(c):
    share = 100 * c["game_code"] / c["update"]
    rows = [
        ("frames counted", f"{c['frames']:,}"),
        ("the same counts in a second run", "yes" if c["repeat"] else "NO"),
        ("the game's own code, of `update`", f"{share:.1f} %"),
        ("`SDL_FillRect` calls", f"{c['fills']:,}, {c['fills'] / c['frames']:.2f} a frame"),
        ("paints (`Sprite::draw` calls)",
         f"{c['paints']:,}, {c['paints'] / c['frames']:.2f} a frame"),
        ("erases (the other fills of `Sprite::draw`)",
         f"{c['erases']:,}, {c['erases'] / c['frames']:.2f} a frame"),
        ("score bars (every other fill)", f"{c['bars']:,}"),
        ("points scored (`Player::addScore` calls)", f"{c['points']:,}"),
    ]
    return table(["", "this run"], rows)


def memory_block(rates):
    game, floor = rates["classic"], rates["floor"]
    rows = [("peak resident (`VmHWM`)", mib(game["rss_kib"]), mib(floor["rss_kib"]),
             f"{game['rss_kib'] - floor['rss_kib']:+.0f} KiB"),
            ("resident anonymous (`RssAnon`)", f"{game['anon_kib']:.0f} KiB",
             f"{floor['anon_kib']:.0f} KiB", f"{game['anon_kib'] - floor['anon_kib']:+.0f} KiB")]
    return table(["classic SDL 1.2", "the game", "its floor", "difference"], rows)


def benchmarks_block(benches):
    columns = [(k, n) for k, n in BENCH_COLUMNS if k in benches]
    rows = []
    for case, what, kind in BENCH_ROWS:
        cells = [what]
        for key, _ in columns:
            found = benches[key].get(case)
            cells.append(f"{found[kind] / 1e3:.2f} µs" if found else "")
        rows.append(cells)
    return table(["case"] + [n for _, n in columns], rows)


def web_block(sizes):
    """The page's files on its first visit, the service worker's copies and
    the icons, as figures.page_sizes measures them."""
    def row(label, *groups):
        files = [size for group in groups for size in group.values()]
        return (label, f"{sum(raw for raw, _ in files) / 1024:.1f} KiB",
                f"{sum(packed for _, packed in files) / 1024:.1f} KiB")

    load, worker = sizes["load"], sizes["worker"]
    rows = [row(f"`{name}`", {name: size}) for name, size in load.items()]
    rows.append(row("the page's first load", load))
    rows.append(row("the service worker's copies as it installs ("
                    + ", ".join(f"`{name}`" for name in worker) + ")", worker))
    rows.append(row("a first visit in all", load, worker))
    rows += [row(f"`{name}`, fetched only to install the page", {name: size})
             for name, size in sizes["icons"].items()]
    return table(["file", "as it is", "with `gzip -9`"], rows)


def blocks(run):
    """Every block of the page, by name, from a run's figures. The blocks of
    a platform the run left out (sdl12-compat, Wine, the browser) say so."""
    rates, counts = run["rates"], run["counts"]
    classic, floor = rates["classic"], rates["floor"]
    found = {
        "machine": machine_block(run["stamp"], run["settings"]),
        "frame-rates": rates_block(rates),
        "classic": comparison(
            [["the game to its floor", f"{classic['fps'] / floor['fps']:.2f}"]]
            + ([["the floor with `SDL_ASYNCBLIT` to the floor",
                 percent(rates["floor_async"]["fps"], floor["fps"])]]
               if "floor_async" in rates else [])),
        "instructions": instructions_block(counts),
        "fills": fills_block(counts),
        "memory": memory_block(rates),
        "benchmarks": benchmarks_block(run["benches"]),
    }
    left_out = "Not measured in this run."
    if "compat" in rates:
        ratio = rates["compat"]["fps"] / rates["compat_default"]["fps"]
        found["compat"] = comparison([["as the game sets it, to as it comes", f"{ratio:.2f}"]])
    else:
        found["compat"] = left_out
    found["wine"] = (comparison([["the floor at 32 bits to the floor at 16 bits",
                                  percent(rates["wine_floor_32"]["fps"],
                                          rates["wine_floor"]["fps"])],
                                 ["the game to its floor",
                                  f"{rates['wine']['fps'] / rates['wine_floor']['fps']:.2f}"]])
                     if "wine" in rates else left_out)
    found["web-sizes"] = web_block(run["web_sizes"]) if run.get("web_sizes") else left_out
    found["web-rates"] = web_rates_block(rates)
    web = run.get("web")
    found["web-latency"] = latency_block(web) if web else left_out
    found["web-start"] = start_block(web) if web else left_out
    found["web-memory"] = memory_over_time_block(web) if web else left_out
    return found


def rate_chart(path, rates):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = list(rates.values())[::-1]
    colours = {"linux": "#4a7ab5", "wine": "#b5804a", "web": "#5aa05a"}
    fig, ax = plt.subplots(figsize=(9, 0.45 * len(rows) + 1.4), dpi=100)
    y = range(len(rows))
    ax.barh(y, [r["fps"] for r in rows], color=[colours[r["kind"]] for r in rows],
            xerr=[[r["fps"] - r["fps_low"] for r in rows],
                  [r["fps_high"] - r["fps"] for r in rows]], capsize=3)
    for i, r in enumerate(rows):
        ax.text(r["fps_high"] + 4, i, f"{r['fps']:.0f}", va="center", fontsize=9)
    ax.axvline(CEILING, color="black", linestyle="-", linewidth=1.2)
    ax.text(CEILING, len(rows) - 0.4, " the pacing rule's ceiling, 400", fontsize=9,
            ha="right", va="bottom")
    ax.axvline(rates["classic"]["fps"], color="grey", linestyle="--", linewidth=1)
    ax.set_yticks(list(y), [r["label"] for r in rows], fontsize=9)
    ax.set_xlim(0, CEILING * 1.12)
    ax.set_ylim(-0.6, len(rows))
    ax.set_xlabel("frames a second (median of the rounds; the whisker is their range; "
                  "dashed: classic SDL 1.2)", fontsize=9)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def instructions_chart(path, c):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    parts = instruction_parts(c)[::-1]
    fig, ax = plt.subplots(figsize=(9, 0.45 * len(parts) + 1.2), dpi=100)
    y = range(len(parts))
    ax.barh(y, [v for _, v, _ in parts], color=[colour for _, _, colour in parts])
    for i, (_, value, _) in enumerate(parts):
        ax.text(max(value, 0) + 300, i, f"{value:,.0f}", va="center", fontsize=9)
    ax.set_yticks(list(y), [label for label, _, _ in parts], fontsize=9)
    ax.set_xlim(0, c["frame"] * 1.12)
    ax.set_xlabel(f"instructions a frame (callgrind, dummy driver; a whole frame is "
                  f"{c['frame']:,.0f})", fontsize=9)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def write(folder, run):
    """Fills in folder's performance.md from run's figures and draws its two
    charts beside it. The page is read and checked before anything is
    written, so a page whose markers do not match is left as it was."""
    path = os.path.join(folder, PAGE)
    with open(path) as f:
        text = fill(f.read(), blocks(run))
    rate_chart(os.path.join(folder, RATE_CHART), run["rates"])
    instructions_chart(os.path.join(folder, INSTRUCTIONS_CHART), run["counts"])
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.split("\n\n")[-2].strip(), file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        run = json.load(f)
    folder = argv[2] if len(argv) > 2 else "docs"
    try:
        write(folder, run)
    except PageError as e:
        print(f"{os.path.join(folder, PAGE)}: {e}", file=sys.stderr)
        return 1
    print(f"wrote {os.path.join(folder, PAGE)} and its charts")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
