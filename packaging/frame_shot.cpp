// Plays the game on SDL's dummy video driver, with no window, for a given
// number of frames and saves the last one as a BMP file: the source of the
// desktop icons. Keys can be held down for a range of frames, so the picture
// can show a rally. The frame loop is the game's own, with waits of 0 ms.
//
//   vellanto_frame_shot OUT.bmp FRAMES [KEY:FIRST:LAST ...]
//
// KEY is a, z, up or down; it is held from frame FIRST to frame LAST,
// both included, frames counted from 0. config.cfg is opened in the working
// directory, as by the game.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SDL.h"
#include "harness.h"
#include "playfield.h"

namespace {

struct Hold {
    SDLKey key = SDLK_UNKNOWN;
    long first = 0;
    long last = -1;
};

bool parseHold(const std::string &arg, Hold &hold) {
    static const std::map<std::string, SDLKey> keys = {
        {"a", SDLK_a}, {"z", SDLK_z}, {"up", SDLK_UP}, {"down", SDLK_DOWN}};
    const std::string::size_type c1 = arg.find(':');
    const std::string::size_type c2 = c1 == std::string::npos ? c1 : arg.find(':', c1 + 1);
    if (c2 == std::string::npos) {
        return false;
    }
    const auto key = keys.find(arg.substr(0, c1));
    if (key == keys.end()) {
        return false;
    }
    char *end = nullptr;
    const std::string first = arg.substr(c1 + 1, c2 - c1 - 1);
    const std::string last = arg.substr(c2 + 1);
    hold.key = key->second;
    hold.first = std::strtol(first.c_str(), &end, 10);
    if (first.empty() || *end != '\0') {
        return false;
    }
    hold.last = std::strtol(last.c_str(), &end, 10);
    return !last.empty() && *end == '\0';
}

int usage() {
    std::fprintf(stderr,
                 "usage: vellanto_frame_shot OUT.bmp FRAMES [KEY:FIRST:LAST ...]\n"
                 "KEY is a, z, up or down\n");
    return 2;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 3) {
        return usage();
    }
    char *end = nullptr;
    const long frames = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || frames < 1) {
        return usage();
    }
    std::vector<Hold> holds;
    for (int i = 3; i < argc; ++i) {
        Hold hold;
        if (!parseHold(argv[i], hold)) {
            return usage();
        }
        holds.push_back(hold);
    }

    // The dummy driver draws into memory only, in the same surface format as
    // the tests.
    SDL_Surface *screen = testScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "Can't open the window: %s\n", SDL_GetError());
        return 1;
    }
    {
        const std::unique_ptr<Playfield> playfield = freshGame();
        long frame = 0;
        auto update = [&] {
            for (const Hold &hold : holds) {
                setKey(hold.key, false);
            }
            // Any hold covering this frame wins over one that does not.
            for (const Hold &hold : holds) {
                if (frame >= hold.first && frame <= hold.last) {
                    setKey(hold.key, true);
                }
            }
            playfield->update();
        };
        for (; frame < frames; ++frame) {
            runUnpacedFrame(screen, update);
        }
    }
    if (SDL_SaveBMP(screen, argv[1]) != 0) {
        std::fprintf(stderr, "Can't save %s: %s\n", argv[1], SDL_GetError());
        return 1;
    }
    return 0;
}
