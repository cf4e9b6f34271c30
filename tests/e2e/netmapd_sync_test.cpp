// Scoped requests in atomic mode through the emulator: the collected replies, then the final
// reply that tells qx_misctl the series is over, also when no instance passes the filter.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

const std::string node_db = "topoNodeDBId=NULL";
const std::string type_db = "topoTypeDBId=NULL";

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class NetmapdAtomic : public e2e::NetmapdFixture {};

TEST_F(NetmapdAtomic, ScopedAtomicRequestsEndWithTheFinalReply) {
    ASSERT_EQ(run({"create", node_db, "topoNodeDB"}), 0) << out;
    ASSERT_EQ(run({"create", type_db, "topoTypeDB"}), 0) << out;
    ASSERT_EQ(
        run({"create", type_db + "/topoTypeId=\"device\"", "topoType", "topoTypeDerivedFrom={}"}),
        0)
        << out;
    for (const char* name : {"\"a\"", "\"b\"", "\"c\""})
        ASSERT_EQ(run({"create", node_db + "/topoNodeId=0", "topoNode",
                       std::string("topoNodeName=") + name, "topoNodeType=\"device\"",
                       "topoNodeParents={}"}),
                  0)
            << out;

    // A short time-out: without the final reply qx_misctl would wait it out and fail.
    const std::vector<std::string> atomic{"-timeout", "5", "-atomic", "-scope", "1", "1"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), atomic.begin(), atomic.end());
        return run(args);
    };
    ASSERT_EQ(with({"-class", "topoNodeDB", "set", node_db, "topoNodeLayer=\"core\""}), 0) << out;
    EXPECT_EQ(count_of(out, "topoNodeLayer"), 3u) << out;
    EXPECT_EQ(sql("SELECT DISTINCT layer FROM topo_node;"), "core\n");

    ASSERT_EQ(with({"-class", "topoNodeDB", "get", node_db, "topoNodeName"}), 0) << out;
    EXPECT_EQ(count_of(out, "topoNodeName"), 3u) << out;

    const std::string nobody = "item:equality:{\"QX Topology\":topoNodeName, \"zz\"}";
    ASSERT_EQ(with({"-filter", nobody, "-class", "topoNodeDB", "get", node_db, "topoNodeName"}), 0)
        << out;
    EXPECT_EQ(count_of(out, "topoNodeName"), 0u) << out;
}

} // namespace
