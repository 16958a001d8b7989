/*
 * Runs unseenDriverReason over a table of driver names and two flags, expecting a non-empty reason
 * where the driver is to be refused and null where it is accepted.
 */
#include "video_driver.h"

#include <gtest/gtest.h>

#include "case_table.h"

namespace {

struct DriverCase {
    const char *name;
    const char *driver;
    // True when the driver was asked for; the table then expects no refusal, even for dummy or for
    // caca into a file.
    bool chosen;
    bool outputIsTerminal;
    bool refused;
};

using UnseenDriverTest = CaseTest<DriverCase>;

TEST_P(UnseenDriverTest, RefusedOnlyWhenSdlFellBackToADriverNobodySees) {
    const DriverCase &c = GetParam();
    const char *reason = unseenDriverReason(c.driver, c.chosen, c.outputIsTerminal);
    if (c.refused) {
        // Must stop on null: EXPECT_STRNE counts null as different from an empty string and would
        // pass.
        ASSERT_NE(reason, nullptr);
        EXPECT_STRNE(reason, "");
    } else {
        EXPECT_EQ(reason, nullptr) << reason;
    }
}

// Unchosen caca is accepted on a terminal and refused without one, while unchosen offscreen is
// refused either way. Names match whole, so offscreenx is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, UnseenDriverTest,
    ::testing::Values(
        DriverCase{"sdl12-compat's offscreen fallback", "offscreen", false, true, true},
        DriverCase{"offscreen, output to a file", "offscreen", false, false, true},
        DriverCase{"sdl12-compat's dummy fallback", "dummy", false, true, true},
        DriverCase{"offscreen asked for", "offscreen", true, false, false},
        DriverCase{"dummy asked for", "dummy", true, false, false},
        DriverCase{"libcaca on a terminal", "caca", false, true, false},
        DriverCase{"libcaca into a file", "caca", false, false, true},
        DriverCase{"libcaca asked for, into a file", "caca", true, false, false},
        DriverCase{"x11", "x11", false, false, false},
        DriverCase{"x11 asked for", "x11", true, true, false},
        DriverCase{"wayland", "wayland", false, false, false},
        DriverCase{"the Linux framebuffer", "fbcon", false, false, false},
        DriverCase{"Windows", "windib", false, false, false},
        DriverCase{"a name that only starts like offscreen", "offscreenx", false, false, false},
        DriverCase{"a name that only starts like caca", "cacax", false, false, false}));

}  // namespace
