// Benchmarks of one frame of the game and of its parts, on whichever SDL video
// driver SDL_VIDEODRIVER names (dummy when unset). The window is the game's:
// 800 by 600, 16 bits asked, double-buffered, any format. The floor case
// flips that window and does nothing else; a whole frame is update plus flip.
// Frame and flip cases are timed on the wall clock, since under X11 the flip
// waits for the X server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SDL.h"
#include "delay_stand_in.h"
#include "harness.h"
#include "playfield.h"
#include "playfield_probe.h"

namespace {

// The game's window on the driver SDL_VIDEODRIVER names; main opens it first.
SDL_Surface *gameScreen() {
    return testScreen(ScreenDriver::FromEnvironment);
}

// Keeps a game in play for as long as a benchmark runs. Each player holds one
// of the paddle keys and turns round once the paddle touches the wall ahead,
// so both paddles move every frame; the ball goes back to the middle, with
// its velocity, before it can reach a goal, so no frame scores. steer costs a
// few comparisons and is timed with the frame.
class Rally {
  public:
    explicit Rally(Playfield &field) : field(field), probe(field) {
        for (size_t i = 0; i < field.playerCount(); ++i) {
            hold(i, KeyUp);
        }
    }

    void steer() {
        for (size_t i = 0; i < field.playerCount(); ++i) {
            const Paddle &paddle = *field.getPlayer(i).paddle;
            if (field.getWall(SideTop).collides(paddle)) {
                hold(i, KeyDown);
            } else if (field.getWall(SideBottom).collides(paddle)) {
                hold(i, KeyUp);
            }
        }
        const Ball &ball = field.getBall();
        const int margin = 4 * ball.rect.w;
        if (ball.rect.x - margin <= field.getWall(SideLeft).rect.x ||
            ball.rect.x + ball.rect.w + margin >= field.getWall(SideRight).rect.x) {
            probe.placeBall(400, ball.rect.y, ball.vx, ball.vy);
        }
    }

  private:
    void hold(size_t player, int slot) {
        const std::vector<int> &keys = field.getPlayer(player).keys;
        setKey(static_cast<SDLKey>(keys[KeyUp]), slot == KeyUp);
        setKey(static_cast<SDLKey>(keys[KeyDown]), slot == KeyDown);
    }

    const Playfield &field;
    PlayfieldProbe probe;
};

// Cases that pause the timer around a flip run a fixed count: the time they
// measure is a small part of the time they take.
constexpr benchmark::IterationCount PausedIterations = 3000;

// The game's window, or null with the case skipped for SDL's reason.
SDL_Surface *screenOrSkip(benchmark::State &state) {
    SDL_Surface *screen = gameScreen();
    if (screen == nullptr) {
        state.SkipWithError(SDL_GetError());
    }
    return screen;
}

// What a case that plays starts from: the window and a fresh game on it,
// with a probe to set the game's state. When SDL cannot open the window the
// case is skipped for SDL's reason, field stays null and the timing loop
// does not run.
class GameBench : public benchmark::Fixture {
  public:
    void SetUp(benchmark::State &state) override {
        screen = screenOrSkip(state);
        if (screen != nullptr) {
            field = freshGame();
            probe.emplace(*field);
        }
    }

    // The probe goes before the game it holds.
    void TearDown(benchmark::State &) override {
        probe.reset();
        field.reset();
    }

  protected:
    SDL_Surface *screen = nullptr;
    std::unique_ptr<Playfield> field;
    std::optional<PlayfieldProbe> probe;
};

// A game in play, with the rally that keeps it going.
class RallyBench : public GameBench {
  public:
    void SetUp(benchmark::State &state) override {
        GameBench::SetUp(state);
        if (field != nullptr) {
            rally.emplace(*field);
        }
    }

    void TearDown(benchmark::State &state) override {
        rally.reset();
        GameBench::TearDown(state);
    }

