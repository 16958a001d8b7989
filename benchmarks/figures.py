"""Measures the game and writes the performance page: the instruction
counts, the Google Benchmark cases, and every platform side by side.

The instruction counts come from callgrind, on the dummy driver, and need no
display. Everything else runs under one Xvfb, started by playkit's XServer
(24-bit screen, so SDL_ANYFORMAT gives the programs a 32-bit surface; the
server dies with this script), each program started and its window found as
the real-window suites do it (playkit.xsession). The platforms run one after another, every
one once a round, the order turned by one each round: the game on classic
SDL 1.2, on sdl12-compat as it comes and as the game sets it, the Windows
build under Wine with two of SDL's Windows drivers, the game as Debian 13
installs it (inside a Debian 13 root, on that release's sdl12-compat), the web
page in headless Chromium (at its own speed and with its CPU slowed four and
six times) and Firefox ESR, each on a desktop's window and on a phone's touch
screen, and the floor (the same window and loop with nothing drawn) on
classic SDL, with SDL_ASYNCBLIT, and under Wine at the game's depth and at
32 bits. Frames are counted at SDL_Flip by benchmarks/flip_counter.cpp:
preloaded in front of SDL on Linux, built as a stand-in SDL.dll under Wine;
the page counts its own. A program is left running for --seconds from the
moment its window appears, then its CPU seconds (user + system), peak
resident memory (VmHWM), resident anonymous memory (RssAnon) and llvmpipe
threads are read from /proc (playkit.procfs) and it is sent an Escape key
press (the pointer moved over its window first); SIGTERM only if it has not
quit 10 s later, which the output says. The machine's figures (processor,
memory, the CPU busy over the run, the load) come from /proc too. After the
rounds come the web page's input latency from a key and from a finger, its
time to the first frame, and its renderer's memory over minutes of play.

Run from the source root as `python3 -m benchmarks.figures`; benchmarks/run
builds everything first and asks for the page in docs/.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchmarks import page
from benchmarks.callgrind import Profile
from playkit import court, procfs, wine
from playkit.browser import Bridge, BrowserGame, Site
from playkit.xsession import XGame, XServer

# The pacing rule's ceiling: at most two frames every 5 ms.
CEILING = 400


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


class Program(XGame):
    """One run of a measured program on the run's Xvfb, started and watched
    as the real-window suites start and watch the game: the whole command
    line given, its window found by its title."""

    def __init__(self, command, work_dir, log_dir, server, preload, env):
        self.full_command = command
        super().__init__(command[0], work_dir, log_dir, server=server, preload=preload, env=env)

    def command(self, binary):
        return self.full_command

    def wait_for_window(self):
        """The window alone, with no wait for a first frame: the floor draws
        nothing."""
        self.window, self.wm_name, self.net_wm_name = self.wait_for_titled_window(
            "a window titled Vellanto",
            lambda status: "the program exited with status %d first" % status)
        origin = self.window.translate_coords(self.server.root, 0, 0)
        self.origin = (-origin.x, -origin.y)


def seconds_running(pid):
    """How long a process has run: the boot-time clock is the one /proc's
    start times count on."""
    return time.clock_gettime(time.CLOCK_BOOTTIME) - procfs.start_seconds(pid)


def run_for(command, xvfb, seconds, work_dir, log_dir, env, preload=None,
            windows_exe=None):
    """Runs command on xvfb with env, and preload in front of SDL, until its
    window has been up for seconds; returns its figures. The program measured
    is the process started, or, for windows_exe, the process that Wine runs
    it in. Its CPU seconds and peak memory are read from /proc just before the
    Escape, and the CPU is divided by the time it had run then. When env names
    VELLANTO_FLIP_COUNT the flip counter's file is read: as a Windows program
    sees it under Wine (Z: is /), or as it is."""
    load = os.getloadavg()[0]
    flip_file = env.get("VELLANTO_FLIP_COUNT")
    if flip_file:
        flip_file = flip_file.removeprefix("Z:")
        if os.path.exists(flip_file):
            os.unlink(flip_file)
    server_before = procfs.cpu_seconds(xvfb.process.pid)
    server_start = time.monotonic()
    os.makedirs(log_dir, exist_ok=True)
    program = Program(command, work_dir, log_dir, xvfb, preload, env)
    quit_by = "Escape"
    result = {"cpu_per_s": 0.0, "rss_kib": 0, "anon_kib": 0, "llvmpipe": 0, "fps": 0.0,
              "load": load}
    try:
        program.wait_for_window()
    except AssertionError as e:
        quit_by = f"no window: {e}"
    # Wine starts a Windows program through start.exe, in a process of its own.
    pid = program.process.pid
    if windows_exe and program.window is not None:
        pid = next(iter(wine.processes_running(windows_exe)), None)
        if pid is None:
            quit_by = "no Wine process"
    if program.window is not None and pid is not None:
        time.sleep(seconds)
        try:
            result["cpu_per_s"] = procfs.cpu_seconds(pid) / seconds_running(pid)
            memory = procfs.status_fields(pid, "VmHWM", "RssAnon")
            result["rss_kib"], result["anon_kib"] = memory["VmHWM"], memory["RssAnon"]
            result["llvmpipe"] = sum(t.startswith("llvmpipe") for t in procfs.thread_names(pid))
        except OSError:
            quit_by = "gone before the Escape"
        # With no window manager, focus can be left on nothing by a window
        # that has gone, so the key goes to the focused window under the
        # pointer.
        program.focus_game()
        program.tap("Escape")
    try:
        program.process.wait(10.0)
    except subprocess.TimeoutExpired:
        program.process.terminate()
        quit_by = "SIGTERM"
        program.process.wait()
    result.update(status=program.process.returncode, quit=quit_by,
                  server_cpu_per_s=(procfs.cpu_seconds(xvfb.process.pid) - server_before)
                  / (time.monotonic() - server_start))
    if flip_file:
        try:
            with open(flip_file) as f:
                flips, span = f.read().split()
            result["fps"] = int(flips) / float(span)
        except (OSError, ValueError, ZeroDivisionError):
            result["quit"] += ", no flip count"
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


# The files the page asks for as it loads: the page, its own script and
# stylesheet, Emscripten's script and the module that script fetches, the
# manifest the page links to, the small icon it names as the tab's and the
# service worker it registers.
FIRST_LOAD = ("index.html", "page.js", "vellanto.css", "index.js", "index.wasm",
              "manifest.webmanifest", "icon-192.png", "sw.js")


def kept_files(worker):
    """The files a service worker's code keeps: the names in its FILES table,
    without the digest the page names them with ("page.js?v=...")."""
    found = re.search(r"const FILES = \{([^}]*)\}", worker)
    if not found:
        raise ValueError("the service worker names no FILES")
    return [name.split("?")[0] for name in re.findall(r"'([^']+)':", found.group(1))]


def page_sizes(site):
    """The web page's first visit, each file with its size as it is and under
    gzip -9: the files the page asks for as it loads; the files its service
    worker asks for again as it installs, past the browser's HTTP cache; and,
    apart, the manifest's icons that the page does not load, which a browser
    fetches only to install the page."""
    def sizes(names):
        found = {}
        for name in names:
            with open(os.path.join(site, name), "rb") as f:
                data = f.read()
            found[name] = (len(data), len(gzip.compress(data, 9)))
        return found

    with open(os.path.join(site, "sw.js")) as f:
        kept = kept_files(f.read())
    with open(os.path.join(site, "manifest.webmanifest")) as f:
        icons = [icon["src"] for icon in json.load(f)["icons"]
                 if icon["src"] not in FIRST_LOAD]
    return {"load": sizes(FIRST_LOAD), "worker": sizes(kept), "icons": sizes(icons)}


# The browsers the page is measured in, by the kind bridge.js takes.
BROWSERS = {"chromium": ("chromium", "chromium-browser"), "firefox": ("firefox-esr", "firefox")}
BROWSER_NAMES = {"chromium": "Chromium", "firefox": "Firefox ESR"}
# The screens: a desktop's window, and a phone's touch screen in CSS pixels.
SCREENS = {"desktop": (1280, 800, False), "phone": (390, 844, True)}
SCREEN_NAMES = {"desktop": "desktop 1280x800", "phone": "phone 390x844, touch"}
# Each browser's settings: Chromium at its own speed and slowed four and six
# times (DevTools' CPU throttling), as on a mid-range and a slow phone.
WEB_SETTINGS = [("chromium", 1), ("chromium", 4), ("chromium", 6), ("firefox", 1)]
# Seconds the page plays before its frames are counted: its WebAssembly is
# compiled again by the browser's optimising tier meanwhile.
WARM_UP = 2.0
# The red paddle's middle column, where the input probe looks.
RED_COLUMN = court.RED_X + court.PADDLE_W // 2
LATENCY_SAMPLES = 50
START_RUNS = 5
MEMORY_SECONDS = 120
MEMORY_EVERY = 10


def browser_path(kind):
    return next(filter(None, map(shutil.which, BROWSERS[kind])), None)


def is_renderer(pid, kind="chromium"):
    """Whether pid is a process that runs pages: Chromium's renderers, or
    Firefox's content processes for tabs."""
    # Both browsers rewrite the command line of the processes they start into
    # one string, so the words are looked for inside it.
    try:
        line = b" ".join(procfs.command_line(pid))
    except OSError:
        return False
    if kind == "chromium":
        return b"--type=renderer" in line
    return b"-contentproc" in line and line.endswith(b" tab")


