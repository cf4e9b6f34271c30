// The host a daemon's agent entry names, for each request-port binding.
#include "toolkit/agent_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(AgentEntryHost, NamesTheBoundAddressOrThisHostWhenBoundEverywhere) {
    char name[256] = {};
    // One byte less than the zeroed array keeps the name terminated.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const struct {
        const char* bind; // nullptr: unset
        std::string host;
    } cases[] = {
        {nullptr, name},
        {"", name},
        {"0.0.0.0", name},
        {"127.0.0.1", "127.0.0.1"},
        {"192.0.2.7", "192.0.2.7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bind ? c.bind : "(unset)");
        if (c.bind)
            ::setenv("QX_MPA_BIND", c.bind, 1);
        else
            ::unsetenv("QX_MPA_BIND");
        EXPECT_EQ(MT_agent_entry_host(), c.host);
    }
    ::unsetenv("QX_MPA_BIND");
}

} // namespace
