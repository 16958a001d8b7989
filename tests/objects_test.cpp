/*
 * Checks the court's pieces one at a time, with no game around them. Collisions and moves are read
 * from rectangles and flags alone, while drawing is judged by the pixels of a real screen surface.
 * The drawing tests rest on one agreement between moving and drawing: a move marks the sprite
 * dirty and keeps the rectangle it was last drawn at, and the next draw erases that rectangle,
 * paints the new one and clears the mark.
 */
#include "objects.h"

#include <gtest/gtest.h>

#include "case_table.h"
#include "court.h"
#include "sdl_fixture.h"

namespace {

struct CollideCase {
    const char *name;
    SDL_Rect block;
    SDL_Rect other;
    bool collides;
};

using CollidesTest = CaseTest<CollideCase>;

// A sprite's far edge is x + w, and equal edges collide: at x 740 and 10 wide it reaches 750,
// where the right wall starts, and so touches it.
TEST_P(CollidesTest, EdgesCountAsInside) {
    const CollideCase &c = GetParam();
    Block block(c.block.x, c.block.y, c.block.w, c.block.h, 1, Vertical, 0);
    Sprite other(c.other.x, c.other.y, c.other.w, c.other.h, 1, 0);
    EXPECT_EQ(block.collides(other), c.collides) << c.name;
}

// A ball-sized sprite at (x, y), and a block of the same size.
SDL_Rect ballAt(int x, int y) {
    return makeRect(x, y, 10, 10);
}
const SDL_Rect Square = makeRect(50, 50, 10, 10);

// The right wall rows pin both sides of a wall one pixel wide: a far edge of 749 misses and 750
// meets it, a near edge of 751 still touches and 752 does not. In the last row the block ends at
// 32760 + 10 = 32770, above the largest Sint16 value, 32767.
INSTANTIATE_TEST_SUITE_P(
    Table, CollidesTest,
    ::testing::Values(
        CollideCase{"ball one pixel short of the right wall", court::RightWall, ballAt(739, 300),
                    false},
        CollideCase{"ball's right edge on the right wall", court::RightWall, ballAt(740, 300),
                    true},
        CollideCase{"ball inside the wall's column", court::RightWall, ballAt(745, 300), true},
        CollideCase{"ball past the wall on the right, touching", court::RightWall, ballAt(751, 300),
                    true},
        CollideCase{"ball past the wall on the right, apart", court::RightWall, ballAt(752, 300),
                    false},
        CollideCase{"only the x ranges meet", Square, ballAt(55, 80), false},
        CollideCase{"touching from below", Square, ballAt(55, 60), true},
        CollideCase{"touching from above", Square, ballAt(55, 40), true},
        CollideCase{"one pixel above", Square, ballAt(55, 39), false},
        CollideCase{"block ending at x 60 and sprite starting there", Square, ballAt(60, 50), true},
        CollideCase{"bottom wall reached by the ball at y 539", court::BottomWall, ballAt(400, 539),
                    true},
        CollideCase{"bottom wall not yet reached at y 538", court::BottomWall, ballAt(400, 538),
                    false},
        CollideCase{"coordinates near the 16-bit limit do not wrap", makeRect(32760, 0, 10, 10),
                    ballAt(-32768, 0), false}));

// The screen still shows the sprite at (100, 100), so the second move must not replace oldRect
// with (102, 102), or the next draw would erase the wrong place.
TEST(SpriteMoveTest, TwoMovesBeforeADrawKeepTheFirstOldRect) {
    Sprite s(100, 100, 10, 10, 1, 0);
    s.moveBy(2, 2);
    s.moveBy(2, 2);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.oldRect, makeRect(100, 100, 10, 10));
    EXPECT_EQ(s.rect, makeRect(104, 104, 10, 10));
}

TEST(SpriteMoveTest, VerticalPaddleMovesAlongYOnly) {
    Paddle p(723, 263, 7, 75, 1, Vertical, 0);
    p.moveAlong(-2);
    EXPECT_EQ(p.rect, makeRect(723, 261, 7, 75));
    Paddle q(363, 77, 75, 7, 1, Horizontal, 0);
    q.moveAlong(-2);
    EXPECT_EQ(q.rect, makeRect(361, 77, 75, 7));
}

TEST(SpriteMoveTest, BallStepsByItsVelocity) {
    Ball b(400, 300, 10, 10, 1, 0, 2, -3);
    b.step();
    EXPECT_EQ(b.rect, makeRect(402, 297, 10, 10));
    EXPECT_EQ(b.oldRect, makeRect(400, 300, 10, 10));
}

