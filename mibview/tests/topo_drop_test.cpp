// NODE_TYPE drag data comes from another program: what readNodeType takes and refuses.
// Before the X headers, whose macros (None, Bool) the test framework would meet.
#include <gtest/gtest.h>

#include "topo_drop.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string payload(std::int32_t count, const std::string& name, std::int32_t id) {
    std::string out(reinterpret_cast<const char*>(&count), 4);
    std::string field = name;
    field.resize(32, '\0');
    out += field;
    out.append(reinterpret_cast<const char*>(&id), 4);
    return out;
}

TEST(NodeTypeData, ReadsTheFirstNodeAndRefusesWhatCannotBeOne) {
    NodeTypeData node;
    std::string data = payload(1, "localhost", 42);
    ASSERT_TRUE(readNodeType(data.data(), data.size(), node));
    EXPECT_EQ(node.count, 1);
    EXPECT_EQ(node.mis, "localhost");
    EXPECT_EQ(node.id, 42);
    // Further nodes follow the first; only the count says there are more.
    data = payload(2, "mis", 7) + payload(0, "other", 8).substr(4);
    ASSERT_TRUE(readNodeType(data.data(), data.size(), node));
    EXPECT_EQ(node.count, 2);
    EXPECT_EQ(node.id, 7);

    struct Case {
        const char* what;
        std::string data;
    } refused[] = {
        {"20 bytes", payload(1, "localhost", 42).substr(0, 20)},
        {"39 bytes", payload(1, "localhost", 42).substr(0, 39)},
        {"no node", payload(0, "localhost", 42)},
        {"a negative count", payload(-3, "localhost", 42)},
        {"a name without its NUL", payload(1, std::string(32, 'x'), 42)},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(readNodeType(c.data.data(), c.data.size(), node)) << c.what;
    EXPECT_FALSE(readNodeType(nullptr, 40, node));
}

} // namespace
