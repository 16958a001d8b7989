"""Cases for playkit itself, on pictures made here: no X server, no game."""
