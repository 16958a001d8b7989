// Whole games in one process, for the memory checker: each game builds a
// playfield, plays until a player wins, blinks the winner's bar and is
// destroyed. The right-hand player follows the ball with the arrow keys and
// the left-hand one stands still, so every game ends. The games differ in the
// settings file they find. Exits with 1 if a game is not won in time.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "SDL.h"
#include "harness.h"
#include "playfield.h"

namespace {

constexpr int FrameLimit = 20000;
constexpr int BlinkFrames = 3;

// Holds Up or Down so that the paddle's middle follows the ball's.
void followBall(const Playfield &field) {
    const SDL_Rect ball = field.getBall().rect;
    const SDL_Rect paddle = field.getPaddle(0).rect;
    const int gap = (ball.y + ball.h / 2) - (paddle.y + paddle.h / 2);
    setKey(SDLK_UP, gap < 0);
    setKey(SDLK_DOWN, gap > 0);
}

// Returns the frames it took to win, or 0 if nobody won within the limit.
int playWholeGame() {
    const std::unique_ptr<Playfield> field = freshGame();
    for (int frame = 1; frame <= FrameLimit; ++frame) {
        followBall(*field);
        if (!field->update()) {
            for (int blink = 0; blink < BlinkFrames; ++blink) {
                field->update();
            }
            return frame;
        }
    }
    return 0;
}

struct Game {
    const char *what;
    void (*prepare)();
};

const Game Games[] = {
    {"settings file with entries",
     [] {
         using namespace std::string_literals;
         std::ofstream("config.cfg", std::ios::binary)
             << "# tuning\nspeed=9;\nname=a;b\r\nk=\0v;\nlast"s;
     }},
    {"no settings file", [] { std::filesystem::remove_all("config.cfg"); }},
    {"a directory in place of the settings file",
     [] {
         std::filesystem::remove_all("config.cfg");
         std::filesystem::create_directory("config.cfg");
     }},
};

}  // namespace

int main() {
    if (testScreen() == nullptr) {
        std::printf("no dummy video surface: %s\n", SDL_GetError());
        return 1;
    }
    int status = 0;
    for (const Game &game : Games) {
        game.prepare();
        const int frames = playWholeGame();
        if (frames == 0) {
            std::printf("%s: nobody won in %d frames\n", game.what, FrameLimit);
            status = 1;
        } else {
            std::printf("%s: won in %d frames, then %d blinks\n", game.what, frames, BlinkFrames);
        }
    }
    std::filesystem::remove_all("config.cfg");
    return status;
}
