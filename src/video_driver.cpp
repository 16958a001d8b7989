/*
 * Decides whether SDL's video driver leaves the game unseen. The verdict depends only on a driver
 * name and two flags; unseenDriver passes it the running driver and the current environment and
 * output, while the web and Windows builds get stubs.
 */
#include "video_driver.h"

#include <cstring>

#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "SDL.h"
#endif

const char *unseenDriverReason(const char *driver, bool chosen, bool outputIsTerminal) {
    // Tested first, so that even "dummy" passes when the player named it.
    if (chosen) {
        return nullptr;
    }
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        return "No display to open the window on: DISPLAY is unset or names no running X server";
    }
    if (std::strcmp(driver, "caca") == 0 && !outputIsTerminal) {
        return "No display to open the window on, and standard output is no terminal to draw in";
    }
    return nullptr;
}

#if defined(__EMSCRIPTEN__) || defined(_WIN32)

void quietTerminalDriver() {}

const char *unseenDriver() {
    return nullptr;
}

#else

namespace {

// SDL reads an empty SDL_VIDEODRIVER as none and picks a driver itself.
bool driverChosen() {
    const char *name = std::getenv("SDL_VIDEODRIVER");
    return name != nullptr && name[0] != '\0';
}

bool outputIsTerminal() {
    // isatty gives 0 on an error too, so a closed output counts as no terminal.
    return isatty(fileno(stdout)) == 1;
}

}  // namespace

void quietTerminalDriver() {
    if (!driverChosen() && !outputIsTerminal()) {
        // The final 0 keeps a CACA_DRIVER already set, even an empty one.
        setenv("CACA_DRIVER", "null", 0);
    }
}

const char *unseenDriver() {
    char name[32] = "";
    // Null means video is not initialised, so there is no driver to judge.
    if (SDL_VideoDriverName(name, sizeof name) == nullptr) {
        return nullptr;
    }
    return unseenDriverReason(name, driverChosen(), outputIsTerminal());
}

#endif
