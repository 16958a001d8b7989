// Write access to a playfield, for what only a test or a benchmark does:
// placing the ball, setting a score or the last hitter, reseating the game,
// running one player's input or the paint on their own, starting the blink
// from black. Reading the game needs none of this: Playfield's public queries
// serve. The game itself never uses it.
#ifndef VELLANTO_HEADLESS_PLAYFIELD_PROBE_H
#define VELLANTO_HEADLESS_PLAYFIELD_PROBE_H

#include "playfield.h"

class PlayfieldProbe {
  public:
    explicit PlayfieldProbe(Playfield &field) : field(field) {}

    // Puts the ball somewhere with a velocity, as if it had moved there.
    void placeBall(int x, int y, int vx, int vy) {
        field.ball->moveTo(x, y);
        field.ball->vx = vx;
        field.ball->vy = vy;
    }
    // Moves a paddle along its axis, as a held key would, with no wall check.
    void movePaddle(size_t i, int step) { field.paddles.at(i)->moveAlong(step); }
    void setScore(size_t player, int score) { field.players.at(player)->score = score; }
    void setLastHitter(int i) { field.lastHitter = static_cast<Sint16>(i); }

    // Replaces the players and paddles with a game of n seats.
    void reseat(int n) { reseat(n, n); }
    // The same, with the paddles of one count of seats and the players of another.
    void reseat(int paddleSeats, int playerSeats) {
        field.players.clear();
        field.paddles.clear();
        field.buildPaddles(paddleSeats);
        field.buildPlayers(playerSeats);
    }
    void handleInput(size_t player) { field.handleInput(*field.players.at(player)); }
    void drawAll() { field.drawAll(); }

    // The blink colour outlives a playfield; a test that needs the first
    // blink of a game starts it from black.
    static void resetBlink() { Playfield::flashColor = 0; }

  private:
    Playfield &field;
};

#endif
