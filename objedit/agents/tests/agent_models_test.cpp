// The agent models without a MIS: the names a node's managed objects hold, written and
// recognised; what each dialog's form is turned into; the refusals of the CMIP form.
#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "agents/cmip_agent.h"
#include "agents/mis_agent.h"
#include "agents/rpc_agent.h"
#include "agents/snmp_agent.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The common part alone, with no MIS object behind it.
struct PlainAgent : AgentMo {
    using AgentMo::AgentMo;
    // Succeeds without a MIS, so the tests of PlainAgent exercise only what AgentMo does by
    // itself.
    QXStatus get_mo(int) override { return {}; }
};

// The part of a proxy's name that is the same for every device of misA; the tests append the
// proxy's own relative name to it.
const std::string proxy_base =
    "/systemId=name:\"misA\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}";

TEST(AgentNames, RecognisesEachKindByReadingTheName) {
    struct Case {
        std::string dn;
        agent_names::Kind kind;
        // What follows the agent's own relative name, with its leading '/'. For a CMIP agent the
        // whole text is the name and this stays empty.
        std::string name, rest;
    };
    const Case cases[] = {
        {proxy_base + "/cmipsnmpProxyAgentId=\"router1\"", agent_names::KIND_SNMP, "router1", ""},
        {proxy_base + "/cmipsnmpProxyAgentId=\"r_c\"/sysGroupId=NULL", agent_names::KIND_SNMP,
         "r_c", "/sysGroupId=NULL"},
        {"/systemId=name:\"misA\"/agentTableType=\"RPC\"/agentId=id:\"hostA\"",
         agent_names::KIND_RPC, "hostA", ""},
        {"/systemId=name:\"misB\"", agent_names::KIND_MIS, "misB", ""},
        {"/systemId=name:\"misB\"/topoNodeDBId=NULL", agent_names::KIND_MIS, "misB",
         "/topoNodeDBId=NULL"},
        // A CMIP entry is no RPC one; a quoted value holding '/' stays one relative name.
        {"/systemId=name:\"a/b\"/agentTableType=\"CMIP\"/agentId=id:\"x\"", agent_names::KIND_MIS,
         "a/b", "/agentTableType=\"CMIP\"/agentId=id:\"x\""},
        // Local names, as a node's managed objects come back for the MIS's own system.
        {"internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId=\"dev\"",
         agent_names::KIND_SNMP, "dev", ""},
        {"agentTableType=\"RPC\"/agentId=id:\"h\"", agent_names::KIND_RPC, "h", ""},
        {"topoNodeDBId=NULL/topoNodeId=2", agent_names::KIND_CMIP, "topoNodeDBId=NULL/topoNodeId=2",
         ""},
        // Short and unreadable texts are a CMIP agent's, whole, never read past their end.
        {"snmpProxy", agent_names::KIND_CMIP, "snmpProxy", ""},
        {"RPC", agent_names::KIND_CMIP, "RPC", ""},
        {"/systemId", agent_names::KIND_CMIP, "/systemId", ""},
        {"", agent_names::KIND_CMIP, "", ""},
    };
    // The text is printed with each check, so a failure tells which row it belongs to.
    for (const auto& c : cases) {
        const agent_names::Recognised r = agent_names::recognise(c.dn);
        EXPECT_EQ(r.kind, c.kind) << c.dn;
        EXPECT_EQ(r.name, c.name) << c.dn;
        EXPECT_EQ(r.rest, c.rest) << c.dn;
    }
}

TEST(AgentNames, TheWriterRefusesWhatCannotStandInAName) {
    std::string out;
    // The writers take the system, the agent's name and the rest, in that order, and append the
    // rest unchanged. mis_dn has no separate agent name, since the system is the agent.
    ASSERT_TRUE(agent_names::snmp_dn("misA", "router1", "", out));
    EXPECT_EQ(out, proxy_base + "/cmipsnmpProxyAgentId=\"router1\"");
    ASSERT_TRUE(agent_names::rpc_dn("misA", "hostB", "/topoNodeDBId=NULL", out));
    EXPECT_EQ(
        out,
        "/systemId=name:\"misA\"/agentTableType=\"RPC\"/agentId=id:\"hostB\"/topoNodeDBId=NULL");
    ASSERT_TRUE(agent_names::mis_dn("misB", "", out));
    EXPECT_EQ(out, "/systemId=name:\"misB\"");
    // A quote, a backslash, a slash, a line break and the empty text are each tried, as the device
    // name for SNMP and as the system name for RPC and MIS, so both positions are covered.
    for (const std::string bad : {"a\"b", "a\\b", "a/b", "a\nb", ""}) {
        EXPECT_EQ(agent_names::snmp_dn("misA", bad, "", out).code(), QX_BAD_NAME) << bad;
        // The calls before left a full name in out. A refusal must clear it, or a caller that
        // overlooks the status would go on with the old name.
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(agent_names::rpc_dn(bad, "x", "", out).code(), QX_BAD_NAME) << bad;
        EXPECT_EQ(agent_names::mis_dn(bad, "", out).code(), QX_BAD_NAME) << bad;
    }
    // The rest must read as relative names.
    EXPECT_EQ(agent_names::snmp_dn("misA", "r", "\"/x", out).code(), QX_BAD_NAME);
    // This rest has no leading '/', so pasting it on would run it into the closing quote of the
    // name before it.
    EXPECT_EQ(agent_names::snmp_dn("misA", "r", "x=1", out).code(), QX_BAD_NAME);
}

