/*
 * Plays the whole game on a test screen, one update at a time, and checks both its state and its
 * pixels. Most tests put the ball, the last hitter, the seats or the keys into a chosen state
 * through a probe, run one frame and look at what came of it. A frame settles touches before it
 * moves the ball, so a ball placed on a wall or paddle acts in the very next update, and the
 * position read afterwards is already one step further. A goal serves a new ball and forgets the
 * last hitter, which must therefore be set again for each point. The last tests use other pixel
 * formats and a working directory of their own.
 */
#include "playfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "case_table.h"
#include "court.h"
#include "delay_stand_in.h"
#include "playfield_probe.h"
#include "read_file.h"
#include "sdl_fixture.h"

namespace {

class PlayfieldTest : public ScreenTest {
  protected:
    // The base set-up comes first because the game draws on the screen that it provides.
    void SetUp() override {
        ScreenTest::SetUp();
        field = freshGame();
        probe = std::make_unique<PlayfieldProbe>(*field);
        red = courtColor(court::Red);
        blue = courtColor(court::Blue);
        green = courtColor(court::Green);
        white = courtColor(court::White);
    }

    // Runs frames until the condition holds, at most limit of them.
    template <typename Condition>
    bool playUntil(Condition done, int limit = 2000) {
        // The condition is tested before each update, so one that already holds runs no frame, and
        // once more after the last.
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            field->update();
        }
        return done();
    }

    // Scores one point for the player at index i through the right wall.
    void scoreFor(size_t i) {
        // Has to be set for each point: the serve after a goal resets it to -1, and a goal with no
        // hitter scores nothing.
        probe->setLastHitter(static_cast<int>(i));
        // The ball spans x 745 to 755 and so lies across the right wall at 750; the next update
        // finds the goal without any travel.
        probe->placeBall(745, 300, 2, 2);
        field->update();
    }

    std::unique_ptr<Playfield> field;
    // Declared after the field it works on, so that it is destroyed before it.
    std::unique_ptr<PlayfieldProbe> probe;
    Uint32 red = 0, blue = 0, green = 0, white = 0;
};

// ---- Layout ----

TEST_F(PlayfieldTest, BuildsTheTwoPlayerLayoutAndDrawsNothing) {
    EXPECT_EQ(field->wallCount(), 4u);
    EXPECT_EQ(field->getWall(SideRight).rect, court::RightWall);
    EXPECT_EQ(field->getWall(SideLeft).rect, court::LeftWall);
    EXPECT_EQ(field->getWall(SideTop).rect, court::TopWall);
    EXPECT_EQ(field->getWall(SideBottom).rect, court::BottomWall);
    EXPECT_EQ(field->getWall(SideRight).orientation, Vertical);
    EXPECT_EQ(field->getWall(SideTop).orientation, Horizontal);

    ASSERT_EQ(field->paddleCount(), 2u);
    EXPECT_EQ(field->getPaddle(0).rect, court::RightPaddle);
    EXPECT_EQ(field->getPaddle(0).color, blue);
    EXPECT_EQ(field->getPaddle(1).rect, court::LeftPaddle);
    EXPECT_EQ(field->getPaddle(1).color, red);

    ASSERT_EQ(field->playerCount(), 2u);
    EXPECT_EQ(field->getPlayer(0).name, "Player 2");
    EXPECT_EQ(field->getPlayer(0).side, SideRight);
    // The player holds the address of a paddle in the field's own list, so that paddle must stay
    // where it is for as long as the player is in use.
    EXPECT_EQ(field->getPlayer(0).paddle, &field->getPaddle(0));
    EXPECT_EQ(field->getPlayer(0).color, blue);
    // Slots 2 and 3 are up and down. Slots 0 and 1 steer only the top and bottom paddles, so a
    // side seat holds a filler key there.
    EXPECT_EQ(field->getPlayer(0).keys,
              (std::vector<int>{SDLK_RIGHT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN}));
    EXPECT_EQ(field->getPlayer(1).name, "Player 1");
    EXPECT_EQ(field->getPlayer(1).side, SideLeft);
    EXPECT_EQ(field->getPlayer(1).keys, (std::vector<int>{SDLK_RIGHT, SDLK_RIGHT, SDLK_a, SDLK_z}));

    EXPECT_EQ(field->getBall().rect, court::ServedBall);
    EXPECT_EQ(field->getBall().vx, court::Speed);
    EXPECT_EQ(field->getBall().vy, court::Speed);
    EXPECT_EQ(field->getLastHitter(), -1);

    // Building the game only sets up state; the first update does the painting.
    EXPECT_TRUE(filledWith(makeRect(0, 0, court::Width, court::Height), 0));
}