  protected:
    std::optional<Rally> rally;
};

// One frame of play: the ball moving, both paddles held.
BENCHMARK_DEFINE_F(RallyBench, BM_UpdateInPlay)(benchmark::State &state) {
    for (auto _ : state) {
        rally->steer();
        benchmark::DoNotOptimize(field->update());
    }
}
BENCHMARK_REGISTER_F(RallyBench, BM_UpdateInPlay);

// One frame in which "Player 2" scores through the right wall: the score, its
// bar (filled and shown with SDL_UpdateRect), the serve and the paint. The
// score goes back to 0 before each frame so that nobody wins.
BENCHMARK_DEFINE_F(GameBench, BM_UpdateGoal)(benchmark::State &state) {
    for (auto _ : state) {
        probe->setScore(0, 0);
        probe->setLastHitter(0);
        probe->placeBall(745, 300, 2, 2);
        benchmark::DoNotOptimize(field->update());
    }
}
BENCHMARK_REGISTER_F(GameBench, BM_UpdateGoal);

// One frame in the won state: the blink of the winner's bar, which is filled
// and shown with SDL_UpdateRect. update also asks SDL_Delay for 333 ms; this
// program's own SDL_Delay (delay_stand_in.h) returns at once while it
// records, so the time is that of everything update does but the wait. The
// case fails unless each frame asked for exactly that wait.
BENCHMARK_DEFINE_F(GameBench, BM_UpdateWon)(benchmark::State &state) {
    if (field == nullptr) {
        return;
    }
    probe->setScore(0, 3);
    probe->setLastHitter(0);
    DelayRecording waits;
    for (auto _ : state) {
        benchmark::DoNotOptimize(field->update());
    }
    const std::vector<Uint32> asked = waits.requests();
    if (waits.count() != static_cast<long>(state.iterations()) ||
        !std::all_of(asked.begin(), asked.end(), [](Uint32 ms) { return ms == 333; })) {
        state.SkipWithError("update in the won state did not ask for one 333 ms wait a frame");
    }
}
BENCHMARK_REGISTER_F(GameBench, BM_UpdateWon);

// BM_UpdateInPlay as the game's loop meets it: right after a flip. The flip
// is paused out of the time, so what is timed is update on a screen that has
// just been shown; under X11 that means an image the X server has just read
// from shared memory.
BENCHMARK_DEFINE_F(RallyBench, BM_UpdateAfterFlip)(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        SDL_Flip(screen);
        state.ResumeTiming();
        rally->steer();
        benchmark::DoNotOptimize(field->update());
    }
}
BENCHMARK_REGISTER_F(RallyBench, BM_UpdateAfterFlip)->Iterations(PausedIterations);

// The other half of a frame: the flip, timed right after update drew (update
// is paused out of the time), to hold against BM_FlipOnly, which shows an
// image nothing has drawn on.
BENCHMARK_DEFINE_F(RallyBench, BM_FlipAfterUpdate)(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        rally->steer();
        field->update();
        state.ResumeTiming();
        SDL_Flip(screen);
    }
}
BENCHMARK_REGISTER_F(RallyBench, BM_FlipAfterUpdate)->Iterations(PausedIterations);

// What pausing the timer around a flip costs by itself, to read the cases
// that pause against.
void BM_PausedFlip(benchmark::State &state) {
    SDL_Surface *screen = screenOrSkip(state);
    if (screen == nullptr) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        SDL_Flip(screen);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PausedFlip)->Iterations(PausedIterations);

// Painting every object; with range 1, after the ball and both paddles moved
// (so each also erases its old rectangle), as in a frame of play.
BENCHMARK_DEFINE_F(GameBench, BM_DrawAll)(benchmark::State &state) {
    if (field == nullptr) {
        return;
    }
    const Ball &ball = field->getBall();
    const bool moving = state.range(0) != 0;
    int step = 2;
    for (auto _ : state) {
        if (moving) {
            step = -step;
            probe->placeBall(ball.rect.x + step, ball.rect.y + step, ball.vx, ball.vy);
            probe->movePaddle(0, step);
            probe->movePaddle(1, step);
        }
        probe->drawAll();
    }
    state.SetLabel(moving ? "ball and paddles moved" : "nothing moved");
}
BENCHMARK_REGISTER_F(GameBench, BM_DrawAll)->Arg(0)->Arg(1);

