# For the shell tests, sourced by each: a scratch folder removed on exit, and
# failure reporting that goes on to the end of a test so that every fault
# shows.
# shellcheck shell=sh
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vellanto-test.XXXXXX")
cleanup_hooks=""
on_exit() {
    for hook in $cleanup_hooks; do
        "$hook" || true
    done
    rm -rf "$scratch"
}
trap on_exit EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1: got '$2', expected '$3'"
    fi
}

# Ends the test with the outcome of all the checks so far.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