// The ball is built in one place and then moved to the serve, so its first draw erases the place
// where it was built. The other pieces have not moved and erase nothing.
TEST_F(PlayfieldTest, FirstFramePaintsEverythingAndErasesOnlyTheBallsBuildPlace) {
    const Uint32 grey = mapRgb(128, 128, 128);
    SDL_FillRect(screen, nullptr, grey);
    EXPECT_TRUE(field->update());
    EXPECT_EQ(field->getBall().rect, court::ServedBallStepped);

    // Every pixel is either untouched grey or belongs to a painted or erased rectangle.
    struct Painted {
        SDL_Rect r;
        Uint32 color;
    };
    const Painted painted[] = {
        {court::BallBuilt, 0},     {court::RightPaddle, blue},
        {court::LeftPaddle, red},  {court::ServedBallStepped, green},
        {court::RightWall, white}, {court::LeftWall, white},
        {court::TopWall, white},   {court::BottomWall, white},
    };
    for (const Painted &p : painted) {
        EXPECT_TRUE(filledWith(p.r, p.color)) << p.r;
    }
    // One flag per pixel, row by row, so that a pixel shared by two rectangles is counted once.
    std::vector<bool> covered(court::Width * court::Height, false);
    for (const Painted &p : painted) {
        for (int y = p.r.y; y < p.r.y + p.r.h; ++y) {
            for (int x = p.r.x; x < p.r.x + p.r.w; ++x) {
                covered[static_cast<size_t>(y * court::Width + x)] = true;
            }
        }
    }
    int untouched = 0, expected = 0;
    for (int y = 0; y < court::Height; ++y) {
        for (int x = 0; x < court::Width; ++x) {
            expected += !covered[static_cast<size_t>(y * court::Width + x)];
            untouched += pixelAt(x, y) == grey;
        }
    }
    // The checks above showed that no covered pixel is grey, so equal counts mean that every
    // uncovered pixel still is.
    EXPECT_EQ(untouched, expected);
}

// ---- Walls ----

TEST_F(PlayfieldTest, BottomWallBouncesTheBallInTheTwoPlayerGame) {
    // The ball moves 2 pixels a frame. At y 538 its lower edge is 548, one short of the wall at
    // 549; the next step takes it to 540, where the following update finds the touch, turns vy
    // round and steps back to 538.
    ASSERT_TRUE(playUntil([&] { return field->getBall().rect.y == 540; }));
    EXPECT_EQ(field->getBall().vy, 2);
    field->update();
    EXPECT_EQ(field->getBall().vy, -2);
    EXPECT_EQ(field->getBall().rect.y, 538);
    EXPECT_EQ(field->getPlayer(0).score + field->getPlayer(1).score, 0);
}

TEST_F(PlayfieldTest, TopWallBouncesTheBallInTheTwoPlayerGame) {
    // With a hitter set, a goal would score; the 0 at the end shows that this wall only bounces.
    probe->setLastHitter(0);
    probe->placeBall(400, 41, 2, -2);
    field->update();
    EXPECT_EQ(field->getBall().vy, 2);
    EXPECT_EQ(field->getBall().rect, makeRect(402, 43, 10, 10));
    EXPECT_EQ(field->getPlayer(0).score, 0);
}

TEST_F(PlayfieldTest, RightWallComesBeforeTheTopWall) {
    probe->setLastHitter(0);
    probe->placeBall(745, 45, 2, -2);  // touching the right and the top wall
    field->update();
    EXPECT_EQ(field->getPlayer(0).score, 1);
    // A goal serves again: no bounce was applied to the served ball.
    EXPECT_EQ(field->getBall().rect, court::ServedBallStepped);
    // Had the top wall been handled in the same frame too, it would have turned the served ball's
    // vy from 2 to -2.
    EXPECT_EQ(field->getBall().vy, 2);
}

// ---- Paddles ----

struct KeyCase {
    const char *name;
    SDLKey key;
    size_t paddle;  // index into the paddle list: 0 blue (right), 1 red (left)
    int dy;
};

using PaddleKeyTest = CaseTest<KeyCase, PlayfieldTest>;