class WebPage:
    """The page served on 127.0.0.1 and open in a browser of its own, for
    the figures of one setting; a context manager that closes both."""

    def __init__(self, site, driver, workdir, kind, screen=None, throttle=None):
        self.kind = kind
        self.server = Site(site)
        self.bridge = Bridge(shutil.which("node"), browser_path(kind),
                             os.path.join(driver, "node_modules"),
                             os.path.join(workdir, f"bridge-{kind}.log"), kind)
        try:
            self.game = BrowserGame(self.bridge, self.server.origin + "/index.html",
                                    SCREENS[screen] if screen else None,
                                    throttle=throttle if throttle and throttle != 1 else None)
            self.game.wait_for_page()
        except BaseException:
            self.close()
            raise

    def pids(self):
        return procfs.descendants(self.bridge.process.pid)

    def renderers(self):
        return [p for p in self.pids() if is_renderer(p, self.kind)]

    def close(self):
        self.bridge.close()
        self.server.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def status_kib(pid, name):
    try:
        return procfs.status_fields(pid, name).get(name, 0)
    except OSError:
        return 0


def browser_cpu(pids):
    total = 0.0
    for pid in pids:
        try:
            total += procfs.cpu_seconds(pid)
        except OSError:
            pass
    return total


def browser_run(site, driver, seconds, workdir, kind="chromium", screen="desktop", throttle=1):
    """The web page in a headless browser for seconds, counted after WARM_UP
    seconds from its first frame; frames counted at SDL_Flip by the page's own
    counter. CPU is that of every process of the browser over the same
    stretch, peak memory that of its largest renderer (the process that runs
    the game).

    It uses the web cases' server and browser driver (playkit.browser).
    """
    load = os.getloadavg()[0]
    with WebPage(site, driver, workdir, kind, screen, throttle) as web:
        game = web.game
        time.sleep(WARM_UP)
        pids = web.pids()
        probe = "[performance.now(), window.__vellantoCounts.flips]"
        cpu_before = browser_cpu(pids)
        start, first = game.evaluate(probe)
        time.sleep(seconds)
        end, last = game.evaluate(probe)
        cpu = browser_cpu(pids) - cpu_before
        peak = max((status_kib(p, "VmHWM") for p in web.renderers()), default=0)
        counts = game.counts()
    elapsed = (end - start) / 1000
    return {"fps": (last - first) / elapsed, "cpu_per_s": cpu / elapsed, "rss_kib": peak,
            "anon_kib": 0, "llvmpipe": 0, "server_cpu_per_s": 0.0, "status": 0,
            "quit": "page closed", "delays": counts["delays"], "load": load,
            "animation_frames": counts["animationFrames"], "turns": counts["turns"]}


