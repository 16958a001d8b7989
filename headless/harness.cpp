/*
 * One window, opened on first use, serves the helpers here; freshGame clears it and the keys and
 * shows it before building the game.
 */
#include "harness.h"

#include <cstdlib>
#include <cstring>

#include "playfield_probe.h"

SDL_Surface *testScreen(ScreenDriver driver) {
    // The static's initialiser runs once, so a failed open stays null and is not retried.
    static SDL_Surface *const screen = [driver] {
        // The dummy driver gives a real surface with no display.
        setenv("SDL_VIDEODRIVER", "dummy", driver == ScreenDriver::Dummy ? 1 : 0);
        const char *failure = nullptr;
        SDL_Surface *s = openWindow(failure);
        if (s != nullptr) {
            SDL_WM_SetCaption(WindowTitle, nullptr);
            SDL_ShowCursor(SDL_DISABLE);
        }
        return s;
    }();
    return screen;
}

void resetScreenAndKeys() {
    SDL_FillRect(testScreen(), nullptr, 0);
    int count = 0;
    Uint8 *keys = SDL_GetKeyState(&count);
    std::memset(keys, 0, static_cast<size_t>(count));
}

void setKey(SDLKey key, bool down) {
    // SDL returns its own key array, so this write is what later readers of the key state see.
    SDL_GetKeyState(nullptr)[key] = down ? 1 : 0;
}

std::unique_ptr<Playfield> freshGame() {
    resetScreenAndKeys();
    SDL_Flip(testScreen());
    PlayfieldProbe::resetBlink();
    return std::make_unique<Playfield>(testScreen());
}
