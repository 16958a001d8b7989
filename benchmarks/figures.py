#!/usr/bin/python3
"""Runs the benchmarks and the side-by-side runs of the game and the floor,
and the web page in headless Chromium, and prints the figures that the
README's Performance section quotes.

Everything that needs a display runs under one Xvfb started here (24-bit
screen, so SDL_ANYFORMAT gives both programs a 32-bit surface). A program
under measurement is started, left running for --seconds, then sent an
Escape key press with xdotool (the pointer moved over its window first);
SIGTERM is sent only if it has not quit 5 s later, and the table says so.
CPU seconds (user + system) and peak resident memory are the child's own,
from wait4; the X server's CPU during the same run is read from /proc.

Called by benchmarks/run, which builds everything first.
"""
import argparse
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

COMPAT = "/usr/lib/x86_64-linux-gnu/sdl12-compat/libSDL-1.2.so.0"
TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests")


def log(*args):
    print(*args, flush=True)


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
             "-displayfd", str(write_end)],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not start")
        self.display = ":" + number

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # utime and stime are fields 14 and 15 of the whole line.
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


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


def run_for(program, xvfb, seconds, workdir, preload=None, flip_file=None):
    """Runs program for seconds under xvfb; returns its figures."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    env.update(DISPLAY=xvfb.display, SDL_VIDEODRIVER="x11")
    if preload:
        env["LD_PRELOAD"] = " ".join(preload)
    if flip_file:
        env["VELLANTO_FLIP_COUNT"] = flip_file
    server_before = xvfb.cpu_seconds()
    start = time.monotonic()
    with open(os.path.join(workdir, os.path.basename(program) + ".log"), "ab") as errors:
        proc = subprocess.Popen([program], cwd=workdir, env=env,
                                stdout=errors, stderr=errors)
    window = find_window(xvfb.display, proc)
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    quit_by = "Escape"
    if window is not None:
        # With no window manager, focus can be left on nothing by a window
        # that has gone, so the key goes to the focused window under the
        # pointer.
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300",
                        "windowfocus", "--sync", window, "key", "Escape"],
                       env={**os.environ, "DISPLAY": xvfb.display})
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
        "rss_kib": usage.ru_maxrss,
        "wall": time.monotonic() - start,
        "server_cpu": xvfb.cpu_seconds() - server_before,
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

    It uses the web cases' server and browser driver (tests/web).
    """
    sys.path[:0] = [os.path.join(TESTS, "web"), os.path.join(TESTS, "e2e")]
    from browser import Bridge, BrowserGame, Site
    server = Site(site)
    bridge = Bridge(shutil.which("node"), os.path.join(TESTS, "web", "bridge.js"),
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the release build directory")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--web", help="the web page's folder, as scripts/web builds it")
    parser.add_argument("--driver", help="the folder where npm installed playwright-core")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    game = os.path.join(args.build, "vellanto")
    floor = os.path.join(args.build, "benchmarks", "vellanto_floor")
    bench = os.path.join(args.build, "benchmarks", "vellanto_bench")
    counter = os.path.join(args.build, "benchmarks", "vellanto_flip_counter.so")
    for path in (game, floor, bench, counter):
        if not os.path.exists(path):
            raise SystemExit(f"missing {path}: build first (benchmarks/run does)")
    have_compat = os.path.exists(COMPAT)

    workdir = tempfile.mkdtemp(prefix="vellanto-figures-", dir=args.build)
    xvfb = Xvfb()
    try:
        base = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        x11 = {**base, "DISPLAY": xvfb.display, "SDL_VIDEODRIVER": "x11"}
        dummy = run_benchmarks(bench, "dummy driver", {**base, "SDL_VIDEODRIVER": "dummy"},
                               workdir, workdir)
        xbench = run_benchmarks(bench, "X11 driver under Xvfb", x11, workdir, workdir)
        cbench = None
        if have_compat:
            cbench = run_benchmarks(bench, "sdl12-compat under Xvfb",
                                    {**x11, "LD_PRELOAD": COMPAT}, workdir, workdir,
                                    ["--benchmark_filter=UpdateInPlay|BM_Frame|FlipOnly"])

        log(f"\n== Side by side under Xvfb {xvfb.display}: {args.rounds} rounds of "
            f"{args.seconds:g} s each, game then floor ==")
        log(f"{'round':>5} {'program':>8} {'CPU s':>7} {'peak KiB':>9} {'wall s':>7} "
            f"{'Xvfb CPU s':>10} {'exit':>4} quit")
        runs = {"game": [], "floor": []}
        for i in range(1, args.rounds + 1):
            for name, program in (("game", game), ("floor", floor)):
                r = run_for(program, xvfb, args.seconds, workdir)
                runs[name].append(r)
                log(f"{i:>5} {name:>8} {r['cpu']:>7.3f} {r['rss_kib']:>9} {r['wall']:>7.2f} "
                    f"{r['server_cpu']:>10.2f} {r['status']:>4} {r['quit']}")

        log(f"\n== Frames a second, one run of {args.seconds:g} s each, counted at SDL_Flip ==")
        fps = {}
        libraries = [("SDL 1.2", [])] + ([("sdl12-compat", [COMPAT])] if have_compat else [])
        for lib_name, preload in libraries:
            for name, program in (("game", game), ("floor", floor)):
                flip_file = os.path.join(workdir, "flips")
                r = run_for(program, xvfb, args.seconds, workdir,
                            preload=[counter] + preload, flip_file=flip_file)
                fps[(lib_name, name)] = r
                log(f"{lib_name:>12} {name:>6}: {r['fps']:7.1f} frames/s, CPU {r['cpu']:.3f} s, "
                    f"peak {r['rss_kib']} KiB, exit {r['status']}, quit {r['quit']}")
    finally:
        xvfb.stop()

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

    med = {n: {k: statistics.median(r[k] for r in rs) for k in ("cpu", "rss_kib", "server_cpu", "wall")}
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
    game_fps = fps[("SDL 1.2", "game")]["fps"]

    def ok(flag):
        return "met" if flag else "MISSED"

    def us(ns):
        return f"{ns / 1e3:.2f} us"

    log("\n== Summary (medians) ==")
    log(f"dummy driver: update in play {us(dummy['BM_UpdateInPlay']['cpu_ns'])}, whole frame "
        f"{us(dummy['BM_Frame/real_time']['real_ns'])}, flip alone "
        f"{us(dummy['BM_FlipOnly/real_time']['real_ns'])}")
    log(f"Xvfb: whole frame {us(frame)}, flip alone {us(flip)}")
    log(f"Xvfb: goal frame {us(xbench['BM_UpdateGoal']['cpu_ns'])} CPU, won frame without its "
        f"wait {us(xbench['BM_UpdateWon']['cpu_ns'])} CPU, drawAll "
        f"{us(xbench['BM_DrawAll/1']['cpu_ns'])}, collides "
        f"{xbench['BM_Collides/0']['cpu_ns']:.1f} ns")
    log(f"Xvfb: update in play alone {us(update)} = {100 * update / frame:.2f} % of a whole frame "
        f"(target below 1 %: {ok(update < 0.01 * frame)}); the two side walls' fills are "
        f"{us(walls)} of it")
    log(f"Xvfb: update in play right after a flip {us(update_in_frame)} = "
        f"{100 * update_in_frame / frame:.2f} % of a whole frame (target below 1 %: "
        f"{ok(update_in_frame < 0.01 * frame)}); one side wall's fill after a flip "
        f"{us(wall_after_flip)} (pausing around the flip, {us(paused)}, taken off both)")
    log(f"Xvfb CPU of a frame: {us(xbench['BM_Frame/real_time']['cpu_ns'])}, of which update "
        f"after a flip {us(update_in_frame)} and the flip after update {us(flip_after_update)}; "
        f"the flip of an image nothing drew on {us(xbench['BM_FlipOnly/real_time']['cpu_ns'])}")
    log(f"CPU: game {med['game']['cpu']:.3f} s, floor {med['floor']['cpu']:.3f} s, "
        f"game/floor {cpu_ratio:.3f} (target within 5 %: {ok(cpu_ratio <= 1.05)}); "
        f"the difference is {1e6 * (med['game']['cpu'] - med['floor']['cpu']) / (game_fps * med['game']['wall']):.1f}"
        f" us a frame at {game_fps:.0f} frames/s")
    log(f"peak memory: game {med['game']['rss_kib']} KiB, floor {med['floor']['rss_kib']} KiB, "
        f"difference {rss_diff} KiB (target within 1024 KiB: {ok(abs(rss_diff) <= 1024)})")
    log(f"Xvfb's own CPU while each ran: game {med['game']['server_cpu']:.2f} s, "
        f"floor {med['floor']['server_cpu']:.2f} s")
    for (lib_name, name), r in fps.items():
        log(f"{lib_name}: {name} shows {r['fps']:.1f} frames/s, CPU {r['cpu']:.2f} s, "
            f"peak {r['rss_kib']} KiB")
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
