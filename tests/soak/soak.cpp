// Long play: two-player games frame after frame, in-process on the dummy
// video driver, with random keys held down and a new playfield after each
// win. After every frame it checks what must hold whatever the players do:
// the ball stays inside the walls' box, the side paddles between their
// limits, scores only grow, by one at a goal, up to the winning score, and no
// pixel outside the box changes except in the score bars. Prints the seed,
// every violation and the frame rate; exits with 1 if anything was violated.
//
//   vellanto_soak [--frames N] [--seed S]
//
// The playfield creates config.cfg in the working directory, so the soak
// works in a fresh directory of its own under the system's temporary one.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SDL.h"
#include "court.h"
#include "harness.h"
#include "pixels.h"
#include "playfield.h"
#include "rect_text.h"

namespace {

// The layout on the 800 by 600 screen, as a player sees it.
struct Box {
    int x0, y0, x1, y1;  // x1 and y1 are one past the last column and row

    bool contains(const SDL_Rect &r) const {
        return r.x >= x0 && r.y >= y0 && r.x + r.w <= x1 && r.y + r.h <= y1;
    }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

constexpr Box boxOf(const SDL_Rect &r) {
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

// The four walls included.
constexpr Box Field = {court::LeftWall.x, court::TopWall.y, court::RightWall.x + court::RightWall.w,
                       court::BottomWall.y + court::BottomWall.h};
constexpr Box RightBar = boxOf(court::sideBar(court::RightBarX, court::WinScore));
constexpr Box LeftBar = boxOf(court::sideBar(court::LeftBarX, court::WinScore));

// Player 0 is the right-hand player, player 1 the left-hand one.
constexpr size_t Players = 2;
const int PaddleX[Players] = {court::RightPaddle.x, court::LeftPaddle.x};
const Box *const Bars[Players] = {&RightBar, &LeftBar};

// The keys held at random: the four that steer, and keys no seat of a
// two-player game reads.
const SDLKey Keys[] = {SDLK_a,    SDLK_z, SDLK_UP, SDLK_DOWN, SDLK_RIGHT,
                       SDLK_LEFT, SDLK_g, SDLK_h,  SDLK_k,    SDLK_l};
constexpr size_t KeyCount = sizeof Keys / sizeof Keys[0];
constexpr unsigned FlipOdds = 12;  // a key changes in one frame of this many, on average

constexpr int MaxPrinted = 20;

// A horizontal run of pixels that no frame may change.
struct Run {
    size_t offset;  // bytes into the pixel array
    size_t length;  // bytes
};

struct Options {
    long frames = 1000000;
    uint32_t seed = 1;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--frames") {
            options.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && arg == "--seed") {
            options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            return false;
        }
    }
    return options.frames > 0;
}

// Edges count: a ball that only touches a side wall's column is a goal.
bool touchesSideWall(const SDL_Rect &ball) {
    const bool rows = ball.y + ball.h >= Field.y0 && Field.y1 >= ball.y;
    const bool right = ball.x + ball.w >= court::RightWall.x && court::RightWall.x + 1 >= ball.x;
    const bool left = ball.x + ball.w >= court::LeftWall.x && court::LeftWall.x + 1 >= ball.x;
    return rows && (right || left);
}

class Soak {
  public:
    Soak(SDL_Surface *screen, uint32_t seed) : screen(screen), random(seed) {
        buildRuns();
        newGame();
    }

    void run(long frames);

    long frames = 0;
    long wins = 0;
    long winsBy[Players] = {};  // by player index: right, left
    long wonFrames = 0;         // frames that end in the won state
    long violations = 0;
    double wonSeconds = 0;  // spent in frames that end won, which wait on purpose

  private:
    // What the checks after a frame need from before it.
    struct Before {
        int score[Players];
        int lastHitter;
        bool goal;
    };

    void buildRuns();
    void newGame();
    void holdRandomKeys();
    Before observe();
    bool playFrame();
    void checkWonFrame();
    void checkPixels();
    void violation(const std::string &what);

