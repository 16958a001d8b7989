"""The one way the suites assert: a check that does not hold raises Failure.

expect() checks a condition now; wait_until() waits, with a time-out, for a
condition to come true. Both say in their message what was expected and what
was seen, and the case runner prints that message as the case's failure.
"""

import time

# Generous on purpose: the suites must pass on a loaded two-core machine.
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0


class Failure(Exception):
    """A check failed; the message says what was expected and what was seen."""


def expect(condition, message):
    if not condition:
        raise Failure(message)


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
            raise Failure("timed out after %.0f s waiting for %s"
                          % (timeout, what() if callable(what) else what))
        time.sleep(interval)