def input_latency(site, driver, workdir, kind, source, samples):
    """Milliseconds from a key press (source "key", on the desktop screen) or
    a finger put down (source "finger", on the phone's touch screen) to the
    first frame shown with the red paddle moved, samples times: each input
    held until the change is shown, then let go. A game that has ended (a
    point scored makes it end in time) is loaded again."""
    found = []
    with WebPage(site, driver, workdir, kind, "desktop" if source == "key" else "phone") as web:
        game = web.game
        time.sleep(WARM_UP)
        if source == "key":
            up, down = "a", "z"
        else:
            box = game.evaluate("(() => { const b = document.getElementById('canvas')"
                                ".getBoundingClientRect(); return [b.left, b.top, b.width, "
                                "b.height]; })()")
            x = box[0] + box[2] / 4
            up, down = (x, box[1] + box[3] / 4), (x, box[1] + 3 * box[3] / 4)
        while len(found) < samples:
            if not game.evaluate("document.getElementById('over').hidden"):
                game.reload()
                game.wait_for_page()
                time.sleep(WARM_UP)
            found.append(game.input_latency(source, RED_COLUMN, up, down))
    return found


def start_times(site, driver, workdir, kind, runs):
    """Milliseconds from the start of the page's loading to its first frame
    (the page's clock at the first SDL_Flip), in a new browser each time: no
    HTTP cache, no service worker."""
    found = []
    for _ in range(runs):
        with WebPage(site, driver, workdir, kind) as web:
            found.append(web.game.counts()["firstFlipAt"])
    return found


