"""The web cases: the game's web page in headless Chromium and Firefox."""