// Runs a full update, so the key passes through input, move and draw together; the other paddle is
// checked as well, to catch a key that steers both.
TEST_P(PaddleKeyTest, OneFrameMovesOnlyTheSteeredPaddleTwoPixels) {
    const KeyCase &c = GetParam();
    setKey(c.key, true);
    field->update();
    const SDL_Rect start[] = {court::RightPaddle, court::LeftPaddle};
    for (size_t i = 0; i < 2; ++i) {
        const int expectedY = start[i].y + (i == c.paddle ? c.dy : 0);
        EXPECT_EQ(field->getPaddle(i).rect.y, expectedY) << c.name << ", paddle " << i;
        EXPECT_EQ(field->getPaddle(i).rect.x, start[i].x);
    }
    // What is on screen follows the paddle.
    const Paddle &p = field->getPaddle(c.paddle);
    EXPECT_TRUE(filledWith(p.rect, p.color)) << c.name;
    // The rows the paddle has just left: below it after a move up, above it after a move down. A
    // paddle 75 high going from y 263 to 261 frees rows 336 and 337.
    const int freed = c.dy < 0 ? p.rect.y + p.rect.h : p.rect.y - court::Speed;
    EXPECT_TRUE(filledWith(makeRect(p.rect.x, freed, p.rect.w, court::Speed), 0)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, PaddleKeyTest,
                         ::testing::Values(KeyCase{"A", SDLK_a, 1, -2}, KeyCase{"Z", SDLK_z, 1, 2},
                                           KeyCase{"Up", SDLK_UP, 0, -2},
                                           KeyCase{"Down", SDLK_DOWN, 0, 2}));

TEST_F(PlayfieldTest, HeldPaddlesStopAtTheirLimits) {
    struct Limit {
        SDLKey key;
        size_t paddle;
        int y;
    };
    for (const Limit &l :
         {Limit{SDLK_a, 1, court::SidePaddleTopY}, Limit{SDLK_z, 1, court::SidePaddleBottomY},
          Limit{SDLK_UP, 0, court::SidePaddleTopY},
          Limit{SDLK_DOWN, 0, court::SidePaddleBottomY}}) {
        // Releases the key of the case before; with A and Z both down the moves would cancel out.
        // The paddles are not put back, so each case starts where the last one left them.
        resetScreenAndKeys();
        setKey(l.key, true);
        // 300 moves of 2 pixels are 600, more than the distance between the walls, so the limit is
        // reached from any starting place.
        for (int i = 0; i < 300; ++i) {
            probe->handleInput(l.paddle == 0 ? 0 : 1);
        }
        EXPECT_EQ(field->getPaddle(l.paddle).rect.y, l.y) << SDL_GetKeyName(l.key);
    }
}

// At its lowest the paddle overlaps the bottom wall by one row. The walls are painted after the
// paddles, so that row shows white.
TEST_F(PlayfieldTest, PaddleHeldDownEndsUnderTheBottomWallsPaint) {
    setKey(SDLK_z, true);
    ASSERT_TRUE(
        playUntil([&] { return field->getPaddle(1).rect.y == court::SidePaddleBottomY; }, 200));
    // One more frame with the key still down: the paddle must stay at its limit.
    field->update();
    EXPECT_EQ(field->getPaddle(1).rect.y, court::SidePaddleBottomY);
    const int x = court::LeftPaddle.x + 3;
    EXPECT_EQ(pixelAt(x, court::BottomWall.y), white);  // the paddle's last row is the wall's
    EXPECT_EQ(pixelAt(x, court::BottomWall.y - 1), red);
}

// The paddle goes up 2 and down 2 and ends where it began, yet counts as moved. The next draw
// therefore erases and repaints the same rectangle, and the paddle must still be red afterwards.
TEST_F(PlayfieldTest, BothKeysHeldLeaveThePaddleInPlaceButMoved) {
    setKey(SDLK_a, true);
    setKey(SDLK_z, true);
    probe->handleInput(1);
    EXPECT_EQ(field->getPaddle(1).rect, court::LeftPaddle);
    EXPECT_TRUE(field->getPaddle(1).dirty);
    EXPECT_EQ(field->getPaddle(1).oldRect, field->getPaddle(1).rect);
    field->update();
    EXPECT_EQ(field->getPaddle(1).rect, court::LeftPaddle);
    EXPECT_TRUE(filledWith(field->getPaddle(1).rect, red));
}

// The paddles must not even be marked dirty: for a side paddle the first two slots are not acted
// on at all, rather than moving it by nothing.
TEST_F(PlayfieldTest, UnusedKeySlotsNeverMoveASidePaddle) {
    setKey(SDLK_RIGHT, true);  // slots 0 and 1 of both side seats
    setKey(SDLK_LEFT, true);
    probe->handleInput(0);
    probe->handleInput(1);
    EXPECT_EQ(field->getPaddle(0).rect, court::RightPaddle);
    EXPECT_EQ(field->getPaddle(1).rect, court::LeftPaddle);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(field->getPaddle(i).dirty);
    }
}

// The first update finds the ball at x 86, clear of the paddle's edge at 84, and steps it to 84.
// The second finds the touch, reverses vx and steps back to 86.
TEST_F(PlayfieldTest, PaddleTouchReversesTheBallAndMarksTheHitter) {
    probe->placeBall(86, 290, -2, 2);  // red paddle spans x 77 to 84
    field->update();
    EXPECT_EQ(field->getLastHitter(), -1);
    field->update();  // now at x 84: touching
    EXPECT_EQ(field->getLastHitter(), 1);
    EXPECT_EQ(field->getBall().vx, 2);
    EXPECT_EQ(field->getBall().rect.x, 86);
}

