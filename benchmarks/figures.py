"""Runs the benchmarks, the instruction counts, the side-by-side runs of the
game and the floor, and the web page in headless Chromium, and prints the
figures that the README's Performance section quotes.

Everything that needs a display runs under one Xvfb, started by
playkit's XServer (24-bit screen, so SDL_ANYFORMAT gives both
programs a 32-bit surface; a time-out on its start, and the server dies with
this script). A program under measurement is started, left running for
--seconds, then sent an Escape key press with xdotool (the pointer moved over
its window first); SIGTERM is sent only if it has not quit 5 s later, and the
table says so. CPU seconds (user + system) are the child's own, from wait4;
its peak resident memory (VmHWM) and its anonymous memory then resident
(RssAnon) are read from /proc just before the Escape (wait4's ru_maxrss would
be at least this script's own, which a child inherits at fork); the X
server's CPU during the same run is read from /proc. The instruction counts
come from callgrind, on the dummy driver, and need no display. The web page's
frame rate is counted at SDL_Flip in headless Chromium, through the web
cases' own server and browser driver.

Called by benchmarks/run, which builds everything first.
"""
import argparse
import collections
import gzip
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from playkit.browser import Bridge, BrowserGame, Site
from playkit.xsession import XServer

# sdl12-compat's software path: no OpenGL renderer, no framebuffer on a texture.
SOFTWARE_HINTS = {"SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0"}


def log(*args):
    print(*args, flush=True)


def cache_entry(build, name):
    """The value of a CMake cache entry of the build directory, or None."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return None


def memory_kib(pid):
    """A running process's peak resident memory and its resident anonymous
    memory, in KiB; zeros when it is gone."""
    found = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "RssAnon"):
                    found[key] = int(value.split()[0])
    except OSError:
        pass
    return found.get("VmHWM", 0), found.get("RssAnon", 0)


def server_cpu_seconds(server):
    with open(f"/proc/{server.process.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def find_window(display, proc, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc.poll() is not None:
            return None
        out = subprocess.run(["xdotool", "search", "--name", "^Vellanto$"],
                             env={**os.environ, "DISPLAY": display},
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    return None


def run_for(program, xvfb, seconds, workdir, preload=None, flip_file=None, extra_env=None):
    """Runs program for seconds under xvfb; returns its figures."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    env.update(DISPLAY=xvfb.name, SDL_VIDEODRIVER="x11", **(extra_env or {}))
    if preload:
        env["LD_PRELOAD"] = " ".join(preload)
    if flip_file:
        env["VELLANTO_FLIP_COUNT"] = flip_file
    server_before = server_cpu_seconds(xvfb)
    start = time.monotonic()
    with open(os.path.join(workdir, os.path.basename(program) + ".log"), "ab") as errors:
        proc = subprocess.Popen([program], cwd=workdir, env=env,
                                stdout=errors, stderr=errors)
    window = find_window(xvfb.name, proc)
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    peak, anon = memory_kib(proc.pid)
    quit_by = "Escape"
    if window is not None:
        # With no window manager, focus can be left on nothing by a window
        # that has gone, so the key goes to the focused window under the
        # pointer.
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300",
                        "windowfocus", "--sync", window, "key", "Escape"],
                       env={**os.environ, "DISPLAY": xvfb.name})
    else:
        quit_by = "no window"
    deadline = time.monotonic() + 5.0
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.kill(proc.pid, signal.SIGTERM)
            quit_by = "SIGTERM"
            pid, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.02)
    proc.returncode = os.waitstatus_to_exitcode(status)
    result = {
        "cpu": usage.ru_utime + usage.ru_stime,
        "rss_kib": peak,
        "anon_kib": anon,
        "wall": time.monotonic() - start,
        "server_cpu": server_cpu_seconds(xvfb) - server_before,
        "status": proc.returncode,
        "quit": quit_by,
    }
    if flip_file:
        with open(flip_file) as f:
            flips, span = f.read().split()
        result["fps"] = int(flips) / float(span)
    return result


def run_benchmarks(bench, name, env, workdir, out_dir, extra=()):
    out = os.path.join(out_dir, f"bench-{name}.json")
    log(f"\n== Benchmarks: {name} ==")
    subprocess.run([bench, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                    f"--benchmark_out={out}", "--benchmark_out_format=json", *extra],
                   cwd=workdir, env=env, check=True)
    with open(out) as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = Medians()
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = {
                "real_ns": b["real_time"] * scale[b["time_unit"]],
                "cpu_ns": b["cpu_time"] * scale[b["time_unit"]],
            }
    return medians


