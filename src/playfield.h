// The game: the field, its rules, its scoring and its score display.
// The playfield lays itself out from the size of the screen surface, owns the
// ball, the walls, the paddles, the players and the settings, and runs one
// frame of play per call to update. Positions are screen pixels, speeds are
// pixels per frame.
#ifndef VELLANTO_PLAYFIELD_H
#define VELLANTO_PLAYFIELD_H

#include <memory>
#include <vector>

#include "SDL.h"
#include "objects.h"
#include "settings.h"

// Sides: indices into the wall list, naming the wall a player defends.
constexpr Uint32 SideRight = 0;
constexpr Uint32 SideLeft = 1;
constexpr Uint32 SideTop = 2;
constexpr Uint32 SideBottom = 3;

class Playfield {
  public:
    // Builds a two-player game on the screen surface. Nothing is drawn yet.
    explicit Playfield(SDL_Surface *screen);
    ~Playfield();
    Playfield(const Playfield &) = delete;
    Playfield &operator=(const Playfield &) = delete;

    // One frame of play. Returns false once the game is over.
    bool update();

    // What a watcher of the game (a test, a benchmark) reads, never changes.
    // Indices are those of the lists below: walls by side, players and
    // paddles in seat order, player 0 the right-hand one.
    const Ball &getBall() const { return *ball; }
    const Block &getWall(Uint32 side) const { return *walls.at(side); }
    size_t wallCount() const { return walls.size(); }
    const Paddle &getPaddle(size_t i) const { return *paddles.at(i); }
    size_t paddleCount() const { return paddles.size(); }
    const Player &getPlayer(size_t i) const { return *players.at(i); }
    size_t playerCount() const { return players.size(); }
    int getLastHitter() const { return lastHitter; }
    const Settings &getSettings() const { return settings; }
    bool hasWinner() const { return someoneHasWon(); }
    // The colour the winner's bar was last blinked in; 0 before any blink.
    static Uint32 getFlashColor() { return flashColor; }

  private:
    friend class PlayfieldProbe;  // test access to the rules and the seats

    void setDefaults();
    void buildWalls();
    void buildPaddles(int n);
    void buildPlayers(int n);
    Paddle *paddleOnSide(Uint32 side) const;  // null when no paddle stands there
    void serve(Ball &ball);
    void handleInput(Player &player);
    Orientation wallHit() const;
    Orientation paddleHit();
    void bounce(Orientation orientation);
    bool someoneHasWon() const;
    void scoreGoal();
    void drawAll();
    void drawScoreBar(const Player &player, Uint32 color);
    void flashWinner(const Player &player);

    SDL_Surface *screen;  // not owned
    std::unique_ptr<Ball> ball;
    std::vector<std::unique_ptr<Block>> walls;  // indexed by side
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Paddle>> paddles;
    Settings settings;
    Uint16 winScore = 0;
    Sint16 lastHitter = -1;  // index into players; -1 while nobody touched the ball since the serve
    Uint16 vMargin = 0;      // between the screen edge and a horizontal wall
    Uint16 hMargin = 0;      // between the screen edge and a vertical wall
    Uint16 wallThickness = 0;
    Uint16 paddleThickness = 0;
    Uint16 paddleLength = 0;
    Uint16 ballWidth = 0;
    Uint16 ballHeight = 0;
    Uint16 speed = 0;  // pixels per frame, for the ball on each axis and a paddle step

    // The winner's bar colour of the last blink; it outlives a single frame.
    static Uint32 flashColor;
};

#endif
