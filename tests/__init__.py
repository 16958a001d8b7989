"""The Python suites, run by pytest from the source root, where tests/ and
playkit are found by name."""
