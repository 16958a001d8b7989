/*
 * Runs preferSoftwareRendering over a table of starting environments and checks what the two SDL
 * variables hold afterwards. The fixture captures both values when it is constructed, the test
 * overwrites them for each row, and TearDown writes the captured ones back. An absent variable and
 * an empty one stay distinct throughout, because the expected results differ.
 */
#include "render_hints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char *RenderDriver = "SDL_RENDER_DRIVER";
constexpr const char *Acceleration = "SDL_FRAMEBUFFER_ACCELERATION";

// nullopt is a variable that is not in the environment.
using Value = std::optional<std::string>;

Value read(const char *name) {
    const char *value = std::getenv(name);
    // The text is copied into a string, so a later setenv cannot change a saved value.
    return value == nullptr ? Value{} : Value{value};
}

void put(const char *name, const Value &value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        // Setting an empty string instead would turn the row "neither set" into one where nothing
        // may change.
        unsetenv(name);
    }
}

// Each case starts from the player's two variables and ends with the
// environment as it was, since openWindow sets the same variables in this
// process.
class RenderHintsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        put(RenderDriver, savedDriver);
        put(Acceleration, savedAcceleration);
    }
    const Value savedDriver = read(RenderDriver);
    const Value savedAcceleration = read(Acceleration);
};

struct Case {
    const char *what;
    Value driver;
    Value acceleration;
    Value driverAfter;
    Value accelerationAfter;
};

TEST_F(RenderHintsTest, SetOnlyWhenThePlayerSetNeither) {
    const Value none;
    const Case cases[] = {
        {"neither set", none, none, "software", "0"},
        {"the driver alone", "opengl", none, "opengl", none},
        {"the acceleration alone", none, "1", none, "1"},
        {"both", "opengl", "1", "opengl", "1"},
        {"both, to the game's own values", "software", "0", "software", "0"},
        {"the driver set to nothing", "", none, "", none},
        {"the acceleration set to nothing", none, "", none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both are written for each row, since the first row leaves "software" and "0" behind.
        put(RenderDriver, c.driver);
        put(Acceleration, c.acceleration);
        preferSoftwareRendering();
        EXPECT_EQ(read(RenderDriver), c.driverAfter);
        EXPECT_EQ(read(Acceleration), c.accelerationAfter);
    }
}

}  // namespace
