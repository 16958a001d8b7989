// sdl12-compat's rendering hints. Many Linux systems ship SDL 1.2 as
// sdl12-compat, which draws through SDL 2 and reads SDL_RENDER_DRIVER and
// SDL_FRAMEBUFFER_ACCELERATION from the environment; classic SDL 1.2 reads
// neither. Left to itself, sdl12-compat shows every frame through OpenGL, and
// on a machine without a GPU driver that is Mesa's software OpenGL: the frame
// rate, and with it the speed of play, falls well below classic SDL's while
// several cores run flat out (docs/performance.md has the figures). SDL 2's
// software renderer is the faster path there.
#ifndef VELLANTO_RENDER_HINTS_H
#define VELLANTO_RENDER_HINTS_H

// Puts SDL_RENDER_DRIVER=software and SDL_FRAMEBUFFER_ACCELERATION=0 into the
// process's environment when neither is set. A player who has set either, to
// any value or to nothing, has chosen, and then neither is touched: SDL reads
// an empty hint as no hint, so an empty one asks for SDL's own default path.
// Called before SDL_Init. In the web build it does nothing: a browser's SDL
// reads no environment.
void preferSoftwareRendering();

#endif
