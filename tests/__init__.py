"""The Python suites run as modules from the source root (python3 -m tests.e2e,
tests.web, tests.windows.*), so that they find playkit by name."""