// Nothing pushes the ball out of a paddle. Reversed at x 720 it steps to 718, where its right edge
// at 728 is still inside, so the next frame reverses it once more.
TEST_F(PlayfieldTest, BallStillTouchingAPaddleIsReversedAgain) {
    probe->placeBall(720, 290, 2, 2);  // deep inside the blue paddle's reach
    field->update();
    EXPECT_EQ(field->getBall().vx, -2);
    EXPECT_EQ(field->getLastHitter(), 0);
    field->update();
    EXPECT_EQ(field->getBall().vx, 2);
}

// ---- Goals and score bars ----

TEST_F(PlayfieldTest, GoalWithNobodyTouchingScoresNothingAndServes) {
    // No hitter is set, so the goal is made with -1, which must not be used as a player index.
    probe->placeBall(745, 300, 2, 2);
    const auto before = snapshot();
    EXPECT_TRUE(field->update());
    EXPECT_EQ(field->getPlayer(0).score, 0);
    EXPECT_EQ(field->getPlayer(1).score, 0);
    EXPECT_EQ(field->getBall().rect, court::ServedBallStepped);
    EXPECT_EQ(field->getLastHitter(), -1);
    // Nothing outside the field was painted: no bar.
    for (const auto &p : changedPixels(before, snapshot())) {
        ASSERT_TRUE(p.first >= court::LeftWall.x && p.first <= court::RightWall.x &&
                    p.second >= court::TopWall.y && p.second <= court::BottomWall.y)
            << p.first << "," << p.second;
    }
}

struct GoalCase {
    const char *name;
    int hitter;  // player index: 0 "Player 2" (right), 1 "Player 1" (left)
    int ballX;   // where the ball touches a side wall
};

using GoalTest = CaseTest<GoalCase, PlayfieldTest>;

// The point follows the last touch, not the side: a player also scores at the wall behind its own
// paddle.
TEST_P(GoalTest, PointGoesToTheLastHitterWhicheverWall) {
    const GoalCase &c = GetParam();
    probe->setLastHitter(c.hitter);
    // The ball is sent towards the wall it touches, as in play.
    probe->placeBall(c.ballX, 150, c.ballX > 400 ? 2 : -2, 2);
    field->update();
    EXPECT_EQ(field->getPlayer(static_cast<size_t>(c.hitter)).score, 1) << c.name;
    EXPECT_EQ(field->getPlayer(static_cast<size_t>(1 - c.hitter)).score, 0) << c.name;
    EXPECT_EQ(field->getLastHitter(), -1) << "the serve resets the last hitter";
}

INSTANTIATE_TEST_SUITE_P(Walls, GoalTest,
                         ::testing::Values(GoalCase{"Player 2 at the right wall", 0, 745},
                                           GoalCase{"Player 2 at its own opponent's left wall", 0,
                                                    45},
                                           GoalCase{"Player 1 at its own left wall", 1, 45},
                                           GoalCase{"Player 1 at the right wall", 1, 745}));

// Each round checks the whole bar for that many points, then one pixel above it and one on either
// side, so a segment that is too tall or too wide shows up at once. The third point wins the game,
// and its bar is still in colour at the end of that frame.
TEST_F(PlayfieldTest, BarsGrowUpwardOneSegmentAPoint) {
    for (int point = 1; point <= court::WinScore; ++point) {
        scoreFor(0);
        const SDL_Rect bar = court::sideBar(court::RightBarX, point);
        EXPECT_EQ(field->getPlayer(0).score, point);
        EXPECT_TRUE(filledWith(bar, blue)) << "after point " << point;
        EXPECT_EQ(pixelAt(770, bar.y - 1), 0u);
        EXPECT_EQ(pixelAt(court::RightBarX - 1, 500), 0u);
        EXPECT_EQ(pixelAt(court::RightBarX + court::BarThickness, 500), 0u);
    }
}

TEST_F(PlayfieldTest, LeftPlayersBarStandsOutsideTheLeftWall) {
    // The ball leaves through the right wall here, but the bar belongs to the scorer and stands at
    // the left.
    scoreFor(1);
    const SDL_Rect bar = court::sideBar(court::LeftBarX, 1);
    EXPECT_TRUE(filledWith(bar, red));
    EXPECT_EQ(pixelAt(bar.x - 1, 400), 0u);
    EXPECT_EQ(pixelAt(bar.x + bar.w, 400), 0u);
    EXPECT_EQ(pixelAt(20, bar.y - 1), 0u);
}

// ---- The won state ----

struct WinCase {
    const char *name;
    size_t winner;  // player index: 0 "Player 2" (right), 1 "Player 1" (left)
    SDL_Rect bar;   // the winner's whole bar
    SDLKey key;     // one of the winner's paddle keys
};

