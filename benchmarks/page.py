"""Writes docs/performance.md and its charts from one run of benchmarks/run.

Every figure on the page comes from the run that wrote it; the sentences
around them say what the figures mean and why each platform runs at its
pace, and pick their words from the figures where a figure decides them.
"""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CEILING = 400
RATE_CHART = "performance-frame-rate.png"
INSTRUCTIONS_CHART = "performance-instructions.png"

# The Google Benchmark cases the page shows, as (name, what it measures,
# which time).
BENCH_ROWS = [
    ("BM_UpdateInPlay", "`update` in play (ball moving, both paddles held), alone", "cpu_ns"),
    ("BM_DrawAll/1", "`drawAll` after the ball and both paddles moved", "cpu_ns"),
    ("BM_UpdateGoal", "goal frame (shows the bar with `SDL_UpdateRect`)", "cpu_ns"),
    ("BM_UpdateWon", "won frame, without its 333 ms wait", "cpu_ns"),
    ("BM_Frame/real_time", "whole frame (`update` and `SDL_Flip`), wall clock", "real_ns"),
    ("BM_FlipOnly/real_time", "`SDL_Flip` alone, nothing drawn, wall clock", "real_ns"),
]


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def times(a, b):
    """a against b, as a reader says it."""
    return f"{a / b:.2f} times"


def rate_chart(path, table, classic):
    rows = list(table.values())[::-1]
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
    ax.axvline(classic, color="grey", linestyle="--", linewidth=1)
    ax.set_yticks(list(y), [r["label"] for r in rows], fontsize=9)
    ax.set_xlim(0, CEILING * 1.12)
    ax.set_ylim(-0.6, len(rows))
    ax.set_xlabel("frames a second (median of the rounds; the whisker is their range; "
                  "dashed: classic SDL 1.2)", fontsize=9)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def instruction_parts(c):
    other_update = c["update"] - c["fill"] - c["game_code"]
    other_frame = c["frame"] - c["update"] - c["flip"] - c["events"]
    return [
        ("SDL_FillRect: the fills the design asks for", c["fill"], "#c0504d"),
        ("the game's own code", c["game_code"], "#4a7ab5"),
        ("the rest of update: SDL_GetKeyState, other library calls", other_update,
         "#9bbb59"),
        ("SDL_Flip (the dummy driver shows nothing)", c["flip"], "#8064a2"),
        ("the event drain", c["events"], "#f79646"),
        ("the rest of the frame (the loop, the stand-in wait)", other_frame, "#bbbbbb"),
    ]


def instructions_chart(path, c):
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


