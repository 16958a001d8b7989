// The entry: starts SDL video, opens the window, and drives one playfield
// frame by frame (events, update, show, wait) until Escape or the window's
// close button ends the loop.
#include <cstdio>
#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <string>
#endif

#include "SDL.h"
#include "frame_loop.h"
#include "pacing.h"
#include "playfield.h"

namespace {

// Returns the window surface, or ends the process with status 1.
SDL_Surface *initVideo() {
    const char *failure = nullptr;
    SDL_Surface *screen = openWindow(failure);
    if (screen == nullptr) {
        std::printf("%s%s\n", failure, SDL_GetError());
        std::exit(1);
    }
    return screen;
}

// Milliseconds to wait before the next frame. In a browser the rule reads
// the frame's due time instead of the time it runs (frame_schedule.h).
Uint32 timeLeft() {
    static Uint32 nextTick = 0;
#ifdef __EMSCRIPTEN__
    return waitForDeadline(frameClock(), nextTick);
#else
    return waitForDeadline(SDL_GetTicks(), nextTick);
#endif
}

#ifdef __EMSCRIPTEN__
// clang-format off
EM_JS(void, pageShowWinner, (const char *name, const char *score), {
    if (Module.onWon) Module.onWon(UTF8ToString(name), UTF8ToString(score));
});
// clang-format on

// Tells the page who has won and by what score: the winner's points first,
// then the others'. The winner is the last hitter, since no serve follows the
// winning point. The window itself shows no text.
void announceWinner(const Playfield &playfield) {
    const size_t winner = static_cast<size_t>(playfield.getLastHitter());
    std::string score = std::to_string(playfield.getPlayer(winner).score);
    for (size_t i = 0; i < playfield.playerCount(); ++i) {
        if (i != winner) {
            score += "-" + std::to_string(playfield.getPlayer(i).score);
        }
    }
    pageShowWinner(playfield.getPlayer(winner).name.c_str(), score.c_str());
}
#endif

}  // namespace

// Command-line arguments are accepted and ignored.
int main(int /*argc*/, char * /*argv*/[]) {
    SDL_Surface *screen = initVideo();
    SDL_WM_SetCaption(WindowTitle, nullptr);
    {
        Playfield playfield(screen);
#ifdef __EMSCRIPTEN__
        // update returns false in every frame once the game is won; the page
        // hears of it in the first.
        runLoop(
            screen,
            [&playfield, told = false]() mutable {
                if (!playfield.update() && !told) {
                    announceWinner(playfield);
                    told = true;
                }
            },
            timeLeft);
#else
        runLoop(
            screen, [&playfield] { playfield.update(); }, timeLeft);
#endif
    }
#ifdef __EMSCRIPTEN__
    // A web page's program stays alive after main returns; ending it is what
    // tells the page (Module.onExit) that the game is over.
    emscripten_force_exit(0);
#endif
    return 0;
}
