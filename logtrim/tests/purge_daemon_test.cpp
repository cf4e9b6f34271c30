// The purge interval that QX_PURGE_INTERVAL gives, and the order of a tick's deletions.
#include "purge_daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The flag is set when the text gives no positive number, and the interval then falls back to one
// minute. Trailing text is tolerated: "2x" reads as 2 and gives 2 * 60000 = 120000. A number too
// large is held at 2147483647 minutes and not flagged.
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
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the next check.
        bool bad = !c.bad;
        EXPECT_EQ(CPurgeDaemon::purgeInterval(c.text, bad), c.ms) << (c.text ? c.text : "unset");
        EXPECT_EQ(bad, c.bad) << (c.text ? c.text : "unset");
    }
}

TEST(CPurgeDaemon, DeletesInTheOrderOfTheRecordNumbers) {
    std::vector<std::string> names{
        "logId=number:2/logRecordId=number:1",  "logId=number:1/logRecordId=number:10",
        "logId=number:1/logRecordId=number:9",  "logId=number:1/logRecordId=number:100",
        "logId=number:1/logRecordId=number:11", "logId=number:1/logRecordId=number:2",
    };
    // The expected order fits shorter names first and equal lengths by text: log 2's record 1
    // follows log 1's record 9, yet precedes record 10, whose name is one character longer.
    std::sort(names.begin(), names.end(), CPurgeDaemon::purgeOrder);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "logId=number:1/logRecordId=number:2",
                         "logId=number:1/logRecordId=number:9",
                         "logId=number:2/logRecordId=number:1",
                         "logId=number:1/logRecordId=number:10",
                         "logId=number:1/logRecordId=number:11",
                         "logId=number:1/logRecordId=number:100",
                     }));
}