def renderer_memory(site, driver, workdir, seconds, every):
    """The resident memory of the renderer that runs the game, in Chromium on
    the desktop screen, every so many seconds from the first frame over
    seconds of play (the ball in play, nobody at the paddles), and its peak."""
    samples = []
    with WebPage(site, driver, workdir, "chromium", "desktop") as web:
        began = time.monotonic()
        while True:
            at = time.monotonic() - began
            pids = web.renderers()
            samples.append((at, max((status_kib(p, "VmRSS") for p in pids), default=0)))
            if at >= seconds:
                break
            time.sleep(min(every, seconds - at))
        peak = max((status_kib(p, "VmHWM") for p in web.renderers()), default=0)
        frames = web.game.counts()["flips"]
    return {"samples": samples, "peak_kib": peak, "frames": frames}


def web_figures(args, workdir):
    """Input latency, time to the first frame and the renderer's memory."""
    kinds = [k for k in BROWSERS if browser_path(k)]
    found = {"latency": {}, "start": {}, "memory": None}
    log(f"\n== The web page: input latency ({args.latency_samples} inputs each), time to "
        f"the first frame ({START_RUNS} loads each), the renderer's memory "
        f"({args.memory_seconds:g} s) ==")
    for kind in kinds:
        for source in ("key", "finger"):
            ms = input_latency(args.web, args.driver, workdir, kind, source,
                               args.latency_samples)
            found["latency"][f"{kind}_{source}"] = ms
            log(f"{BROWSER_NAMES[kind]}, {source}: median {statistics.median(ms):.1f} ms, "
                f"{min(ms):.1f} to {max(ms):.1f}")
        found["start"][kind] = start_times(args.web, args.driver, workdir, kind, START_RUNS)
        log(f"{BROWSER_NAMES[kind]}: first frame at {found['start'][kind]} ms")
    if "chromium" in kinds and args.memory_seconds > 0:
        found["memory"] = renderer_memory(args.web, args.driver, workdir, args.memory_seconds,
                                          MEMORY_EVERY)
        log("Chromium renderer, resident KiB: " + ", ".join(
            f"{at:.0f} s {kib}" for at, kib in found["memory"]["samples"])
            + f"; peak {found['memory']['peak_kib']} KiB")
    return found


class Medians(dict):
    """Benchmark medians by name; a fixed iteration count in the name is
    left out ("BM_PausedFlip" finds "BM_PausedFlip/iterations:3000")."""

    def __missing__(self, name):
        for key, value in self.items():
            if key.startswith(name + "/iterations:"):
                return value
        raise KeyError(name)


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
    # Sprite::draw paints its rectangle once and, when the sprite moved,
    # erases the old one first; every other fill in update is a score bar.
    draw = update.function("Sprite::draw")
    figures["paints"] = update.calls[draw]
    figures["erases"] = update.calls_from[draw, fill] - figures["paints"]
    figures["bars"] = update.calls[fill] - update.calls_from[draw, fill]
    figures["points"] = update.calls_to("Player::addScore")
    for key in ("frame", "update", "fill", "rest", "game_code", "flip", "events"):
        log(f"{key:>10}: {figures[key]:10.1f} instructions a frame")
    log(f"SDL_FillRect calls: {figures['fills']} in {counted} frames: {figures['paints']} "
        f"paints, {figures['erases']} erases, {figures['bars']} bars for {figures['points']} "
        f"points; the second whole-frame run "
        f"{'gave the same counts' if figures['repeat'] else 'DIFFERS'}; update counted "
        f"alone and inside whole frames {'agree' if figures['update'] == figures['update_in_frames'] else 'DIFFER'}")
    return figures


class Platform:
    """One program on one platform, as the interleaved runs start it."""

    def __init__(self, key, label, command, kind="linux", preload=(), env=None, cwd=None):
        self.key, self.label, self.command, self.kind = key, label, command, kind
        self.preload, self.env, self.cwd = list(preload), dict(env or {}), cwd