TEST(AgentNames, CmipEntryNamesAndAddressFields) {
    // The entry's name is found both in a full name and in a bare id. A quote left open and a text
    // without the id form come back unchanged.
    EXPECT_EQ(agent_names::cmip_entry_name("/systemId=name:\"m\"/agentTableType=\"CMIP\"/"
                                           "agentId=id:\"qx_dirsrv\""),
              "qx_dirsrv");
    EXPECT_EQ(agent_names::cmip_entry_name("id:\"adapter\""), "adapter");
    EXPECT_EQ(agent_names::cmip_entry_name("id:\"open"), "id:\"open");
    EXPECT_EQ(agent_names::cmip_entry_name("plain"), "plain");
    // Commas, braces and control characters such as a tab are refused, because the fields are put
    // together into one address text.
    for (const std::string bad : {"a,b", "{", "}", "a\tb"})
        EXPECT_FALSE(agent_names::address_field_ok(bad)) << bad;
    EXPECT_TRUE(agent_names::address_field_ok("0x1234"));
}

TEST(AgentModels, RecognisedFromANodesNameAndOneOfItsManagedObjects) {
    // The node's own RPC agent: default, no rest; its name follows the node's.
    PlainAgent rpc("hostA", "/systemId=name:\"misA\"/agentTableType=\"RPC\"/agentId=id:\"hostA\"");
    EXPECT_EQ(rpc.get_protocol(), PROTO_RPC);
    // The agent is the default one because its name equals the node's, hostA. Its own name is then
    // left empty and is written afresh from the node's current name.
    EXPECT_TRUE(rpc.is_default());
    EXPECT_EQ(rpc.get_dn(), "");
    std::string out;
    // The second argument is the node's new name: the agent was read for hostA, yet the result
    // names hostB.
    ASSERT_TRUE(rpc.get_dn("misA", "hostB", out));
    EXPECT_EQ(out, "/systemId=name:\"misA\"/agentTableType=\"RPC\"/agentId=id:\"hostB\"");
    // A node renamed to a name that cannot be quoted is refused, nothing pasted.
    EXPECT_EQ(rpc.get_dn("misA", "x\"/y", out).code(), QX_BAD_NAME);
    // Another system than the node keeps its whole name.
    const std::string other = "/systemId=name:\"misB\"/topoNodeDBId=NULL";
    PlainAgent mis("hostA", other);
    EXPECT_EQ(mis.get_protocol(), PROTO_MIS);
    // misB is not the node's name, and a rest follows it, so the text is kept whole and does not
    // change with the node.
    EXPECT_FALSE(mis.is_default());
    EXPECT_EQ(mis.get_dn(), other);

    PlainAgent m;
    // Case does not matter for Mis, and the single letter R is enough for RPC; a text that fits no
    // kind, or an empty one, gives none.
    for (const auto& [text, p] :
         std::vector<std::pair<std::string, ProtocolType>>{{"CMIP", PROTO_CMIP},
                                                           {"Mis", PROTO_MIS},
                                                           {"R", PROTO_RPC},
                                                           {"SNMP", PROTO_SNMP},
                                                           {"x", PROTO_NONE},
                                                           {"", PROTO_NONE}}) {
        m.set_proto_from_str(text);
        EXPECT_EQ(m.get_protocol(), p) << text;
    }
    // The last row was the empty text, so the kind is none here, and none reads back as Normal.
    EXPECT_EQ(m.get_proto_str(), "Normal");
    // The placeholder shown for a default agent is understood when it comes back as a name.
    m.set_name("<Default>");
    EXPECT_TRUE(m.is_default());
}

