// What the add-device dialog makes of a typed device and community, and how a topology node's
// object names give their proxy agent.
// Before the X headers, whose macros (None, Bool) the test framework would meet.
#include <gtest/gtest.h>

#include "vqa/image.h"

#include "mib_text.h"
#include "topo_node.h"

#include <netdb.h>
#include <sys/socket.h>

#include <arpa/inet.h>

namespace {

TEST(AgentPopupName, TakesTheFirstWordAndAppendsAnyOtherCommunity) {
    struct Case {
        const char* device;
        const char* community;
        const char* name;
    } cases[] = {
        {"router7", "", "router7"},
        {"router7", "vintor", "router7"},
        {"router7", "c", "router7_c"},
        {"  router7   spare", "c", "router7_c"},
        {"\trouter7\n", "", "router7"},
        {"   ", "c", ""},
        {"", "", ""},
        // Two dots and no lower-case letter: tried as an address, kept when none answers.
        {"10.255.255.254.", "", "10.255.255.254."},
        {"10.1", "c", "10.1_c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mibtext::typedProxyAgentName(c.device, c.community), c.name) << c.device;
    }
    // A dotted address that a host name answers for is replaced by it.
    const in_addr_t loopback = inet_addr("127.0.0.1");
    const hostent* h = gethostbyaddr(&loopback, 4, AF_INET);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mibtext::typedProxyAgentName("127.0.0.1", "c"), std::string(h->h_name) + "_c");
}

TEST(TopoNodeAgent, IsTheTokenAfterTheProxyAgentsNamingAttribute) {
    const std::string agent = "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
                              "cmipsnmpProxyAgentId=";
    EXPECT_EQ(mibview::proxyAgentOf(agent + "\"dev_c\""), "dev_c");
    EXPECT_EQ(mibview::proxyAgentOf(agent + "\"dev\"/interfacesId=NULL"), "dev");
    EXPECT_EQ(mibview::proxyAgentOf("/systemId=name:\"m\"/" + agent + "\"r1\"/ifTableId=NULL"),
              "r1");
    EXPECT_EQ(mibview::proxyAgentOf("subsystemId=\"router-a\""), "");
    EXPECT_EQ(mibview::proxyAgentOf(agent), "");
}

} // namespace
