"""The benchmarks' Python: figures.py runs as python3 -m benchmarks.figures from the
source root, where it finds playkit by name."""
