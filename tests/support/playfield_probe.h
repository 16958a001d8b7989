// Test access to a playfield's objects and internal rules. The game itself
// never uses this; tests, the soak and the benchmarks do.
#ifndef VELLANTO_TESTS_PLAYFIELD_PROBE_H
#define VELLANTO_TESTS_PLAYFIELD_PROBE_H

#include "playfield.h"

class PlayfieldProbe {
  public:
    explicit PlayfieldProbe(Playfield &field) : field(field) {}

    Ball &ball() { return *field.ball; }
    Block &wall(Uint32 side) { return *field.walls.at(side); }
    size_t wallCount() const { return field.walls.size(); }
    Paddle &paddle(size_t i) { return *field.paddles.at(i); }
    size_t paddleCount() const { return field.paddles.size(); }
    Player &player(size_t i) { return *field.players.at(i); }
    size_t playerCount() const { return field.players.size(); }
    int lastHitter() const { return field.lastHitter; }
    void setLastHitter(int i) { field.lastHitter = static_cast<Sint16>(i); }
    const Settings &settings() const { return field.settings; }
    bool someoneHasWon() const { return field.someoneHasWon(); }

    // Puts the ball somewhere with a velocity, as if it had moved there.
    void placeBall(int x, int y, int vx, int vy) {
        field.ball->moveTo(x, y);
        field.ball->vx = vx;
        field.ball->vy = vy;
    }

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
    static Uint32 blinkColor() { return Playfield::flashColor; }

  private:
    Playfield &field;
};

#endif