def write(folder, stamp, counts, benches, table, runs, web_sizes, args):
    os.makedirs(folder, exist_ok=True)
    classic = table["classic"]
    rate_chart(os.path.join(folder, RATE_CHART), table, classic["fps"])
    instructions_chart(os.path.join(folder, INSTRUCTIONS_CHART), counts)
    out = []
    add = out.append
    v = stamp["versions"]
    load = ", ".join(f"{x:.1f}" for x in stamp["load_before"])
    load_after = ", ".join(f"{x:.1f}" for x in stamp["load_after"])
    add("# Performance\n")
    add("This page is written by `benchmarks/run`; do not edit it by hand. Run it again to "
        "measure your own machine: it installs what it needs, builds a release build, the "
        "Windows build and the web page, and takes about a quarter of an hour.\n")
    add(f"Measured on {stamp['started']} at commit `{stamp['commit']}`"
        + (" with changes not yet committed" if stamp["dirty"] else "")
        + f", on {stamp['cpu']}, {stamp['cores']} cores, {stamp['memory_gib']:.0f} GiB, "
        f"no GPU. The machine was shared with other builds: load average {load} "
        f"(1, 5, 15 minutes) when the run began, {load_after} when it ended, so timed figures "
        f"move from run to run; the instruction counts do not. SDL 1.2 "
        f"{v['libsdl1.2debian']}, sdl12-compat {v['libsdl1.2-compat']} on SDL 2 "
        f"{v['libsdl2-2.0-0']}, Mesa {v['libgl1-mesa-dri']}, Wine {v['wine']}, Chromium "
        f"{v['chromium']}.\n")

    # -- frame rate -------------------------------------------------------
    add("## Frame rate on each platform\n")
    add(f"![Frames a second on each platform against the ceiling of 400]({RATE_CHART})\n")
    add("The pacing rule lets at most two frames run every 5 ms, so no platform can show "
        "more than 400 frames a second. The ball and the paddles move a fixed step each frame, "
        "so the frame rate is the speed of play: a platform at half the frame rate plays at "
        "half speed.\n")
    rounds = f"{args.rounds} round" + ("s" if args.rounds > 1 else "")
    add(f"Every platform ran under one Xvfb (1024 by 768, 24-bit) in {rounds} of "
        f"{args.seconds:g} s each from the moment its window appeared, one after another, "
        "the order turned by one each round. Frames are counted at `SDL_Flip` by the same counter "
        "everywhere: preloaded in front of SDL on Linux, a stand-in `SDL.dll` that forwards "
        "to the real one under Wine, and the page's own count in the browser. CPU is the "
        "program's own (user and system) divided by the time it had run; peak memory is its "
        "peak resident size (`VmHWM`); both are read from `/proc` just before the Escape that "
        "ends it. In the browser, CPU is that of every Chromium process over the counted "
        "stretch, and memory that of the renderer that runs the game.\n")
    add("| platform | frames a second (median) | range | to classic | to the 400 ceiling "
        "| CPU seconds a second | peak memory | llvmpipe threads |")
    add("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for row in table.values():
        memory = mib(row["rss_kib"]) + (" (renderer)" if row["kind"] == "web" else "")
        add(f"| {row['label']} | {row['fps']:.0f} | {row['fps_low']:.0f} to "
            f"{row['fps_high']:.0f} | {row['to_classic']:.2f} | {row['to_ceiling']:.2f} | "
            f"{row['cpu_per_s']:.2f} | {memory} | {row['llvmpipe']} |")
    add("")

    floor = table["floor"]
    add("### Classic SDL 1.2\n")
    share = classic["fps"] / floor["fps"]
    add(f"The game shows {classic['fps']:.0f} frames a second, its floor (the same window "
        f"and loop with nothing drawn) {floor['fps']:.0f}: the game runs at {share:.2f} of "
        "its floor, "
        + ("so its own drawing costs little and the flip sets the pace. " if share >= 0.9 else
           "so its own drawing costs a part of the frame beside the flip. ")
        + "SDL 1.2's X11 flip sends the whole image to the X server and then waits for the "
        "server to have drawn it (`XSync`) before it returns.")
    if "floor_async" in table:
        a = table["floor_async"]
        add(f"With `SDL_ASYNCBLIT` added to the video flags it only flushes the request and "
            f"goes on: the floor then shows {a['fps']:.0f} frames a second, "
            f"{100 * (a['fps'] / floor['fps'] - 1):+.0f} %. The game keeps the video flags "
            "the design gives it (`SDL_DOUBLEBUF | SDL_ANYFORMAT`), so it keeps the wait.")
    add("")

    if "compat" in table:
        d, g = table["compat_default"], table["compat"]
        add("### sdl12-compat\n")
        add("Debian 13, Ubuntu 24.04, Fedora and Arch ship sdl12-compat as their SDL 1.2: "
            "SDL 1.2's interface on top of SDL 2. Left to itself it shows each frame through "
            "an OpenGL texture, and with no GPU driver OpenGL is Mesa's llvmpipe, which "
            f"renders on the CPU: here that path ran {d['llvmpipe']} llvmpipe threads, "
            f"showed {d['fps']:.0f} frames a second ({d['to_classic']:.2f} of classic) and "
            f"used {d['cpu_per_s']:.2f} CPU seconds a second and {mib(d['rss_kib'])} at its "
            "peak.\n")
        add("So the game sets `SDL_RENDER_DRIVER=software` and "
            "`SDL_FRAMEBUFFER_ACCELERATION=0` before it starts SDL, unless the player has set "
            "either: SDL 2 then draws with its software renderer. As the game now sets it, "
            f"sdl12-compat ran {g['llvmpipe']} llvmpipe threads and showed {g['fps']:.0f} "
            f"frames a second ({g['to_classic']:.2f} of classic, {times(g['fps'], d['fps'])} "
            f"its own default), with {g['cpu_per_s']:.2f} CPU seconds a second and "
            f"{mib(g['rss_kib'])}. Classic SDL 1.2 reads neither variable.\n")
        add("**A player with a GPU** may prefer sdl12-compat's own path, which hands the "
            "image to the GPU through OpenGL. This machine has no GPU, so that side of the "
            "trade was not measured: the row \"as it comes\" above is that path without a "
            "GPU, on Mesa's software OpenGL. To take it, set either variable, and the game "
            "sets nothing:\n")
        add("```sh\nSDL_RENDER_DRIVER=opengl vellanto\nSDL_FRAMEBUFFER_ACCELERATION=1 vellanto\n"
            "```\n")
        add("An empty `SDL_RENDER_DRIVER=` also counts as the player's choice and gives "
            "sdl12-compat's own default; that is how this page measures \"as it comes\".\n")

    if "wine" in table:
        w, wd = table["wine"], table["wine_directx"]
        wf, w32 = table["wine_floor"], table["wine_floor_32"]
        add("### The Windows build under Wine\n")
        add(f"With SDL's default Windows driver (windib) the game shows {w['fps']:.0f} frames "
            f"a second, {w['to_classic']:.2f} of classic, and its floor {wf['fps']:.0f}. The "
            "game asks for the 16-bit screen of the design, and on every flip Wine converts "
            "the 16-bit image to the X server's 32-bit pixels one pixel at a time. The floor "
            f"with a 32-bit screen shows {w32['fps']:.0f} frames a second, "
            f"{100 * (w32['fps'] / wf['fps'] - 1):+.0f} % "
            "against the 16-bit floor; the game keeps the depth the design gives it. Real "
            "Windows was not measured.\n")
        add(f"With `SDL_VIDEODRIVER=directx` it shows {wd['fps']:.0f} frames a second, using "
            f"{wd['cpu_per_s']:.2f} CPU seconds a second and {mib(wd['rss_kib'])}"
            + (f"; Wine's DirectDraw ran {wd['llvmpipe']} llvmpipe threads, so it draws "
               "through OpenGL on the CPU here" if wd["llvmpipe"] else "")
            + ".\n")

    if "web" in table:
        b = table["web"]
        add("### The web page\n")
        add(f"In headless Chromium the page shows {b['fps']:.0f} frames a second, "
            f"{b['to_classic']:.2f} of classic SDL 1.2 under Xvfb.")
        if web_sizes:
            packed = sum(p for _, p in web_sizes.values())
            add(f"It transfers {packed / 1024:.1f} KiB with `gzip -9`: "
                + ", ".join(f"`{n}` {p / 1024:.1f} KiB" for n, (_, p) in web_sizes.items())
                + " (" + ", ".join(f"{r / 1024:.1f}" for r, _ in web_sizes.values())
                + " KiB as they are).")
        add("")

    # -- instructions -----------------------------------------------------
    c = counts
    add("## Instructions a frame\n")
    add(f"![Instructions a frame, split into the fills and the game's own code]"
        f"({INSTRUCTIONS_CHART})\n")
    add(f"callgrind counts the instructions of {c['frames']:,} frames of scripted play "
        "(`benchmarks/frame_count.cpp`) on SDL's dummy driver, 16-bit screen, waits left "
        "out: both paddles and the ball move in every frame, points are scored, nobody wins. "
        "The counts "
        + ("were the same in a second run" if c["repeat"] else "DIFFERED in a second run")
        + "; they change with the build of the game, SDL or the C library, not with the "
        "machine's load.\n")
    add("| part of a frame | instructions a frame |")
    add("| --- | --- |")
    add(f"| whole frame (event drain, `update`, `SDL_Flip`, the wait) | {c['frame']:,.0f} |")
    add(f"| `update` | {c['update']:,.0f} |")
    for label, value, _ in instruction_parts(c):
        add(f"| {label} | {value:,.0f} |")
    add("")
    fills_ok = c["fills"] == c["design_fills"]
    add(f"The game's own code is {100 * c['game_code'] / c['update']:.1f} % of `update`; the "
        f"rest is SDL's painting of the rectangles the design asks for: every sprite repaints "
        "its rectangle in every frame and one that moved also erases its old one, 7 paints "
        f"and 3 erases a frame of play and one bar a point. The {c['frames']:,} frames made "
        f"{c['fills']:,} `SDL_FillRect` calls, "
        + ("exactly the design's count." if fills_ok else
           f"NOT the design's {c['design_fills']:,}.")
        + "\n")

    # -- memory -----------------------------------------------------------
    game, fl = table["classic"], table["floor"]
    add("## Memory\n")
    add(f"On classic SDL 1.2 the game's peak resident size was {mib(game['rss_kib'])}, its "
        f"floor's {mib(fl['rss_kib'])} ({game['rss_kib'] - fl['rss_kib']:+.0f} KiB); "
        f"resident anonymous memory {game['anon_kib']:.0f} KiB against "
        f"{fl['anon_kib']:.0f} KiB ({game['anon_kib'] - fl['anon_kib']:+.0f} KiB). "
        "The game allocates nothing in a frame (`tests/frame_alloc_test.cpp`, part of "
        "`./scripts/test`).\n")

    # -- benchmark cases --------------------------------------------------
    add("## Benchmark cases\n")
    add("Medians of five repetitions of `benchmarks/frame_bench.cpp` (Google Benchmark), "
        "unpaced; CPU time unless the row says wall clock.\n")
    names = [("dummy", "dummy driver"), ("xvfb", "classic, Xvfb"),
             ("compat", "sdl12-compat as the game sets it, Xvfb")]
    names = [(k, n) for k, n in names if k in benches]
    add("| case | " + " | ".join(n for _, n in names) + " |")
    add("| --- |" + " --- |" * len(names))
    for case, what, kind in BENCH_ROWS:
        cells = []
        for key, _ in names:
            try:
                cells.append(f"{benches[key][case][kind] / 1e3:.2f} µs")
            except KeyError:
                cells.append("")
        add(f"| {what} | " + " | ".join(cells) + " |")
    add("")
    add("## Measuring again\n")
    add("```sh\n./benchmarks/run\n```\n")
    add("Options go to `benchmarks/figures.py`: `--seconds` a run (10), `--rounds` (5), "
        "`--frames` under callgrind (3000). Its output holds every run of every round; "
        "`benchmarks/run` writes this page and its two charts into `docs/`.")
    with open(os.path.join(folder, "performance.md"), "w") as f:
        f.write("\n".join(out) + "\n")
