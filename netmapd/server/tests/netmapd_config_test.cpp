// The server's configuration file as the start-up reads it: the cache sizes and their limits.
#include "netmapd_startup.h"

#include "vqa/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(NetmapdConfig, CacheSizesBelowTheirMinimumMeanTheMinimum) {
    char path[] = "/tmp/netmapd_configXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string lines; // the cache-size lines of the file
        int node, moi;
    };
    const Case cases[] = {
        {"", 2000, 20000},
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=5000\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=300\n", 5000,
         300},
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=20\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=100\n", 20, 100},
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=5\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=50\n", 20, 100},
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=0\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=0\n", 20, 100},
        // Negative sizes are small sizes too, never caches that grow without bound.
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=-1\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=-100000\n", 20,
         100},
        {"QX_TOPO_SERVER_DB_NODE_CACHE_SIZE=many\nQX_TOPO_SERVER_DB_MOI_CACHE_SIZE=\n", 20, 100},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << "QX_MIS_DEFAULT_HOST=mis\nQX_TOPO_SERVER_DEFAULT_PORT=5556\n"
                            << c.lines;
        Config config;
        ASSERT_TRUE(config.load(path)) << c.lines;
        netmapd::NetmapdConfig read;
        ASSERT_EQ(netmapd::read_config(config, read), 0) << c.lines;
        EXPECT_EQ(read.node_cache_size, c.node) << c.lines;
        EXPECT_EQ(read.moi_cache_size, c.moi) << c.lines;
    }
    std::remove(path);
}

} // namespace
