// The GoogleTest fixture over the test screen (support/test_screen.h): each
// test starts on a black screen with every key up.
#ifndef VELLANTO_TESTS_SDL_FIXTURE_H
#define VELLANTO_TESTS_SDL_FIXTURE_H

#include <gtest/gtest.h>

#include "SDL.h"
#include "test_screen.h"

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = testScreen();
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        resetScreenAndKeys();
    }
    SDL_Surface *screen = nullptr;
};

#endif
