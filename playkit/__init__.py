"""Running, watching and playing the game from Python, however it runs: in
an X server, under Wine, or as a web page in a browser.

    wait          wait_until(): waiting for a condition, failing on a time-out
    court         the court as the window shows it: places, colours, the ball's path
    frame         one picture of the window, read as the court's colours
    game          what a case can do with a game, however it runs
    xsession      a private Xvfb and the game binary on it
    wine          the Windows build under Wine, each game in a clone of one prefix
    browser       the web page in headless Chromium or Firefox, through bridge.js
    procfs        what /proc tells of a process (peak memory, threads, maps, CPU)
                  and of the machine (processor, memory, busy CPU)
    player        a program that plays blue through the window and wins
    steps         what cases do with a running game: quit, wait for frames, look
    shared_cases  the cases every platform plays the same way: paddles, a whole game

A module here is imported by name from the source root, where pytest runs
(pytest.ini):

    /usr/bin/python3 -B -m pytest tests/e2e -k escape
"""
