"""Waiting for a condition, with a time-out that fails the case.

wait_until() calls a probe until it gives something; on a time-out it raises
AssertionError, whose message says what was waited for and what was last
seen, as a failed assert in the case itself would.
"""

import time

# Generous on purpose: the suites must pass on a loaded two-core machine.
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0


def wait_until(probe, timeout, what, interval=0.002):
    """Calls probe until it returns something other than None or False, and
    returns that.

    what names the condition for the message; it may be a function, called
    only on a time-out, to tell what was last seen.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s"
                                 % (timeout, what() if callable(what) else what))
        time.sleep(interval)