using WinTest = CaseTest<WinCase, PlayfieldTest>;

// The first two points use the helper; the third is made by hand, so that the winning update's
// return value and its wait can be checked.
TEST_P(WinTest, WinningStopsPlayAndBlinksOnlyTheWinnersBar) {
    const WinCase &c = GetParam();
    const Uint32 color = field->getPlayer(c.winner).color;
    const SDL_Rect paddleAtWin = field->getPlayer(c.winner).paddle->rect;
    scoreFor(c.winner);
    scoreFor(c.winner);
    probe->setLastHitter(static_cast<int>(c.winner));
    probe->placeBall(745, 300, 2, 2);
    {
        DelayRecording waits;
        EXPECT_FALSE(field->update());  // the winning frame blinks at once
        EXPECT_EQ(waits.requests(), std::vector<Uint32>{333}) << "the winning frame's wait";
    }
    EXPECT_TRUE(filledWith(c.bar, color));
    const SDL_Rect ballAtWin = field->getBall().rect;
    EXPECT_EQ(ballAtWin, makeRect(745, 300, 10, 10)) << "no serve follows the winning point";

    setKey(c.key, true);  // input is ignored once won
    // The winning frame showed the bar in colour, so the first frame after it blanks the bar, and
    // the two then alternate.
    const Uint32 expected[] = {0, color, 0};
    for (Uint32 shown : expected) {
        // Taken anew each round, so that the comparison covers one frame only.
        const auto before = snapshot();
        DelayRecording waits;
        EXPECT_FALSE(field->update());
        EXPECT_EQ(waits.requests(), std::vector<Uint32>{333}) << "a won frame's wait";
        const auto changed = changedPixels(before, snapshot());
        // As many changed pixels as the bar has, all within its bounds, means that the whole bar
        // flipped and nothing else did.
        ASSERT_EQ(changed.size(), static_cast<size_t>(c.bar.w * c.bar.h));
        EXPECT_EQ(boundingBox(changed), c.bar);
        EXPECT_TRUE(filledWith(c.bar, shown));
        EXPECT_EQ(field->getBall().rect, ballAtWin);
        EXPECT_EQ(field->getPlayer(c.winner).paddle->rect, paddleAtWin);
        EXPECT_EQ(field->getPlayer(c.winner).score, court::WinScore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Winners, WinTest,
    ::testing::Values(
        WinCase{"Player 2 wins", 0, court::sideBar(court::RightBarX, court::WinScore), SDLK_UP},
        WinCase{"Player 1 wins", 1, court::sideBar(court::LeftBarX, court::WinScore), SDLK_a}));

// ---- Seats ----

struct SeatCase {
    const char *name;
    int n;
    std::vector<int> seats;  // the seat of each player and paddle built, in order
};

using SeatTest = CaseTest<SeatCase, PlayfieldTest>;

// Seats are filled from the highest number down, which is why index 0 of the two-player game is
// "Player 2". Player i and paddle i then belong to the same seat.
TEST_P(SeatTest, PicksSeatsHighestFirst) {
    const SeatCase &c = GetParam();
    probe->reseat(c.n);
    ASSERT_EQ(field->paddleCount(), c.seats.size());
    ASSERT_EQ(field->playerCount(), c.seats.size());
    for (size_t i = 0; i < c.seats.size(); ++i) {
        const court::Seat &seat = court::seat(c.seats[i]);
        EXPECT_EQ(field->getPlayer(i).name, seat.name);
        EXPECT_EQ(field->getPlayer(i).side, seat.side);
        EXPECT_EQ(field->getPlayer(i).paddle, &field->getPaddle(i));
        EXPECT_EQ(field->getPlayer(i).color, field->getPaddle(i).color);
        EXPECT_EQ(field->getPlayer(i).keyCount, 4);
        EXPECT_EQ(field->getPaddle(i).rect, seat.paddle) << seat.name;
    }
}

// A count above four is not cut down to four: 5 gives no players and no paddles, just as 0 does.
INSTANTIATE_TEST_SUITE_P(
    Counts, SeatTest,
    ::testing::Values(SeatCase{"0 players", 0, {}}, SeatCase{"1 players", 1, {1}},
                      SeatCase{"2 players", 2, {2, 1}}, SeatCase{"3 players", 3, {3, 2, 1}},
                      SeatCase{"4 players", 4, {4, 3, 2, 1}}, SeatCase{"5 players", 5, {}}));

struct SeatPaddleCase {
    const char *name;
    int paddleSeats;
    int playerSeats;
    std::vector<int> seats;       // the seat of each player built, in order
    std::vector<size_t> paddles;  // the index of each one's paddle
};

using SeatPaddleTest = CaseTest<SeatPaddleCase, PlayfieldTest>;

// A player steers the paddle in front of its own wall, wherever that paddle
// stands in the paddle list; a seat with no paddle there gets no player.
TEST_P(SeatPaddleTest, EachPlayerGetsThePaddleOnItsOwnSide) {
    // Paddles and players are seated from separate counts here, so a player's index no longer
    // tells which paddle is its own.
    const SeatPaddleCase &c = GetParam();
    probe->reseat(c.paddleSeats, c.playerSeats);
    ASSERT_EQ(field->playerCount(), c.seats.size());
    for (size_t i = 0; i < c.seats.size(); ++i) {
        const court::Seat &seat = court::seat(c.seats[i]);
        const Player &player = field->getPlayer(i);
        EXPECT_EQ(player.name, seat.name);
        EXPECT_EQ(player.paddle, &field->getPaddle(c.paddles[i])) << seat.name;
        EXPECT_EQ(player.paddle->rect, seat.paddle) << seat.name;
        EXPECT_EQ(player.color, player.paddle->color) << seat.name;
    }
}

// Four paddles stand in the order of seats 4, 3, 2, 1, so the players of seats 2 and 1 find theirs
// at indexes 2 and 3. With two paddles and four players, seats 4 and 3 have no paddle and are left
// out.
INSTANTIATE_TEST_SUITE_P(
    Counts, SeatPaddleTest,
    ::testing::Values(SeatPaddleCase{"4 paddles, 2 players", 4, 2, {2, 1}, {2, 3}},
                      SeatPaddleCase{"4 paddles, 3 players", 4, 3, {3, 2, 1}, {1, 2, 3}},
                      SeatPaddleCase{"2 paddles, 4 players", 2, 4, {2, 1}, {0, 1}},
                      SeatPaddleCase{"3 paddles, 4 players", 3, 4, {3, 2, 1}, {0, 1, 2}},
                      SeatPaddleCase{"1 paddles, 2 players", 1, 2, {1}, {0}}));

TEST_F(PlayfieldTest, SeatColoursFollowTheirWalls) {
    probe->reseat(4);
    EXPECT_EQ(field->getPlayer(0).color, courtColor(court::Yellow));
    EXPECT_EQ(field->getPlayer(1).color, courtColor(court::Magenta));
    EXPECT_EQ(field->getPlayer(2).color, blue);
    EXPECT_EQ(field->getPlayer(3).color, red);
    EXPECT_EQ(field->getPaddle(0).orientation, Horizontal);
    EXPECT_EQ(field->getPaddle(2).orientation, Vertical);
}

// With three players nobody sits at the bottom, yet the bottom wall is a goal there too. Each game
// sees two goals, one short of a win, so a serve follows both.
TEST_F(PlayfieldTest, WithMoreThanTwoPlayersTopAndBottomWallsAreGoals) {
    for (int n : {3, 4}) {
        probe->reseat(n);
        for (int y : {45, 545}) {
            probe->setLastHitter(0);
            const int before = field->getPlayer(0).score;
            probe->placeBall(200, y, 2, y < 300 ? -2 : 2);
            field->update();
            EXPECT_EQ(field->getPlayer(0).score, before + 1) << n << " players, y " << y;
            EXPECT_EQ(field->getBall().rect, court::ServedBallStepped);
        }
    }
}

// Both points are made through the right wall; the bars still appear by the scorers' own walls.
TEST_F(PlayfieldTest, FourPlayersBarsStandOutsideTheTopAndBottomWalls) {
    probe->reseat(4);
    scoreFor(0);  // "Player 4", bottom
    scoreFor(1);  // "Player 3", top
    const SDL_Rect bottomBar = court::endBar(court::BottomBarY, 1);
    const SDL_Rect topBar = court::endBar(court::TopBarY, 1);
    EXPECT_TRUE(filledWith(bottomBar, courtColor(court::Yellow)));
    EXPECT_EQ(pixelAt(bottomBar.x + bottomBar.w, 570), 0u);
    EXPECT_TRUE(filledWith(topBar, courtColor(court::Magenta)));
    EXPECT_EQ(pixelAt(topBar.x + topBar.w, 20), 0u);
}

struct PaddleBounceCase {
    const char *name;
    int seats;
    // Seats are filled highest first, so the top player has index 0 among three but index 1 among
    // four.
    size_t hitter;  // the index of the paddle's player in that game
    int ballY;      // the ball touches the paddle there, moving by vy
    int vy;
};

using PaddleBounceTest = CaseTest<PaddleBounceCase, PlayfieldTest>;

// The touch is settled before the step: from y 84 with vy -2 the ball turns to vy 2 and ends at
// 86, while x goes on from 390 to 392.
TEST_P(PaddleBounceTest, TopAndBottomPaddlesReverseVyOnly) {
    const PaddleBounceCase &c = GetParam();
    probe->reseat(c.seats);
    probe->placeBall(390, c.ballY, 2, c.vy);
    field->update();
    EXPECT_EQ(field->getBall().vy, -c.vy) << c.name;
    EXPECT_EQ(field->getBall().vx, 2) << c.name;
    EXPECT_EQ(field->getBall().rect, makeRect(392, c.ballY - c.vy, 10, 10)) << c.name;
    EXPECT_EQ(field->getLastHitter(), static_cast<int>(c.hitter)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Paddles, PaddleBounceTest,
    ::testing::Values(PaddleBounceCase{"top paddle, three seats", 3, 0, 84, -2},
                      PaddleBounceCase{"top paddle, four seats", 4, 1, 84, -2},
                      PaddleBounceCase{"bottom paddle, four seats", 4, 0, 512, 2}));

struct SteerCase {
    const char *name;
    SDLKey key;
    size_t paddle;  // in a four-player game: 0 bottom, 1 top, 2 right, 3 left
    int dx;
    int dy;
};

using FourPlayerSteerTest = CaseTest<SteerCase, PlayfieldTest>;

TEST_P(FourPlayerSteerTest, EveryKeySteersOnePaddleOnly) {
    const SteerCase &c = GetParam();
    probe->reseat(4);
    const SDL_Rect start[] = {court::BottomPaddle, court::TopPaddle, court::RightPaddle,
                              court::LeftPaddle};
    setKey(c.key, true);
    // Input is handled for all four players although one key is down, so a key listed for two
    // seats would move a second paddle.
    for (size_t i = 0; i < 4; ++i) {
        probe->handleInput(i);
    }
    for (size_t i = 0; i < 4; ++i) {
        const bool steered = i == c.paddle;
        EXPECT_EQ(field->getPaddle(i).rect.x, start[i].x + (steered ? c.dx : 0))
            << c.name << ", paddle " << i;
        EXPECT_EQ(field->getPaddle(i).rect.y, start[i].y + (steered ? c.dy : 0))
            << c.name << ", paddle " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FourPlayerSteerTest,
    ::testing::Values(SteerCase{"G moves the top paddle left", SDLK_g, 1, -2, 0},
                      SteerCase{"H moves the top paddle right", SDLK_h, 1, 2, 0},
                      SteerCase{"K moves the bottom paddle left", SDLK_k, 0, -2, 0},
                      SteerCase{"L moves the bottom paddle right", SDLK_l, 0, 2, 0},
                      SteerCase{"A moves the left paddle up", SDLK_a, 3, 0, -2},
                      SteerCase{"Z moves the left paddle down", SDLK_z, 3, 0, 2},
                      SteerCase{"Up moves the right paddle up", SDLK_UP, 2, 0, -2},
                      SteerCase{"Down moves the right paddle down", SDLK_DOWN, 2, 0, 2}));

TEST_F(PlayfieldTest, HorizontalPaddlesStopAtTheSideWalls) {
    probe->reseat(4);
    setKey(SDLK_g, true);
    setKey(SDLK_l, true);
    // 400 moves of 2 pixels are 800, the width of the screen, so both paddles are sure to reach
    // their limits.
    for (int i = 0; i < 400; ++i) {
        probe->handleInput(0);
        probe->handleInput(1);
    }
    EXPECT_EQ(field->getPaddle(1).rect.x, court::EndPaddleLeftX);   // top paddle, held left
    EXPECT_EQ(field->getPaddle(0).rect.x, court::EndPaddleRightX);  // bottom paddle, held right
}

// ---- Screen formats ----

struct FormatCase {
    const char *name;
    int bitsPerPixel;
    Uint32 rmask, gmask, bmask;
    // The pixel values expected. Each pure colour fills its channel's mask completely, and white
    // is the three masks together: 0x7C00, 0x03E0 and 0x001F give 0x7FFF. In a 10-bit channel full
    // red is thus 1023, not 255.
    Uint32 white, red, blue, green;
};

using ScreenFormatTest = CaseTest<FormatCase, ScreenTest>;

// The game's colours on a surface of each format, channels deeper than 8 bits
// included, which SDL_MapRGB cannot map.
TEST_P(ScreenFormatTest, FirstFrameIsDrawnInTheGamesColours) {
    const FormatCase &c = GetParam();
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_SWSURFACE, court::Width, court::Height,
                                                c.bitsPerPixel, c.rmask, c.gmask, c.bmask, 0);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    // The pixel in the middle of a rectangle.
    const auto middleOf = [surface](const SDL_Rect &r) {
        // The pitch is the length of a row in bytes and may include padding, so the address is
        // worked out in bytes and not in pixels.
        const Uint8 *p = static_cast<const Uint8 *>(surface->pixels) +
                         (r.y + r.h / 2) * surface->pitch +
                         (r.x + r.w / 2) * surface->format->BytesPerPixel;
        // Reads pixels of 2 or 4 bytes, the two sizes in the table below; a packed 3-byte format
        // would need a branch of its own.
        if (surface->format->BytesPerPixel == 2) {
            Uint16 value = 0;
            std::memcpy(&value, p, sizeof value);
            return Uint32(value);
        }
        Uint32 value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    };
    {
        // Called before any Playfield exists here, so the blink state it resets is not part of the
        // game built next. The block then ends that game before its surface is freed.
        PlayfieldProbe::resetBlink();
        Playfield field(surface);
        field.update();
    }
    EXPECT_EQ(middleOf(court::LeftWall), c.white) << "left wall";
    EXPECT_EQ(middleOf(court::LeftPaddle), c.red) << "left paddle";
    EXPECT_EQ(middleOf(court::RightPaddle), c.blue) << "right paddle";
    EXPECT_EQ(middleOf(court::ServedBallStepped), c.green) << "ball";
    EXPECT_EQ(middleOf(court::BallBuilt), 0u) << "background";
    SDL_FreeSurface(surface);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScreenFormatTest,
    ::testing::Values(
        FormatCase{"15 bits", 16, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x7C00, 0x001F, 0x03E0},
        FormatCase{"16 bits", 16, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF800, 0x001F, 0x07E0},
        FormatCase{"24 bits in 32", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF0000, 0x0000FF,
                   0x00FF00},
        FormatCase{"30 bits", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0x3FFFFFFF, 0x3FF00000,
                   0x000003FF, 0x000FFC00},
        FormatCase{"30 bits, blue first", 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0x3FFFFFFF,
                   0x000003FF, 0x3FF00000, 0x000FFC00}));

// ---- The settings file ----

// Runs each test in a working directory of its own, as the game runs in the
// directory it is started from.
class PlayfieldFilesTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Remembered before the directory changes; the full path built from it stays valid
        // wherever the test is.
        home = std::filesystem::current_path();
        dir = home / (std::string("files-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before its TearDown may have left behind.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Leaves the directory before it is removed, so that the process is not left standing in
        // one that no longer exists.
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
    }

    // A whole game: Player 2 scores three times, then the bar blinks once.
    void playWholeGame(Playfield &field) {
        PlayfieldProbe probe(field);
        for (int frame = 0; frame < 3000 && !field.hasWinner(); ++frame) {
            // Frames 99, 199 and 299 each bring Player 2 a point, so the game is won by frame 299
            // at the latest, well within the limit of 3000.
            if (frame % 100 == 99) {
                probe.setLastHitter(0);
                probe.placeBall(745, 300, 2, 2);
            }
            field.update();
        }
        EXPECT_EQ(field.getPlayer(0).score, court::WinScore);
        EXPECT_FALSE(field.update());
    }

    std::filesystem::path home, dir;
};

TEST_F(PlayfieldFilesTest, MissingSettingsFileIsCreatedEmpty) {
    {
        Playfield field(screen);
        EXPECT_TRUE(std::filesystem::is_regular_file("config.cfg"));
        // An empty file still counts as one empty line, which gives one entry with an empty key.
        EXPECT_EQ(field.getSettings().table().size(), 1u);
    }
    // Checked after the game is gone, so a write made at its end would be seen as well.
    EXPECT_EQ(std::filesystem::file_size("config.cfg"), 0u);
}

TEST_F(PlayfieldFilesTest, ExistingSettingsFileIsReadAndLeftAsItWas) {
    const std::string bytes = "# tuning\nspeed=9;\nwinScore=1;\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its time is read.
    std::ofstream("config.cfg", std::ios::binary) << bytes;
    const auto written = std::filesystem::last_write_time("config.cfg");
    {
        Playfield field(screen);
        EXPECT_EQ(field.getSettings().table().at("speed"), "9");
        EXPECT_EQ(field.getSettings().table().at("winScore"), "1");
        // No entry changes the game.
        EXPECT_EQ(field.getBall().vx, court::Speed);
        // If winScore=1 took effect, the game would end after one point and the score of three
        // checked in there would not be reached.
        playWholeGame(field);
    }
    EXPECT_EQ(readFile("config.cfg"), bytes);
    // Equal bytes alone would not reveal a file rewritten with the same content; the time does.
    EXPECT_EQ(std::filesystem::last_write_time("config.cfg"), written);
}

TEST_F(PlayfieldFilesTest, DirectoryInPlaceOfTheSettingsFileStillPlays) {
    std::filesystem::create_directory("config.cfg");
    Playfield field(screen);
    // Nothing can be read, so there is no line at all, unlike the single entry that an empty file
    // gives.
    EXPECT_TRUE(field.getSettings().table().empty());
    playWholeGame(field);
    EXPECT_TRUE(std::filesystem::is_directory("config.cfg"));
}

}  // namespace
