// Which row of the agent table an agent stands for: the rules the page uses to update a row
// instead of adding a second one.
// gtest first: the X headers under the page define None.
#include <gtest/gtest.h>

#include "agent_page.h"

namespace {

struct PlainAgent : AgentMo {
    PlainAgent(ProtocolType kind, const std::string& n, const std::string& rest, int is_default) {
        protocol = kind;
        name = n;
        dn = rest;
        default_agent = is_default;
    }
    QXStatus get_mo(int) override { return {}; }
};

TEST(AgentPageMatch, AnAgentStandsForTheRowOfItsNameOrOfTheNodesOwnAgent) {
    struct Case {
        PlainAgent listed, agent;
        bool match;
    };
    const Case cases[] = {
        {{PROTO_SNMP, "r1", "", 0}, {PROTO_SNMP, "r1", "", 0}, true},
        {{PROTO_SNMP, "r1", "", 0}, {PROTO_RPC, "r1", "", 0}, false},
        {{PROTO_SNMP, "r1", "", 0}, {PROTO_SNMP, "r1", "/sysGroupId=NULL", 0}, false},
        {{PROTO_SNMP, "r1_c", "", 0}, {PROTO_SNMP, "r1", "", 0}, false},
        // Two of the node's own, whatever the names they have taken.
        {{PROTO_SNMP, "node", "", 1}, {PROTO_SNMP, "<Default>", "", 1}, true},
        {{PROTO_SNMP, "node", "/a=1", 1}, {PROTO_SNMP, "<Default>", "", 1}, false},
        // The node's own against a row named after the node, with no rest.
        {{PROTO_RPC, "node", "", 0}, {PROTO_RPC, "<Default>", "", 1}, true},
        {{PROTO_RPC, "node", "/a=1", 0}, {PROTO_RPC, "<Default>", "", 1}, false},
        {{PROTO_RPC, "other", "", 0}, {PROTO_RPC, "<Default>", "", 1}, false},
        // Not the other way round: a named agent does not take the node's own row.
        {{PROTO_RPC, "<Default>", "", 1}, {PROTO_RPC, "node", "", 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(agent_matches(c.listed, c.agent, "node"), c.match)
            << c.listed.name << "|" << c.listed.dn << " vs " << c.agent.name << "|" << c.agent.dn;
}

} // namespace