def page_sizes(site):
    """Each file of the web page: its size and its size under gzip -9."""
    sizes = {}
    for name in ("index.html", "index.js", "index.wasm"):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        sizes[name] = (len(data), len(gzip.compress(data, 9)))
    return sizes


def browser_fps(site, driver, seconds, workdir):
    """The web page in headless Chromium for seconds; frames counted at SDL_Flip.

    It uses the web cases' server and browser driver (playkit.browser).
    """
    server = Site(site)
    bridge = Bridge(shutil.which("node"),
                    shutil.which("chromium") or shutil.which("chromium-browser"),
                    os.path.join(driver, "node_modules"), os.path.join(workdir, "bridge.log"))
    try:
        game = BrowserGame(bridge, server.origin + "/index.html")
        game.wait_for_page()
        probe = "[performance.now(), window.__vellantoCounts.flips]"
        start, first = game.evaluate(probe)
        time.sleep(seconds)
        end, last = game.evaluate(probe)
        delays = game.counts()["delays"]
    finally:
        bridge.close()
        server.close()
    return {"fps": (last - first) / ((end - start) / 1000), "delays": delays}


class Medians(dict):
    """Benchmark medians by name; a fixed iteration count in the name is
    left out ("BM_PausedFlip" finds "BM_PausedFlip/iterations:3000")."""

    def __missing__(self, name):
        for key, value in self.items():
            if key.startswith(name + "/iterations:"):
                return value
        raise KeyError(name)


class Profile:
    """A callgrind profile, read from its output file: instructions in each
    function's own code, in each object file's code, and (summed over every
    call) in a function and all it calls.

    Only what the format needs here is read: one event (Ir), one position
    column, names compressed as "(id) name" on first use and "(id)" after.
    """

    def __init__(self, path):
        self.total = 0
        self.own = collections.Counter()
        self.own_by_object = collections.Counter()
        self.inclusive = collections.Counter()
        self.calls = collections.Counter()
        names = {"ob": {}, "fn": {}, "fl": {}}
        kinds = {"ob": "ob", "cob": "ob", "fn": "fn", "cfn": "fn",
                 "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl"}

        def name(kind, text):
            if not text.startswith("("):
                return text
            ident, _, given = text.partition(")")
            if given.strip():
                names[kind][ident] = given.strip()
            return names[kind][ident]

        function = obj = callee = None
        call_count = None
        with open(path) as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                if line[0].isdigit() or line[0] in "+-*":
                    fields = line.split()
                    cost = int(fields[1]) if len(fields) > 1 else 0
                    if call_count is not None:
                        self.inclusive[callee] += cost
                        self.calls[callee] += call_count
                        call_count = None
                    else:
                        self.own[function] += cost
                        self.own_by_object[obj] += cost
                    continue
                key, eq, rest = line.partition("=")
                if eq and key in kinds:
                    value = name(kinds[key], rest)
                    if key == "ob":
                        obj = value
                    elif key == "fn":
                        function = value
                    elif key == "cfn":
                        callee = value
                elif eq and key == "calls":
                    call_count = int(rest.split()[0])
                elif line.startswith(("summary:", "totals:")):
                    self.total = int(line.split(":", 1)[1].split()[0])

    def calls_to(self, text):
        """Calls of the functions whose names contain text."""
        return sum(n for f, n in self.calls.items() if f and text in f)

    def function(self, text):
        """The one function whose name contains text."""
        found = {n for n in list(self.own) + list(self.inclusive) if n and text in n}
        if len(found) != 1:
            raise SystemExit(f"callgrind profile: {len(found)} functions named like {text!r}")
        return found.pop()