// SDL_FillRect of one rectangle of the field, each the size of an object
// that drawAll paints every frame. SDL fills row by row, so a side wall's 500
// rows of one pixel cost far more than the top wall's one row of 700. With a
// second range of 1, each fill follows a flip (paused out of the time).
struct FillCase {
    const char *name;
    SDL_Rect rect;
};
const FillCase FillCases[] = {
    {"side wall 1x500", makeRect(750, 50, 1, 500)},
    {"top wall 700x1", makeRect(50, 50, 700, 1)},
    {"paddle 7x75", makeRect(723, 263, 7, 75)},
    {"ball 10x10", makeRect(400, 300, 10, 10)},
};

void BM_FillRect(benchmark::State &state) {
    SDL_Surface *screen = screenOrSkip(state);
    if (screen == nullptr) {
        return;
    }
    const FillCase &c = FillCases[state.range(0)];
    SDL_Rect rect = c.rect;
    const bool afterFlip = state.range(1) != 0;
    Uint32 color = 0;
    for (auto _ : state) {
        if (afterFlip) {
            state.PauseTiming();
            SDL_Flip(screen);
            state.ResumeTiming();
        }
        color ^= 0xffff;
        SDL_FillRect(screen, &rect, color);
    }
    state.SetLabel(std::string(c.name) + (afterFlip ? ", after a flip" : ""));
}
BENCHMARK(BM_FillRect)->ArgsProduct({{0, 1, 2, 3}, {0}});
BENCHMARK(BM_FillRect)->ArgsProduct({{0, 1, 2, 3}, {1}})->Iterations(PausedIterations);

// Block::collides, called through the base class as the playfield's scans do,
// on a wall and the ball: overlapping, touching at an edge, apart along x
// (the first test decides), apart along y (both tests run).
struct CollideCase {
    const char *name;
    int ballX, ballY;
};
constexpr CollideCase CollideCases[] = {
    {"overlap", 745, 300},
    {"touch", 740, 300},
    {"apart in x", 400, 300},
    {"apart in y", 745, 20},
};

void BM_Collides(benchmark::State &state) {
    const CollideCase &c = CollideCases[state.range(0)];
    auto wall = std::make_unique<Block>(750, 50, 1, 500, 1, Vertical, 0);
    const Ball ball(c.ballX, c.ballY, 10, 10, 2, 0, 2, 2);
    const Block *block = wall.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(block->collides(ball));
    }
    state.SetLabel(c.name);
}
BENCHMARK(BM_Collides)->DenseRange(0, 3);

// A whole frame as the game's loop runs it, less the events and the wait:
// update in play, then the flip.
BENCHMARK_DEFINE_F(RallyBench, BM_Frame)(benchmark::State &state) {
    for (auto _ : state) {
        rally->steer();
        field->update();
        SDL_Flip(screen);
    }
}
BENCHMARK_REGISTER_F(RallyBench, BM_Frame)->UseRealTime();

// The floor: the same window flipped with nothing drawn.
void BM_FlipOnly(benchmark::State &state) {
    SDL_Surface *screen = screenOrSkip(state);
    if (screen == nullptr) {
        return;
    }
    SDL_FillRect(screen, nullptr, 0);
    for (auto _ : state) {
        SDL_Flip(screen);
    }
}
BENCHMARK(BM_FlipOnly)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (SDL_Surface *screen = gameScreen()) {
        char driver[32] = "";
        SDL_VideoDriverName(driver, sizeof driver);
        benchmark::AddCustomContext("video_driver", driver);
        benchmark::AddCustomContext("bits_per_pixel", std::to_string(screen->format->BitsPerPixel));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