TEST(AgentModels, CmipFormsAreCheckedAndCompleted) {
    // The mode is shared by all the tests in the process, so it is set here rather than taken as
    // found.
    agent_context().agent_mode = false;
    CmipAgent cmip;
    CmipForm form;
    form.entity_name = "id:\"adapter\"";
    form.dns = {"/systemId=name:\"m\"/topoNodeDBId=NULL"};
    // Without a selected DN outside agent mode: 913.
    EXPECT_EQ(cmip.get_agent(form).code(), AGENT_REFUSED);
    EXPECT_EQ(cmip.message, CmipAgent::MSG_SELECT_DN);
    form.selected_dn = form.dns[0];
    form.network_sap = "0x1234";
    ASSERT_TRUE(cmip.get_agent(form));
    EXPECT_EQ(cmip.name, "adapter");
    // The 0x in front is dropped and only the digits are kept.
    EXPECT_EQ(cmip.network_sap, "1234");
    // The tag is 8 while the form has no application entity title; the cases further down expect
    // 24 once it has one.
    EXPECT_EQ(cmip.agent_address_tag, 8);
    // A bare 0x has no digits behind it and stays as typed, while 0X12 shows that the capital X is
    // cut too.
    for (const auto& [typed, kept] :
         std::vector<std::pair<std::string, std::string>>{{"0x", "0x"}, {"0X12", "12"}}) {
        form.network_sap = typed;
        ASSERT_TRUE(cmip.get_agent(form));
        EXPECT_EQ(cmip.network_sap, kept);
    }
    // Separators in an address field would move the others.
    form.transport_selector = "a,b";
    EXPECT_EQ(cmip.get_agent(form).code(), AGENT_REFUSED);
    // Cleared again, so that the refusals below can only come from the title or the qualifier.
    form.transport_selector.clear();

    form.aetitle = true;
    struct Case {
        std::string title, qualifier;
        CmipAgent::Message message;
        std::string completed;
    };
    // A title without braces gets them, and outer blanks are trimmed. Dots instead of blanks, a
    // single number and an empty title are refused. The qualifier has to be a number in range: x
    // is none, and 99999999999 is far above 2147483647, the largest 32-bit signed value.
    const Case cases[] = {
        {"1 2 3", "", CmipAgent::MSG_NONE, "{ 1 2 3 }"},
        {"  { 1 1 }  ", " 7 ", CmipAgent::MSG_NONE, "{ 1 1 }"},
        {"1.2.3", "", CmipAgent::MSG_BAD_APTITLE, ""},
        {"{1}", "", CmipAgent::MSG_BAD_APTITLE, ""},
        {"", "", CmipAgent::MSG_NO_APTITLE, ""},
        {"1 2", "x", CmipAgent::MSG_BAD_AEQUALIFIER, ""},
        {"1 2", "99999999999", CmipAgent::MSG_BAD_AEQUALIFIER, ""},
    };
    for (const auto& c : cases) {
        // Both fields are set again for every row, because get_agent() writes the completed title
        // back into the form.
        form.ap_title = c.title;
        form.ae_qualifier = c.qualifier;
        form.ae_invoke_id = "3";
        form.ap_invoke_id = "-1";
        const QXStatus s = cmip.get_agent(form);
        EXPECT_EQ(cmip.message, c.message) << c.title;
        if (c.message == CmipAgent::MSG_NONE) {
            ASSERT_TRUE(s) << c.title << ": " << s.text();
            EXPECT_EQ(form.ap_title, c.completed);
            EXPECT_EQ(cmip.ae_title, c.completed);
            EXPECT_EQ(cmip.agent_address_tag, 24);
            EXPECT_EQ(cmip.ae_invoke_id, 3);
        } else {
            EXPECT_EQ(s.code(), AGENT_REFUSED) << c.title;
        }
    }
    // The last row left a qualifier that is refused, so a good title and an empty qualifier are
    // put back first. The empty one is kept as -1.
    form.ap_title = "1 2";
    form.ae_qualifier = "";
    ASSERT_TRUE(cmip.get_agent(form));
    EXPECT_EQ(cmip.ae_qualifier, "-1");
    form.name_translation = "LDN";
    ASSERT_TRUE(cmip.get_agent(form));
    EXPECT_EQ(cmip.name_translation, "LDN");
}

