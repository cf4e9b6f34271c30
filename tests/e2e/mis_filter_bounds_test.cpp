// The emulator's own objects under filters wider and deeper than any bound: each is refused as an
// invalid filter, or, nested deeper than a message may hold, closes the session that sent it;
// the emulator serves on.
#include "big_filters.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MisFilterBounds, FiltersBeyondTheBoundsAreRefusedAndTheEmulatorServesOn) {
    e2e::TempDir dir;
    e2e::Emulator mis{dir};
    ASSERT_TRUE(mis.started());
    // The agent table's entries hold agentId: the items name an attribute the scope reaches.
    for (const e2e::FilterProbe& p : e2e::filters_beyond_bounds(Oid("2.9.3.2.7.1"), "18")) {
        std::string error;
        EXPECT_EQ(e2e::try_filter(mis, "/", p.filter, MessScope(3, 0), error), p.expected)
            << p.what << ": " << error;
        ASSERT_TRUE(mis.process().alive()) << p.what << ": signal " << mis.process().term_signal();
    }
    std::string out;
    EXPECT_EQ(mis.misctl({"get", "agentTableType=\"CMIP\""}, &out), 0) << out;
}

} // namespace
