"""What the real-window, Wine and browser suites and the benchmarks share to
run, watch and play the game.

    checks     Failure, expect() and wait_until(): the one way to assert
    court      the court as the window shows it: places, colours, the ball's path
    frame      one picture of the window, read as the court's colours
    game       what a case can do with a game, however it runs
    xsession   a private Xvfb and the game binary on it
    wine       the Windows build under Wine, each game in a clone of one prefix
    browser    the web page in headless Chromium, through bridge.js
    player     a program that plays blue through the window and wins
    play       steps every platform's cases use, and the cases they share
    runner     runs named cases, each on a fresh case object, and the
               command line of a suite

The suites are tests/e2e, tests/web and tests/windows; each runs as a module
from the source root, where this package is found by name:

    /usr/bin/python3 -m tests.e2e --game build/test/vellanto --list
"""
