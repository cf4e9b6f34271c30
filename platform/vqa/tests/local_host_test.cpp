// This host's name as the management API gives it: the system's name, bounded by the buffer.
#include "vqa/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(LocalHostTest, GivesTheSystemsNameWithinTheBuffer) {
    char system[VQA_HOST_BUFFER_SIZE] = {};
    ASSERT_EQ(::gethostname(system, sizeof system - 1), 0);
    char host[VQA_HOST_BUFFER_SIZE];
    std::memset(host, 'x', sizeof host);
    ASSERT_TRUE(get_local_host(host));
    EXPECT_STREQ(host, system);
    EXPECT_EQ(get_local_host(), std::string(system));

    // A short buffer holds a terminated beginning (or nothing), never more than it has room for.
    char small[4];
    std::memset(small, 'x', sizeof small);
    get_local_host(small, sizeof small);
    EXPECT_LE(std::strlen(small), 3u);
    EXPECT_EQ(std::string(system).rfind(small, 0), 0u);
    EXPECT_FALSE(get_local_host(nullptr, 10));
    EXPECT_FALSE(get_local_host(small, 0));
}

} // namespace