// SDLK_RIGHT stands twice in the list and both entries are kept, because a key's slot has a
// meaning of its own. addScore returns the new total.
TEST(PlayerTest, CopiesItsKeysAndNameAndCountsPoints) {
    const int keys[] = {SDLK_RIGHT, SDLK_RIGHT, SDLK_a, SDLK_z};
    Paddle paddle(77, 263, 7, 75, 5, Vertical, 0);
    Player player(5, "Player 1", keys, 4, &paddle, 1);
    EXPECT_EQ(player.keys, (std::vector<int>{SDLK_RIGHT, SDLK_RIGHT, SDLK_a, SDLK_z}));
    EXPECT_EQ(player.keyCount, 4);
    EXPECT_EQ(player.name, "Player 1");
    EXPECT_EQ(player.score, 0);
    EXPECT_EQ(player.addScore(1), 1);
    EXPECT_EQ(player.addScore(1), 2);
}

class SpriteDrawTest : public ScreenTest {};

// The grey background makes a black erase visible wherever it falls outside the sprite; only the
// 10 x 10 = 100 painted pixels may differ.
TEST_F(SpriteDrawTest, FirstDrawErasesNothing) {
    const Uint32 grey = mapRgb(128, 128, 128);
    SDL_FillRect(screen, nullptr, grey);
    Sprite s(100, 100, 10, 10, mapRgb(0, 255, 0), 0);
    const auto before = snapshot();
    s.draw(screen);
    const auto changed = changedPixels(before, snapshot());
    EXPECT_EQ(changed.size(), 100u);
    EXPECT_EQ(boundingBox(changed), makeRect(100, 100, 10, 10));
}

TEST_F(SpriteDrawTest, DrawAfterTwoMovesErasesTheLastDrawnRectOnly) {
    const Uint32 green = mapRgb(0, 255, 0);
    Sprite s(100, 100, 10, 10, green, 0);
    s.draw(screen);
    s.moveBy(2, 2);
    s.moveBy(2, 2);
    s.draw(screen);
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(filledWith(makeRect(104, 104, 10, 10), green));
    // What is left of (100, 100) outside the new rectangle is black again.
    EXPECT_TRUE(filledWith(makeRect(100, 100, 10, 4), 0));
    EXPECT_TRUE(filledWith(makeRect(100, 100, 4, 10), 0));
    // The intermediate position (102, 102) was never painted on its own.
    EXPECT_EQ(pixelAt(113, 113), green);
    // The new rectangle covers 104 to 113 on both axes, so 114 is the first pixel outside it.
    EXPECT_EQ(pixelAt(114, 114), 0u);
}

// Here the erased and the painted rectangle are the same, so the erase has to come first; the
// other way round the sprite would vanish.
TEST_F(SpriteDrawTest, MoveToTheSamePlaceMarksItForEraseAndRepaint) {
    const Uint32 green = mapRgb(0, 255, 0);
    Sprite s(100, 100, 10, 10, green, 0);
    s.draw(screen);
    s.moveTo(100, 100);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.oldRect, s.rect);
    SDL_FillRect(screen, nullptr, 0);
    s.draw(screen);
    EXPECT_FALSE(s.dirty);
    EXPECT_TRUE(filledWith(makeRect(100, 100, 10, 10), green));
}

// The dirty flag decides whether a draw erases. The second draw follows no move, so the strip at x
// 100 to 104 stays black instead of turning red again.
TEST_F(SpriteDrawTest, UnmovedSpriteRepaintsWithoutErasing) {
    const Uint32 green = mapRgb(0, 255, 0);
    const Uint32 red = mapRgb(255, 0, 0);
    Sprite s(100, 100, 10, 10, green, red);
    s.moveBy(5, 0);
    s.draw(screen);
    EXPECT_TRUE(filledWith(makeRect(100, 100, 5, 10), red));  // the erase colour shows
    SDL_FillRect(screen, nullptr, 0);
    s.draw(screen);
    EXPECT_TRUE(filledWith(makeRect(100, 100, 5, 10), 0));
    EXPECT_TRUE(filledWith(makeRect(105, 100, 10, 10), green));
}

// SDL 1.2's SDL_FillRect writes the clipped rectangle back into its argument. Given the sprite's
// own rect, it would shrink this one to 5 x 5 for good, so draw must work on a copy.
TEST_F(SpriteDrawTest, DrawingPastTheScreenEdgeKeepsTheSpritesRect) {
    Sprite s(795, 595, 10, 10, mapRgb(0, 255, 0), 0);
    s.draw(screen);
    EXPECT_EQ(s.rect, makeRect(795, 595, 10, 10));
    EXPECT_TRUE(filledWith(makeRect(795, 595, 5, 5), mapRgb(0, 255, 0)));
    s.moveBy(-2, -2);
    s.draw(screen);
    EXPECT_EQ(s.oldRect, makeRect(795, 595, 10, 10));
    EXPECT_EQ(s.rect, makeRect(793, 593, 10, 10));
}

}  // namespace