def count_instructions(program, workdir, frames, toggle, out):
    """Plays the scripted stretch under callgrind, collecting only inside
    the functions that toggle names."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    # Symbols bound at start-up, so that no lazy binding falls inside a frame.
    env["LD_BIND_NOW"] = "1"
    with open(out + ".log", "w") as errors:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                               f"--toggle-collect={toggle}", program, str(frames)],
                              cwd=workdir, env=env, stdout=subprocess.PIPE, stderr=errors,
                              text=True)
    log(f"callgrind, collecting in {toggle}: {done.stdout.strip()}")
    if done.returncode != 0:
        raise SystemExit(f"{program} failed under callgrind (status {done.returncode}); "
                         f"see {out}.log")
    return Profile(out)


def instruction_counts(program, workdir, frames):
    """Instructions a frame on the dummy driver, from three callgrind runs:
    two collecting in whole frames (the second to show that the counts
    repeat) and one collecting in update alone."""
    log(f"\n== Instructions, callgrind, {frames} frames of scripted play on the dummy driver ==")
    whole = [count_instructions(program, workdir, frames, "*countedFrame*",
                                os.path.join(workdir, f"callgrind.frame.{i}")) for i in (1, 2)]
    update = count_instructions(program, workdir, frames, "Playfield::update()",
                                os.path.join(workdir, "callgrind.update"))
    a, b = whole
    counted = a.calls[a.function("countedFrame")]
    fill = update.function("SDL_FillRect")
    names = {k: a.function(t) for k, t in (("update", "Playfield::update()"),
                                            ("flip", "SDL_Flip"), ("events", "drainEvents()"))}
    figures = {
        "frames": counted,
        "frame": a.total / counted,
        "update": update.total / counted,
        "update_in_frames": a.inclusive[names["update"]] / counted,
        "fill": update.inclusive[fill] / counted,
        "fills": update.calls[fill],
        "game_code": update.own_by_object[os.path.realpath(program)] / counted,
        "flip": a.inclusive[names["flip"]] / counted,
        "events": a.inclusive[names["events"]] / counted,
        "repeat": a.total == b.total and all(a.inclusive[n] == b.inclusive[n]
                                             for n in names.values()),
    }
    figures["rest"] = figures["update"] - figures["fill"]
    # The script keeps the ball and both paddles moving in every frame, so the
    # design asks for 7 paints and 3 erases a frame, and one bar a point.
    figures["design_fills"] = 10 * counted + update.calls_to("Player::addScore")
    for key in ("frame", "update", "fill", "rest", "game_code", "flip", "events"):
        log(f"{key:>10}: {figures[key]:10.1f} instructions a frame")
    log(f"SDL_FillRect calls: {figures['fills']} in {counted} frames; the second whole-frame "
        f"run {'gave the same counts' if figures['repeat'] else 'DIFFERS'}; update counted "
        f"alone and inside whole frames {'agree' if figures['update'] == figures['update_in_frames'] else 'DIFFER'}")
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the release build directory")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--web", help="the web page's folder, as scripts/web builds it")
    parser.add_argument("--driver", help="the folder where npm installed playwright-core")
    parser.add_argument("--frames", type=int, default=3000,
                        help="frames of scripted play under callgrind")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    game = os.path.join(args.build, "vellanto")
    floor = os.path.join(args.build, "benchmarks", "vellanto_floor")
    bench = os.path.join(args.build, "benchmarks", "vellanto_bench")
    counter = os.path.join(args.build, "benchmarks", "vellanto_flip_counter.so")
    frame_count = os.path.join(args.build, "benchmarks", "vellanto_frame_count")
    for path in (game, floor, bench, counter, frame_count):
        if not os.path.exists(path):
            raise SystemExit(f"missing {path}: build first (benchmarks/run does)")
    compat = cache_entry(args.build, "VELLANTO_SDL12_COMPAT")
    have_compat = bool(compat) and os.path.exists(compat)
    if not have_compat:
        log(f"sdl12-compat not found ({compat}): its figures are left out")

    workdir = tempfile.mkdtemp(prefix="vellanto-figures-", dir=args.build)
    counts = instruction_counts(frame_count, workdir, args.frames)
    xvfb = XServer(os.path.join(workdir, "xvfb.log"))
    try:
        base = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        x11 = {**base, "DISPLAY": xvfb.name, "SDL_VIDEODRIVER": "x11"}
        dummy = run_benchmarks(bench, "dummy driver", {**base, "SDL_VIDEODRIVER": "dummy"},
                               workdir, workdir)
        xbench = run_benchmarks(bench, "X11 driver under Xvfb", x11, workdir, workdir)
        cbench = None
        if have_compat:
            cbench = run_benchmarks(bench, "sdl12-compat under Xvfb",
                                    {**x11, "LD_PRELOAD": compat}, workdir, workdir,
                                    ["--benchmark_filter=UpdateInPlay|BM_Frame|FlipOnly"])

        log(f"\n== Side by side under Xvfb {xvfb.name}: {args.rounds} rounds of "
            f"{args.seconds:g} s each, game then floor ==")
        log(f"{'round':>5} {'program':>8} {'CPU s':>7} {'peak KiB':>9} {'anon KiB':>9} "
            f"{'wall s':>7} {'Xvfb CPU s':>10} {'exit':>4} quit")
        runs = {"game": [], "floor": []}
        for i in range(1, args.rounds + 1):
            for name, program in (("game", game), ("floor", floor)):
                r = run_for(program, xvfb, args.seconds, workdir)
                runs[name].append(r)
                log(f"{i:>5} {name:>8} {r['cpu']:>7.3f} {r['rss_kib']:>9} {r['anon_kib']:>9} "
                    f"{r['wall']:>7.2f} {r['server_cpu']:>10.2f} {r['status']:>4} {r['quit']}")

        log(f"\n== Frames a second, one run of {args.seconds:g} s each, counted at SDL_Flip ==")
        fps = {}
        libraries = [("SDL 1.2", [], {})]
        if have_compat:
            libraries += [("sdl12-compat", [compat], {}),
                          ("sdl12-compat, software hints", [compat], SOFTWARE_HINTS)]
        for lib_name, preload, hints in libraries:
            for name, program in (("game", game), ("floor", floor)):
                flip_file = os.path.join(workdir, "flips")
                r = run_for(program, xvfb, args.seconds, workdir,
                            preload=[counter] + preload, flip_file=flip_file, extra_env=hints)
                fps[(lib_name, name)] = r
                log(f"{lib_name:>12} {name:>6}: {r['fps']:7.1f} frames/s, CPU {r['cpu']:.3f} s, "
                    f"peak {r['rss_kib']} KiB, exit {r['status']}, quit {r['quit']}")
    finally:
        xvfb.close()

    web = None
    if args.web:
        log(f"\n== The web page in headless Chromium, one run of {args.seconds:g} s, "
            f"counted at SDL_Flip ==")
        web = browser_fps(args.web, args.driver, args.seconds, workdir)
        web["sizes"] = page_sizes(args.web)
        log(f"     browser   game: {web['fps']:7.1f} frames/s; SDL_Delay entered by ms "
            f"(twice a wait): {web['delays']}")
        for name, (raw, packed) in web["sizes"].items():
            log(f"{name:>15}: {raw:>7} bytes, {packed:>6} with gzip -9")

    med = {n: {k: statistics.median(r[k] for r in rs) for k in ("cpu", "rss_kib", "anon_kib", "server_cpu", "wall")}
           for n, rs in runs.items()}
    bad = [r for rs in runs.values() for r in rs if r["status"] != 0 or r["quit"] != "Escape"]

    update = xbench["BM_UpdateInPlay"]["cpu_ns"]
    paused = xbench["BM_PausedFlip"]["cpu_ns"]
    update_in_frame = xbench["BM_UpdateAfterFlip"]["cpu_ns"] - paused
    flip_after_update = xbench["BM_FlipAfterUpdate"]["cpu_ns"] - paused
    frame = xbench["BM_Frame/real_time"]["real_ns"]
    flip = xbench["BM_FlipOnly/real_time"]["real_ns"]
    walls = 2 * xbench["BM_FillRect/0/0"]["cpu_ns"]
    wall_after_flip = xbench["BM_FillRect/0/1"]["cpu_ns"] - paused
    cpu_ratio = med["game"]["cpu"] / med["floor"]["cpu"]
    rss_diff = med["game"]["rss_kib"] - med["floor"]["rss_kib"]
    anon_diff = med["game"]["anon_kib"] - med["floor"]["anon_kib"]
    game_fps = fps[("SDL 1.2", "game")]["fps"]

    def ok(flag):
        return "met" if flag else "MISSED"

    def us(ns):
        return f"{ns / 1e3:.2f} us"

    log("\n== Summary (medians) ==")
    c = counts
    log(f"callgrind, dummy driver, {c['frames']} frames: a whole frame {c['frame']:.0f} "
        f"instructions: update {c['update']:.0f} (SDL_FillRect {c['fill']:.0f}, the rest "
        f"{c['rest']:.0f}, of which the game's own code {c['game_code']:.0f}), SDL_Flip "
        f"{c['flip']:.0f}, the event drain {c['events']:.0f}; "
        f"{'the same in a second run' if c['repeat'] else 'NOT the same in a second run'}")
    log(f"the game's own code is {100 * c['game_code'] / c['update']:.1f} % of update; "
        f"SDL_FillRect calls {c['fills']}, the design's {c['design_fills']} (target the same: "
        f"{ok(c['fills'] == c['design_fills'])})")
    log(f"dummy driver: update in play {us(dummy['BM_UpdateInPlay']['cpu_ns'])}, whole frame "
        f"{us(dummy['BM_Frame/real_time']['real_ns'])}, flip alone "
        f"{us(dummy['BM_FlipOnly/real_time']['real_ns'])}")
    log(f"Xvfb: whole frame {us(frame)}, flip alone {us(flip)}")
    log(f"Xvfb: goal frame {us(xbench['BM_UpdateGoal']['cpu_ns'])} CPU, won frame without its "
        f"wait {us(xbench['BM_UpdateWon']['cpu_ns'])} CPU, drawAll "
        f"{us(xbench['BM_DrawAll/1']['cpu_ns'])}, collides "
        f"{xbench['BM_Collides/0']['cpu_ns']:.1f} ns")
    log(f"Xvfb: update in play alone {us(update)} = {100 * update / frame:.2f} % of a whole frame; "
        f"the two side walls' fills are {us(walls)} of it")
    log(f"Xvfb: update in play right after a flip {us(update_in_frame)} = "
        f"{100 * update_in_frame / frame:.2f} % of a whole frame; one side wall's fill after a "
        f"flip {us(wall_after_flip)} (pausing around the flip, {us(paused)}, taken off both)")
    log(f"Xvfb CPU of a frame: {us(xbench['BM_Frame/real_time']['cpu_ns'])}, of which update "
        f"after a flip {us(update_in_frame)} and the flip after update {us(flip_after_update)}; "
        f"the flip of an image nothing drew on {us(xbench['BM_FlipOnly/real_time']['cpu_ns'])}")
    log(f"CPU: game {med['game']['cpu']:.3f} s, floor {med['floor']['cpu']:.3f} s, "
        f"game/floor {cpu_ratio:.3f}; "
        f"the difference is {1e6 * (med['game']['cpu'] - med['floor']['cpu']) / (game_fps * med['game']['wall']):.1f}"
        f" us a frame at {game_fps:.0f} frames/s")
    log(f"peak memory: game {med['game']['rss_kib']} KiB, floor {med['floor']['rss_kib']} KiB, "
        f"difference {rss_diff} KiB (target within 1024 KiB: {ok(abs(rss_diff) <= 1024)}); "
        f"anonymous: game {med['game']['anon_kib']} KiB, floor {med['floor']['anon_kib']} KiB, "
        f"difference {anon_diff} KiB (within 1024 KiB: {ok(abs(anon_diff) <= 1024)})")
    log(f"Xvfb's own CPU while each ran: game {med['game']['server_cpu']:.2f} s, "
        f"floor {med['floor']['server_cpu']:.2f} s")
    for (lib_name, name), r in fps.items():
        log(f"{lib_name}: {name} shows {r['fps']:.1f} frames/s, CPU {r['cpu']:.2f} s "
            f"({r['cpu'] / r['wall']:.2f} s a second), peak {r['rss_kib']} KiB "
            f"({r['rss_kib'] / 1024:.1f} MiB)")
    if web:
        packed = sum(p for _, p in web["sizes"].values())
        log(f"browser: game shows {web['fps']:.1f} frames/s in headless Chromium, "
            f"{web['fps'] / game_fps:.2f} of the {game_fps:.1f} on SDL 1.2 under Xvfb; the page "
            f"transfers {packed / 1024:.1f} KiB with gzip -9 ("
            + ", ".join(f"{n} {p / 1024:.1f}" for n, (_, p) in web["sizes"].items()) + ")")
    if cbench:
        log(f"sdl12-compat, unpaced: whole frame {us(cbench['BM_Frame/real_time']['real_ns'])} "
            f"({1e9 / cbench['BM_Frame/real_time']['real_ns']:.0f} frames/s), flip alone "
            f"{us(cbench['BM_FlipOnly/real_time']['real_ns'])}, update in play "
            f"{us(cbench['BM_UpdateInPlay']['cpu_ns'])}")
    if bad:
        log(f"{len(bad)} side-by-side runs did not quit cleanly on Escape")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
