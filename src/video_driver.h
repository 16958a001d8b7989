// The video driver SDL starts when the player names none. With no display to
// open a window on, SDL 1.2 falls back to drivers that show the game to
// nobody: sdl12-compat to SDL 2's offscreen or dummy driver, where the game
// plays in no window until a signal ends it, and classic SDL to libcaca, which
// draws in the terminal, or into a file when standard output is one. The game
// refuses those as it refuses a start with no video device. A player who names
// a driver in SDL_VIDEODRIVER gets it, and libcaca on a terminal stays.
#ifndef VELLANTO_VIDEO_DRIVER_H
#define VELLANTO_VIDEO_DRIVER_H

// Why the driver SDL_VideoDriverName calls driver shows the game to nobody,
// worded to follow "Can't init SDL: "; null when it can show it. chosen says
// that the player named a driver, outputIsTerminal that standard output is a
// terminal, where libcaca draws.
const char *unseenDriverReason(const char *driver, bool chosen, bool outputIsTerminal);

// Called before SDL_Init. When the player names no driver and standard output
// is no terminal, points libcaca at its null output (CACA_DRIVER=null, unless
// the player set CACA_DRIVER): a start refused on libcaca then writes none of
// its escape codes into the output, which holds only the reason.
void quietTerminalDriver();

// Called after SDL_Init: unseenDriverReason for the driver SDL started in this
// process. In the web build and on Windows, where SDL has no such driver, it
// is always null.
const char *unseenDriver();

#endif
