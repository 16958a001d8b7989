"""The case runner: named cases, one after the other, each on a fresh case.

A suite is a dict from case name to a function that takes the case object.
The function plays and checks with playkit.checks: a Failure ends the case
with its message, any other exception as a case that itself broke. Each case
object is made for its case alone and closed after it, so cases share
nothing and CTest can run them side by side. A suite's command line is a
Suite, whose main() lists the cases (--list) or runs the named ones.
"""

import argparse
import os
import shutil
import tempfile
import time
import traceback

from playkit.checks import Failure


def log(message):
    print(message, flush=True)


class Scratch:
    """What every case object holds: a scratch folder (root, with logs/ in it)
    and the games the case started.

    close() stops the games. A passed case's folder is then deleted, unless
    keep; a failed case's is kept, with a picture of what each game showed
    last.
    """

    # Where the whole-game case saves a picture of play, if anywhere.
    screenshot = None

    def __init__(self, suite, name, keep=False):
        self.root = tempfile.mkdtemp(prefix="vellanto-%s-%s-" % (suite, name.replace(".", "-")))
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.logs)
        self.keep = keep
        self.games = []

    def open_game(self):
        """The game started and its first frame shown; each suite says how."""
        raise NotImplementedError

    def release(self):
        """Ends what the case started besides its games (a server, a browser)."""

    def close(self, passed):
        for number, game in enumerate(self.games):
            if not passed:
                try:
                    game.frame().save_png(os.path.join(self.logs, "last-frame-%d.png" % number))
                except Exception:
                    pass  # no window, or it is gone: nothing to show
            game.stop()
        self.release()
        if passed and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        else:
            log("scratch folder kept: %s" % self.root)


def run_cases(names, cases, new_case, refused=None, after=None):
    """Runs the named cases one after the other, each on a case object made by
    new_case(name) and closed after it; after(case), when given, is one more
    check once a case has passed, and refused(name) the reason a case is not
    run, if any. Returns the exit status: 1 when any case failed."""
    passed_count, failed = 0, 0
    for name in names:
        reason = "no such case" if name not in cases else refused and refused(name)
        if reason:
            log("FAIL %s: %s" % (name, reason))
            failed += 1
            continue
        case = new_case(name)
        passed = False
        started = time.monotonic()
        try:
            cases[name](case)
            if after is not None:
                after(case)
            passed = True
            log("PASS %s (%.1f s)" % (name, time.monotonic() - started))
        except Failure as e:
            log("FAIL %s: %s" % (name, e))
        except Exception:
            log("FAIL %s: the case itself broke:\n%s" % (name, traceback.format_exc()))
        finally:
            case.close(passed)
        if passed:
            passed_count += 1
        else:
            failed += 1
    log("%d passed, %d failed" % (passed_count, failed))
    return 1 if failed else 0


class Suite:
    """A suite's command line: its own options, --keep, --list and the names
    of the cases to run. A suite subclasses it and says what its options are
    and how a case object is made."""

    def __init__(self, module, doc, cases):
        """module is the name the suite runs by (python3 -m module)."""
        self.module = module
        self.doc = doc
        self.cases = cases

    def add_arguments(self, parser):
        """Adds the suite's own options."""

    def listed(self, options):
        """The case names that --list prints: the cases that apply to these options."""
        return list(self.cases)

    def prepare(self, parser, options):
        """Checks and completes the options before any case runs; returns a
        reason to run none, or None."""
        return None

    def new_case(self, options, name):
        raise NotImplementedError

    def refused(self, options, name):
        """Why the named case is not run with these options, or None."""
        return None if name in self.listed(options) else "not a case for these options"

    def after(self, case):
        """One more check once a case has passed."""

    def main(self, argv=None):
        parser = argparse.ArgumentParser(
            prog="python3 -m " + self.module, description=self.doc,
            formatter_class=argparse.RawDescriptionHelpFormatter)
        self.add_arguments(parser)
        parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
        parser.add_argument("--list", action="store_true", help="print the case names")
        parser.add_argument("cases", nargs="*")
        options = parser.parse_args(argv)
        if options.list:
            print("\n".join(self.listed(options)))
            return 0
        if not options.cases:
            parser.error("name at least one case (--list lists them)")
        reason = self.prepare(parser, options)
        if reason:
            log("FAIL: %s" % reason)
            return 1
        return run_cases(options.cases, self.cases, lambda name: self.new_case(options, name),
                         refused=lambda name: self.refused(options, name),
                         after=self.after)