    SDL_Surface *screen;
    std::mt19937 random;
    bool held[KeyCount] = {};
    std::vector<Run> runs;
    std::vector<Uint8> baseline;  // the screen's pixels as the game began
    std::unique_ptr<Playfield> field;
    long game = 0;
};

void Soak::buildRuns() {
    const size_t bpp = screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; ++y) {
        int x = 0;
        while (x < screen->w) {
            auto watched = [&](int px) {
                return !Field.contains(px, y) && !RightBar.contains(px, y) &&
                       !LeftBar.contains(px, y);
            };
            if (!watched(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < screen->w && watched(x)) {
                ++x;
            }
            runs.push_back({static_cast<size_t>(y) * screen->pitch + start * bpp,
                            static_cast<size_t>(x - start) * bpp});
        }
    }
}

void Soak::newGame() {
    // The old playfield goes first: it holds the settings file open.
    field.reset();
    ++game;
    field = freshGame();
    const Uint8 *pixels = static_cast<const Uint8 *>(screen->pixels);
    baseline.assign(pixels, pixels + static_cast<size_t>(screen->pitch) * screen->h);
}

void Soak::holdRandomKeys() {
    for (size_t i = 0; i < KeyCount; ++i) {
        if (random() % FlipOdds == 0) {
            held[i] = !held[i];
        }
        setKey(Keys[i], held[i]);
    }
}

Soak::Before Soak::observe() {
    Before before;
    for (size_t i = 0; i < Players; ++i) {
        before.score[i] = field->getPlayer(i).score;
    }
    before.lastHitter = field->getLastHitter();
    before.goal = touchesSideWall(field->getBall().rect);
    return before;
}

// One frame of play and its checks. Returns false once the game is won.
bool Soak::playFrame() {
    holdRandomKeys();
    const Before before = observe();
    const auto start = std::chrono::steady_clock::now();
    const bool playing = field->update();
    ++frames;
    if (!playing) {
        // The winning frame already blinks, and waits like every won frame.
        wonSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++wonFrames;
    }

    const SDL_Rect ball = field->getBall().rect;
    if (!Field.contains(ball)) {
        violation("ball " + rectText(ball) + " outside the walls");
    }
    for (size_t i = 0; i < Players; ++i) {
        const SDL_Rect paddle = field->getPaddle(i).rect;
        if (paddle.y < court::SidePaddleTopY || paddle.y > court::SidePaddleBottomY ||
            paddle.x != PaddleX[i]) {
            violation("paddle " + std::to_string(i) + " at " + rectText(paddle));
        }
    }
    // The point of a goal goes to the last hitter; without one, nobody scores.
    const int scorer = before.goal ? before.lastHitter : -1;
    for (size_t i = 0; i < Players; ++i) {
        const int score = field->getPlayer(i).score;
        const int expected = before.score[i] + (scorer == static_cast<int>(i) ? 1 : 0);
        if (score != expected || score > court::WinScore) {
            violation("player " + std::to_string(i) + " score " + std::to_string(before.score[i]) +
                      " became " + std::to_string(score) + ", expected " +
                      std::to_string(expected));
        }
    }
    const bool won =
        scorer >= 0 && field->getPlayer(static_cast<size_t>(scorer)).score == court::WinScore;
    if (playing == won) {
        violation(std::string("update returned ") + (playing ? "true" : "false") +
                  (won ? " on the winning goal" : " with nobody at the winning score"));
    }
    if (before.goal && !won &&
        (field->getLastHitter() != -1 || !(ball == court::ServedBallStepped))) {
        violation("no serve after the goal: ball " + rectText(ball) + ", last hitter " +
                  std::to_string(field->getLastHitter()));
    }
    checkPixels();
    return playing;
}

// In the won state a frame blinks the winner's whole bar and changes nothing
// else.
// It waits 333 ms, so only one such frame is played per game.
void Soak::checkWonFrame() {
    const int winner = field->getLastHitter();
    if (winner < 0 || winner >= static_cast<int>(Players)) {
        violation("won with last hitter " + std::to_string(winner));
        return;
    }
    ++winsBy[winner];
    const Box &bar = *Bars[winner];
    const SDL_Rect ball = field->getBall().rect;
    const SDL_Rect paddles[Players] = {field->getPaddle(0).rect, field->getPaddle(1).rect};
    const std::vector<Uint32> before = snapshot();
    holdRandomKeys();
    const auto start = std::chrono::steady_clock::now();
    const bool playing = field->update();
    wonSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++frames;
    ++wonFrames;
    if (playing) {
        violation("update returned true after the win");
    }
    // The bar turns from the winner's colour to black or back: all of it.
    long inBar = 0;
    for (const auto &p : changedPixels(before, snapshot())) {
        if (!bar.contains(p.first, p.second)) {
            violation("won frame changed pixel (" + std::to_string(p.first) + ", " +
                      std::to_string(p.second) + ")");
            break;
        }
        ++inBar;
    }
    const long barArea = static_cast<long>(bar.x1 - bar.x0) * (bar.y1 - bar.y0);
    if (inBar != barArea) {
        violation("won frame changed " + std::to_string(inBar) + " of the winner's " +
                  std::to_string(barArea) + " bar pixels");
    }
    if (!(field->getBall().rect == ball) || !(field->getPaddle(0).rect == paddles[0]) ||
        !(field->getPaddle(1).rect == paddles[1])) {
        violation("something moved after the win");
    }
    if (field->getPlayer(static_cast<size_t>(winner)).score != court::WinScore) {
        violation("the winner's score changed after the win");
    }
    checkPixels();
}

void Soak::checkPixels() {
    const Uint8 *pixels = static_cast<const Uint8 *>(screen->pixels);
    size_t changedRuns = 0, first = 0;
    for (const Run &run : runs) {
        if (std::memcmp(pixels + run.offset, baseline.data() + run.offset, run.length) != 0) {
            if (changedRuns++ == 0) {
                first = run.offset;
                while (pixels[first] == baseline[first]) {
                    ++first;
                }
            }
            // Reported once: later frames compare with what is there now.
            std::memcpy(baseline.data() + run.offset, pixels + run.offset, run.length);
        }
    }
    if (changedRuns > 0) {
        const size_t pitch = screen->pitch, bpp = screen->format->BytesPerPixel;
        violation("pixels outside the walls changed in " + std::to_string(changedRuns) +
                  " rows, the first at (" + std::to_string(first % pitch / bpp) + ", " +
                  std::to_string(first / pitch) + ")");
    }
}

void Soak::violation(const std::string &what) {
    ++violations;
    if (violations <= MaxPrinted) {
        std::printf("soak: frame %ld (game %ld): %s\n", frames, game, what.c_str());
    } else if (violations == MaxPrinted + 1) {
        std::printf("soak: more violations follow, not printed\n");
    }
}

void Soak::run(long limit) {
    while (frames < limit) {
        if (playFrame()) {
            continue;
        }
        ++wins;
        if (frames < limit) {
            checkWonFrame();
        }
        if (frames < limit) {
            newGame();
        }
    }
    field.reset();
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::printf("usage: %s [--frames N] [--seed S]\n", argv[0]);
        return 2;
    }
    SDL_Surface *screen = testScreen();
    if (screen == nullptr) {
        std::printf("soak: no dummy video surface: %s\n", SDL_GetError());
        return 1;
    }
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vellanto-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::printf("soak: seed %u, %ld frames\n", options.seed, options.frames);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    Soak soak(screen, options.seed);
    soak.run(options.frames);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double playSeconds = seconds - soak.wonSeconds;
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);

    std::printf("soak: %ld frames, %ld games won (%ld right, %ld left), %ld violations, seed %u\n",
                soak.frames, soak.wins, soak.winsBy[0], soak.winsBy[1], soak.violations,
                options.seed);
    std::printf(
        "soak: %.1f s, %.1f s of it in won frames; %.0f frames per second of play\n", seconds,
        soak.wonSeconds,
        playSeconds > 0 ? static_cast<double>(soak.frames - soak.wonFrames) / playSeconds : 0.0);
    return soak.violations == 0 ? 0 : 1;
}