TEST(AgentModels, ASnmpNameCarriesTheReadCommunityWhenItIsNotTheDefault) {
    SnmpAgent snmp;
    // The names expected below rest on this default, which holds only while
    // QX_DEFAULT_READ_COMMUNITY is not set in the environment.
    ASSERT_EQ(snmp.get_community, "vintor");
    SnmpForm form;
    form.name = "router1";
    form.address = "10.0.0.1";
    form.port = "161";
    form.read_community = "vintor";
    ASSERT_TRUE(snmp.get_agent(form));
    EXPECT_EQ(snmp.name, "router1");
    form.read_community = "c2";
    ASSERT_TRUE(snmp.get_agent(form));
    EXPECT_EQ(snmp.name, "router1_c2");
    EXPECT_FALSE(snmp.is_default());
    // As the dialog would, the form takes over the changed name. The suffix _c2 is then cut before
    // _c3 is added, so suffixes do not pile up.
    form.name = snmp.name;
    form.read_community = "c3";
    ASSERT_TRUE(snmp.get_agent(form));
    EXPECT_EQ(snmp.name, "router1_c3");
    form.name = snmp.name;
    form.read_community = "vintor";
    ASSERT_TRUE(snmp.get_agent(form));
    // Back at the default community the suffix is cut and none is added, which makes the agent a
    // default one again.
    EXPECT_EQ(snmp.name, "router1");
    EXPECT_TRUE(snmp.is_default());
    // A name that does not end in the old community keeps its whole text.
    form.read_community = "c4";
    // This step only makes c4 the current community. The next form is named other, which does not
    // end in _c4, so nothing is cut and _c5 is appended.
    ASSERT_TRUE(snmp.get_agent(form));
    form.name = "other";
    form.read_community = "c5";
    ASSERT_TRUE(snmp.get_agent(form));
    EXPECT_EQ(snmp.name, "other_c5");
    form.name.clear();
    EXPECT_EQ(snmp.get_agent(form).code(), AGENT_REFUSED);
    // A community that cannot stand in the name is refused, and nothing changes.
    form.name = "other_c5";
    form.read_community = "a/b";
    // The new name would be other_a/b, and the slash cannot stand in it. The checks after this
    // show that both name and community are still the old ones.
    EXPECT_EQ(snmp.get_agent(form).code(), QX_BAD_NAME);
    EXPECT_EQ(snmp.name, "other_c5");
    EXPECT_EQ(snmp.get_community, "c5");
}

TEST(AgentModels, DefaultCommunitiesAreInstallationSettings) {
    EXPECT_EQ(default_read_community(), "vintor");
    EXPECT_EQ(default_write_community(), "quorble");
    ::setenv("QX_DEFAULT_READ_COMMUNITY", "site-read", 1);
    ::setenv("QX_DEFAULT_WRITE_COMMUNITY", "site-write", 1);
    // The first calls above returned the built-in value, so the changed answer shows that the
    // setting is read on each call and not remembered.
    EXPECT_EQ(default_read_community(), "site-read");
    RpcAgent rpc;
    EXPECT_EQ(rpc.get_community, "site-read");
    EXPECT_EQ(rpc.set_community, "site-write");
    ::unsetenv("QX_DEFAULT_READ_COMMUNITY");
    ::unsetenv("QX_DEFAULT_WRITE_COMMUNITY");
}

TEST(AgentModels, MisAndRpcFormsRefuseWhatTheyCannotWrite) {
    MisAgent mis;
    agent_context().agent_mode = true;
    // In agent mode an empty name is refused; outside it the same form stands for the default MIS.
    EXPECT_EQ(mis.get_agent({"", "", "5555"}).code(), AGENT_REFUSED);
    agent_context().agent_mode = false;
    ASSERT_TRUE(mis.get_agent({"", "", "5555"}));
    EXPECT_TRUE(mis.name == "<Default>");
    // 99999 is above 65535, the highest port number.
    EXPECT_EQ(mis.get_agent({"misB", "", "99999"}).code(), AGENT_REFUSED);
    EXPECT_EQ(mis.get_agent({"mis\"B", "", "5555"}).code(), QX_BAD_NAME);
    RpcAgent rpc;
    // An empty form has no name, which is a refusal and not a bad name.
    EXPECT_EQ(rpc.get_agent({}).code(), AGENT_REFUSED);
    EXPECT_EQ(rpc.get_agent({"a/b", "", "", {}, {}}).code(), QX_BAD_NAME);
    CmipAgent cmip;
    CmipForm form;
    // The backslash sits inside the quoted value. The form has no selected DN either, so the code
    // returned shows that the name is judged first.
    form.entity_name = "id:\"a\\b\"";
    EXPECT_EQ(cmip.get_agent(form).code(), QX_BAD_NAME);
}

} // namespace