def wine_folder(windows, workdir):
    """A folder holding the Windows game and floor with the counting SDL.dll in
    place of the real one, which lies beside it as SDL_real.dll."""
    folder = os.path.join(workdir, "windows")
    os.makedirs(folder, exist_ok=True)
    for name in ("vellanto.exe", os.path.join("benchmarks", "vellanto_floor.exe")):
        shutil.copy(os.path.join(windows, name), folder)
    shutil.copy(os.path.join(windows, "SDL.dll"), os.path.join(folder, "SDL_real.dll"))
    shutil.copy(os.path.join(windows, "benchmarks", "flip_counter", "SDL.dll"), folder)
    return folder


def debian13_platform(root, counter, workdir):
    """The game as Debian 13 installs it, on that release's sdl12-compat, run
    inside the root that tests/debian13/make-root made, through
    tests/debian13/enter, which lets the root see the working directory: the
    flip counter goes in there with it. The label names the versions the root
    holds."""
    enter = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "tests", "debian13", "enter")
    root = os.path.abspath(root)
    inside = os.path.join(workdir, "flip_counter.so")
    shutil.copy(counter, inside)

    def version(package, parts):
        full = subprocess.run([enter, root, "dpkg-query", "-W", "-f=${Version}", package],
                              cwd=workdir, capture_output=True, text=True, check=True).stdout
        # 2.32.4+dfsg-1 is SDL 2.32.4, Debian's first package of it.
        return ".".join(full.split("-")[0].split("+")[0].split(".")[:parts])

    label = (f"Debian 13 (sdl12-compat {version('libsdl1.2debian', 3)} on SDL "
             f"{version('libsdl2-2.0-0', 2)})")
    return Platform("debian13", label, [enter, root, "/usr/games/vellanto"], cwd=workdir,
                    env={"LD_PRELOAD": inside})


def platforms(args, compat, workdir):
    game = os.path.join(args.build, "vellanto")
    floor = os.path.join(args.build, "benchmarks", "vellanto_floor")
    found = [
        Platform("classic", "classic SDL 1.2", [game]),
        Platform("floor", "the floor, classic SDL 1.2", [floor]),
        # SDL_ASYNCBLIT lets SDL 1.2 hand the image to the X server without
        # waiting for it to be shown.
        Platform("floor_async", "the floor, classic, SDL_ASYNCBLIT added", [floor, "16", "async"]),
    ]
    if compat:
        found += [
            # An empty SDL_RENDER_DRIVER: the player has chosen, so the game
            # sets no hint, and SDL reads an empty hint as none: sdl12-compat
            # takes the path it takes by itself.
            Platform("compat_default", "sdl12-compat, as it comes", [game], preload=[compat],
                     env={"SDL_RENDER_DRIVER": ""}),
            Platform("compat", "sdl12-compat, as the game sets it", [game], preload=[compat]),
        ]
    if args.debian13:
        found.append(debian13_platform(args.debian13, os.path.join(
            args.build, "benchmarks", "vellanto_flip_counter.so"), workdir))
    if args.windows:
        folder = wine_folder(args.windows, workdir)
        exe = os.path.join(folder, "vellanto.exe")
        floor_exe = os.path.join(folder, "vellanto_floor.exe")
        found += [
            Platform("wine", "Windows build under Wine (windib)", ["wine", exe], "wine",
                     cwd=folder),
            Platform("wine_directx", "Windows build under Wine, directx", ["wine", exe], "wine",
                     env={"SDL_VIDEODRIVER": "directx"}, cwd=folder),
            Platform("wine_floor", "the floor under Wine", ["wine", floor_exe], "wine",
                     cwd=folder),
            Platform("wine_floor_32", "the floor under Wine, 32-bit screen",
                     ["wine", floor_exe, "32"], "wine", cwd=folder),
        ]
    if args.web:
        for kind, throttle in WEB_SETTINGS:
            if not browser_path(kind):
                log(f"no {BROWSER_NAMES[kind]}: its figures are left out")
                continue
            for screen in SCREENS:
                # WebDriver BiDi makes no touch screen of Firefox's window.
                where = ("phone 390x844" if (kind, screen) == ("firefox", "phone")
                         else SCREEN_NAMES[screen])
                label = (f"web page, {BROWSER_NAMES[kind]}"
                         + (f" x{throttle}" if kind == "chromium" else "") + f", {where}")
                p = Platform(f"web_{kind}_x{throttle}_{screen}", label, [], "web")
                p.web = {"kind": kind, "throttle": throttle, "screen": screen}
                found.append(p)
    return found


