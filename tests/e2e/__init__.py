"""The end-to-end cases: the real game binary, a real X server, real key presses."""
