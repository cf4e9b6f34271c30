// The purge interval that QX_PURGE_INTERVAL gives.
#include "purge_daemon.h"

#include <gtest/gtest.h>

TEST(CPurgeDaemon, PurgeIntervalInMinutes) {
    struct Case {
        const char* text;
        long ms;
        bool bad;
    } cases[] = {
        {nullptr, 60000, false},
        {"1", 60000, false},
        {"5", 300000, false},
        {"0", 60000, true},
        {"-3", 60000, true},
        {"abc", 60000, true},
        {"", 60000, true},
        {"2x", 120000, false},
        {"99999999999999999999", 2147483647L * 60000, false},
    };
    for (const auto& c : cases) {
        bool bad = !c.bad;
        EXPECT_EQ(CPurgeDaemon::purgeInterval(c.text, bad), c.ms) << (c.text ? c.text : "unset");
        EXPECT_EQ(bad, c.bad) << (c.text ? c.text : "unset");
    }
}