def run_platform(platform, args, xvfb, counter, prefix, workdir, round_number):
    if platform.kind == "web":
        return browser_run(args.web, args.driver, args.seconds, workdir, **platform.web)
    flips = os.path.join(workdir, "flips")
    preload = None
    if platform.kind == "wine":
        env = dict(wine.environment(prefix), VELLANTO_FLIP_COUNT="Z:" + flips)
    else:
        env = {"SDL_VIDEODRIVER": "x11", "VELLANTO_FLIP_COUNT": flips}
        preload = " ".join([counter] + platform.preload)
    env.update(platform.env)
    log_dir = os.path.join(workdir, "logs", f"{platform.key}.{round_number}")
    return run_for(platform.command, xvfb, args.seconds, platform.cwd or workdir, log_dir, env,
                   preload, windows_exe=platform.command[1] if platform.kind == "wine" else None)


def interleaved_runs(found, args, xvfb, counter, prefix, workdir):
    """Every platform once a round, the order turned by one each round, so
    that a change in the machine's load falls on all of them alike."""
    log(f"\n== Every platform under Xvfb {xvfb.name}: {args.rounds} rounds of {args.seconds:g} s "
        f"each, order turned each round, frames counted at SDL_Flip ==")
    log(f"{'round':>5} {'platform':<42} {'frames/s':>8} {'CPU s/s':>7} {'peak KiB':>9} "
        f"{'llvmpipe':>8} {'X CPU s/s':>9} {'exit':>4} quit")
    runs = {p.key: [] for p in found}
    for i in range(args.rounds):
        for p in found[i % len(found):] + found[:i % len(found)]:
            r = run_platform(p, args, xvfb, counter, prefix, workdir, i + 1)
            runs[p.key].append(r)
            log(f"{i + 1:>5} {p.label:<42} {r['fps']:>8.1f} {r['cpu_per_s']:>7.2f} "
                f"{r['rss_kib']:>9} {r['llvmpipe']:>8} {r['server_cpu_per_s']:>9.2f} "
                f"{r['status']:>4} {r['quit']}")
    return runs


def summarise(found, runs):
    """Medians of each platform's rounds, the range of its frame rates, and
    its ratios to classic SDL 1.2 and to the pacing rule's ceiling."""
    table = {}
    for p in found:
        rs = runs[p.key]
        row = {k: statistics.median(r[k] for r in rs)
               for k in ("fps", "cpu_per_s", "rss_kib", "anon_kib", "server_cpu_per_s")}
        row.update(label=p.label, kind=p.kind, fps_low=min(r["fps"] for r in rs),
                   fps_high=max(r["fps"] for r in rs),
                   llvmpipe=max(r["llvmpipe"] for r in rs))
        if p.kind == "web":
            row.update(browser=p.web["kind"], throttle=p.web["throttle"],
                       screen=p.web["screen"])
        table[p.key] = row
    for row in table.values():
        row["to_classic"] = row["fps"] / table["classic"]["fps"]
        row["to_ceiling"] = row["fps"] / CEILING
    return table


def opengl(display):
    """The OpenGL renderer that glxinfo finds on the display, and whether
    Mesa calls it accelerated."""
    found = {"renderer": "not measured (no glxinfo)", "accelerated": "not measured"}
    try:
        out = subprocess.run(["glxinfo", "-B"], env={**os.environ, "DISPLAY": display},
                             capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return found
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key == "OpenGL renderer string":
            found["renderer"] = value.strip()
        elif key == "Accelerated":
            found["accelerated"] = value.strip()
    return found


def machine():
    """What the figures were measured on."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    def git(*command):
        return subprocess.run(["git", "-C", repo, *command], capture_output=True,
                              text=True).stdout.strip()

    versions = {}
    for package in ("libsdl1.2debian", "libsdl1.2-compat", "libsdl2-2.0-0", "wine", "chromium",
                    "firefox-esr", "libgl1-mesa-dri"):
        versions[package] = subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
            text=True).stdout.strip() or "not installed"
    try:
        devices = sorted(os.listdir("/dev/dri"))
    except OSError:
        devices = []
    return {"cpu": procfs.processor_model(), "cores": os.cpu_count(),
            "memory_gib": procfs.memory_kib() / 1024 / 1024,
            "gpu_devices": devices,
            "commit": git("rev-parse", "--short=12", "HEAD"),
            "dirty": bool(git("status", "--porcelain", "--untracked-files=no")),
            "versions": versions}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the release build directory")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--web", help="the web page's folder, as scripts/web builds it")
    parser.add_argument("--driver", help="the folder where npm installed puppeteer-core, the browser driver")
    parser.add_argument("--windows", help="the Windows build, made with its benchmarks")
    parser.add_argument("--debian13", help="a Debian 13 root with the game installed, "
                        "as tests/debian13/make-root makes it")
    parser.add_argument("--frames", type=int, default=3000,
                        help="frames of scripted play under callgrind")
    parser.add_argument("--latency-samples", type=int, default=LATENCY_SAMPLES,
                        help="inputs timed for each browser and kind of input")
    parser.add_argument("--memory-seconds", type=float, default=MEMORY_SECONDS,
                        help="seconds of play over which the renderer's memory is read "
                        "(0: not read)")
    parser.add_argument("--page", help="write the performance page and its charts here")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    bench = os.path.join(args.build, "benchmarks", "vellanto_bench")
    counter = os.path.join(args.build, "benchmarks", "vellanto_flip_counter.so")
    frame_count = os.path.join(args.build, "benchmarks", "vellanto_frame_count")
    for path in (bench, counter, frame_count):
        if not os.path.exists(path):
            raise SystemExit(f"missing {path}: build first (benchmarks/run does)")
    compat = cache_entry(args.build, "VELLANTO_SDL12_COMPAT")
    if not (compat and os.path.exists(compat)):
        log(f"sdl12-compat not found ({compat}): its figures are left out")
        compat = None

    stamp = machine()
    load_before = os.getloadavg()[0]
    busy_before, started = procfs.busy_seconds(), time.monotonic()
    stamp["started"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    workdir = tempfile.mkdtemp(prefix="vellanto-figures-", dir=args.build)
    # ld.so splits LD_PRELOAD at spaces: a build under a folder whose path has
    # one preloads the counter through a link from a folder that has none.
    links = tempfile.mkdtemp(prefix="vellanto-preload-", dir="/tmp")
    if any(c.isspace() for c in counter):
        os.symlink(counter, os.path.join(links, os.path.basename(counter)))
        counter = os.path.join(links, os.path.basename(counter))
    counts = instruction_counts(frame_count, workdir, args.frames)
    prefix = None
    if args.windows:
        prefix = os.path.join(workdir, "wine-prefix")
        wine.make_prefix(prefix)
    xvfb = XServer(os.path.join(workdir, "xvfb.log"))
    try:
        stamp["opengl"] = opengl(xvfb.name)
        base = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        x11 = {**base, "DISPLAY": xvfb.name, "SDL_VIDEODRIVER": "x11"}
        benches = {"dummy": run_benchmarks(bench, "dummy driver",
                                           {**base, "SDL_VIDEODRIVER": "dummy"}, workdir,
                                           workdir),
                   "xvfb": run_benchmarks(bench, "X11 driver under Xvfb", x11, workdir, workdir)}
        if compat:
            benches["compat"] = run_benchmarks(
                bench, "sdl12-compat under Xvfb, as the game sets it",
                {**x11, "LD_PRELOAD": compat}, workdir, workdir,
                ["--benchmark_filter=UpdateInPlay|BM_Frame|FlipOnly"])
        found = platforms(args, compat, workdir)
        runs = interleaved_runs(found, args, xvfb, counter, prefix, workdir)
    finally:
        xvfb.close()
        if prefix:
            wine.stop_prefix(prefix)
        shutil.rmtree(links, ignore_errors=True)
    stamp["busy_cores"] = (procfs.busy_seconds() - busy_before) / (time.monotonic() - started)
    samples = [r["load"] for rs in runs.values() for r in rs]
    stamp["load"] = {"before": load_before, "after": os.getloadavg()[0],
                     "low": min(samples), "high": max(samples)}

    web_sizes = page_sizes(args.web) if args.web else None
    web = web_figures(args, workdir) if args.web else None
    table = summarise(found, runs)
    bad = [(p.label, r) for p in found for r in runs[p.key]
           if r["status"] != 0 or r["quit"] not in ("Escape", "page closed")]
    report(counts, benches, table, runs, web_sizes, args)
    run = {"stamp": stamp, "counts": counts, "benches": benches, "rates": table,
           "runs": runs, "web_sizes": web_sizes, "web": web,
           "settings": {"rounds": args.rounds, "seconds": args.seconds, "frames": args.frames}}
    saved = os.path.join(workdir, "figures.json")
    with open(saved, "w") as f:
        json.dump(run, f, indent=1)
    log(f"\nthe figures are in {saved}")
    if args.page:
        page.write(args.page, run)
        log(f"wrote {os.path.join(args.page, page.PAGE)} and its charts")
    if bad:
        log(f"{len(bad)} runs did not end cleanly: " + "; ".join(
            f"{label}: exit {r['status']}, {r['quit']}" for label, r in bad))
        return 1
    return 0


def report(counts, benches, table, runs, web_sizes, args):
    """The summary on standard output."""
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
        f"SDL_FillRect calls {c['fills']}: {c['paints']} paints, {c['erases']} erases, "
        f"{c['bars']} bars")
    dummy, xbench = benches["dummy"], benches["xvfb"]
    paused = xbench["BM_PausedFlip"]["cpu_ns"]
    log(f"dummy driver: update in play {us(dummy['RallyBench/BM_UpdateInPlay']['cpu_ns'])}, "
        f"whole frame "
        f"{us(dummy['RallyBench/BM_Frame/real_time']['real_ns'])}, flip alone "
        f"{us(dummy['BM_FlipOnly/real_time']['real_ns'])}")
    log(f"Xvfb: whole frame {us(xbench['RallyBench/BM_Frame/real_time']['real_ns'])}, flip alone "
        f"{us(xbench['BM_FlipOnly/real_time']['real_ns'])}, update in play "
        f"{us(xbench['RallyBench/BM_UpdateInPlay']['cpu_ns'])}, update right after a flip "
        f"{us(xbench['RallyBench/BM_UpdateAfterFlip']['cpu_ns'] - paused)}")
    log(f"Xvfb: goal frame {us(xbench['GameBench/BM_UpdateGoal']['cpu_ns'])} CPU, "
        f"won frame without its wait {us(xbench['GameBench/BM_UpdateWon']['cpu_ns'])} CPU, drawAll "
        f"{us(xbench['GameBench/BM_DrawAll/1']['cpu_ns'])}, collides "
        f"{xbench['BM_Collides/0']['cpu_ns']:.1f} ns")
    if "compat" in benches:
        cb = benches["compat"]
        log(f"sdl12-compat as the game sets it, unpaced: whole frame "
            f"{us(cb['RallyBench/BM_Frame/real_time']['real_ns'])}, flip alone "
            f"{us(cb['BM_FlipOnly/real_time']['real_ns'])}")
    log(f"\n{'platform':<42} {'frames/s':>8} {'range':>13} {'to classic':>10} "
        f"{'to 400':>6} {'CPU s/s':>7} {'peak MiB':>8} {'llvmpipe':>8}")
    for row in table.values():
        log(f"{row['label']:<42} {row['fps']:>8.1f} {row['fps_low']:>6.0f} to "
            f"{row['fps_high']:<4.0f} {row['to_classic']:>10.2f} {row['to_ceiling']:>6.2f} "
            f"{row['cpu_per_s']:>7.2f} {row['rss_kib'] / 1024:>8.1f} {row['llvmpipe']:>8}")
    game, floor = table["classic"], table["floor"]
    rss_diff = game["rss_kib"] - floor["rss_kib"]
    anon_diff = game["anon_kib"] - floor["anon_kib"]
    log(f"peak memory, classic: game {game['rss_kib']:.0f} KiB, floor {floor['rss_kib']:.0f} KiB, "
        f"difference {rss_diff:.0f} KiB (within 1024 KiB: {ok(abs(rss_diff) <= 1024)}); "
        f"anonymous: difference {anon_diff:.0f} KiB (within 1024 KiB: "
        f"{ok(abs(anon_diff) <= 1024)})")
    if web_sizes:
        def packed(files):
            return sum(p for _, p in files.values()) / 1024

        load, worker = web_sizes["load"], web_sizes["worker"]
        log(f"the page's first load transfers {packed(load):.1f} KiB with gzip -9 ("
            + ", ".join(f"{n} {p / 1024:.1f}" for n, (_, p) in load.items())
            + f"); its service worker asks for {packed(worker):.1f} KiB more as it installs "
            f"({', '.join(worker)}); the icons, fetched only to install it: "
            + ", ".join(f"{n} {p / 1024:.1f}" for n, (_, p) in web_sizes["icons"].items()))

if __name__ == "__main__":
    sys.exit(main())
