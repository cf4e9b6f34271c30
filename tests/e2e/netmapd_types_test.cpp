// Topology types through a running qx_netmapd: every way a create may name the new type, every
// refusal answered and leaving nothing behind, and names that only an encoded value can carry.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::node_db;
using e2e::Process;
using e2e::type_db;
using e2e::view_db;

// Each test sends its requests with run(), which leaves the reply in out, and then compares that
// reply with the rows of topo_type read straight through SQL. A request that answers well but
// stores the wrong thing, or the reverse, therefore fails one of the two checks. Where change
// reports matter, a second qx_misctl in listen mode supplies them.
class NetmapdTypes : public e2e::NetmapdFixture {
protected:
    // One name per line in name order, so the expected strings do not depend on the order in which
    // a test created its types.
    std::string types() { return sql("SELECT type_name FROM topo_type ORDER BY type_name;"); }
    // The name goes between the quotes as it is, without escaping, so this serves only names free
    // of quotes and backslashes. The test with such a name spells out its own instance.
    std::string type_instance(const std::string& name) {
        return type_db + "/topoTypeId=\"" + name + "\"";
    }
};

// The cases run against one database and add up, so each needs a name of its own. "device" has to
// exist first because "router" and "switch" name it as their base.
TEST_F(NetmapdTypes, EveryCreateFormNamesTheType) {
    ASSERT_NO_FATAL_FAILURE(create_databases());
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    // args is the whole qx_misctl command line; name is the type it must produce, wherever in args
    // that name was given.
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    const std::vector<Case> cases = {
        // The instance names the type.
        {{"create", type_instance("router"), "topoType", "topoTypeDerivedFrom={\"device\"}"},
         "router"},
        // The instance and the attribute name it alike.
        {{"create", type_instance("bridge"), "topoType", "topoTypeId=\"bridge\"",
          "topoTypeDerivedFrom={}"},
         "bridge"},
        // The instance names the type database: the attribute names the type.
        {{"create", type_db, "topoType", "topoTypeId=\"switch\"",
          "topoTypeDerivedFrom={\"device\"}"},
         "switch"},
        // No instance, only the superior.
        {{"create", "", "topoType", "topoTypeId=\"hub\"", "topoTypeDerivedFrom={}", "-ref",
          type_db},
         "hub"},
        // The instance, and the superior as well.
        {{"create", type_instance("modem"), "topoType", "topoTypeDerivedFrom={}", "-ref",
          type_db},
         "modem"},
    };
    // The listener must say it is listening before the first create goes out, or the report of
    // that creation could be missed.
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.args), 0) << c.name << "\n" << out << server_output();
        EXPECT_NE(out.find("CREATE_RES"), std::string::npos) << out;
        EXPECT_NE(out.find("topoTypeId=\"" + c.name + "\""), std::string::npos) << out;
        std::string line;
        ASSERT_TRUE(listener.wait_for("topoTypeId=\"" + c.name + "\"", &line)) << c.name;
        ASSERT_EQ(run({"get", type_instance(c.name), "topoTypeId"}), 0) << out;
        // The spaces around the equals sign matter: the create reply is matched as
        // topoTypeId="router" inside a name, while here the attribute itself must be printed with
        // its value.
        EXPECT_NE(out.find("topoTypeId = \"" + c.name + "\""), std::string::npos) << out;
    }
    listener.stop();
    // The five cases plus the "device" made at the start, sorted by name.
    EXPECT_EQ(types(), "bridge\ndevice\nhub\nmodem\nrouter\nswitch\n");
    // No request ever wrote topoTypeBaseOf: the base must list "router" and "switch" because they
    // were created with topoTypeDerivedFrom={"device"}.
    ASSERT_EQ(run({"get", type_instance("device"), "topoTypeBaseOf"}), 0) << out;
    EXPECT_NE(out.find("\"router\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"switch\""), std::string::npos) << out;
}

// Nearly all cases try the same free name, "x1", so anything a refused create left behind would
// show in the comparison of types() that follows each case.
TEST_F(NetmapdTypes, EveryRefusedCreateIsAnsweredAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(create_databases());
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    const std::string before = types();
    // args leaves out the leading "create", which the loop puts in front.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string shown; // what the reply must also carry
    };
    // When instance and attribute disagree, the reply must also point at the attribute in
    // conflict; both ERROR 20 cases look for this text.
    const std::string id_param = "param0: \"QX Topology\":topoTypeId";
    const std::vector<Case> cases = {
        {{type_instance("device"), "topoType", "topoTypeDerivedFrom={}"}, "ERROR 25", ""},
        {{type_db, "topoType", "topoTypeId=\"device\"", "topoTypeDerivedFrom={}"},
         "ERROR 25",
         ""},
        // Instance and attribute differ by a byte, or by the length.
        {{type_instance("x1"), "topoType", "topoTypeId=\"x2\"", "topoTypeDerivedFrom={}"},
         "ERROR 20",
         id_param},
        {{type_instance("x1"), "topoType", "topoTypeId=\"x11\"", "topoTypeDerivedFrom={}"},
         "ERROR 20",
         id_param},
        // Without its bases: the SET of the missing settable attributes, here empty.
        {{type_instance("x1"), "topoType"}, "ERROR 34", "param0: set:{}"},
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={\"nosuch\"}"}, "ERROR 24", ""},
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={\"device\"}",
          "topoTypeLegalChildren={\"nosuch\"}"},
         "ERROR 24",
         ""},
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={}", "topoTypeLegalArcs={\"nosuch\"}"},
         "ERROR 24",
         ""},
        // A superior that is the view database, with and without the type's instance.
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={}", "-ref", view_db},
         "ERROR 24",
         ""},
        {{"", "topoType", "topoTypeId=\"x1\"", "topoTypeDerivedFrom={}", "-ref", view_db},
         "ERROR 24",
         ""},
        // No name anywhere.
        {{type_db, "topoType", "topoTypeDerivedFrom={}"}, "ERROR 24", ""},
        // An attribute the class does not have, and a value of the wrong syntax.
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={}", "topoNodeName=\"n\""},
         "ERROR 24",
         ""},
        {{type_instance("x1"), "topoType", "topoTypeDerivedFrom={}", "topoTypeMaxTopoLevel=\"a\""},
         "ERROR 24",
         ""},
    };
    // These are EXPECTs, so one wrong answer does not hide the results of the remaining cases.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args), 1) << c.args[0] << " " << c.error << "\n" << out;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.args[0] << "\n" << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(types(), before) << c.error;
    }
    // The refused name is free, and the next commit writes only its own type.
    ASSERT_EQ(run({"create", type_instance("x1"), "topoType", "topoTypeDerivedFrom={}"}), 0)
        << out;
    EXPECT_EQ(types(), "device\nx1\n");
    ASSERT_EQ(run({"get", type_instance("device"), "topoTypeBaseOf", "topoTypeLegalChildren",
                   "topoTypeLegalArcs"}),
              0)
        << out;
    // One refused create named the valid base "device" along with an unknown legal child. The "x1"
    // that exists now has no bases, so finding it in the lists of "device" would mean that the
    // refused request had still changed its base.
    EXPECT_EQ(out.find("x1"), std::string::npos) << out;
    EXPECT_EQ(out.find("nosuch"), std::string::npos) << out;
}

// Covers both ways a type can be in use, then shows that a type can be deleted once nothing
// depends on it.
TEST_F(NetmapdTypes, DeletesOfTypesInUseAreRefused) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    ASSERT_EQ(run({"create", type_instance("router"), "topoType",
                   "topoTypeDerivedFrom={\"device\"}"}),
              0)
        << out;
    ASSERT_GE(make_node("lab", "site", "{}"), 0) << out;
    // "site" has a node, "device" a derived type.
    for (const char* used : {"site", "device"}) {
        EXPECT_EQ(run({"delete", type_instance(used)}), 1) << used << "\n" << out;
        EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    }
    EXPECT_EQ(types(), "device\nrouter\nsite\n");
    // The order matters: "device" is refused as long as "router" derives from it, so the derived
    // type goes first.
    ASSERT_EQ(run({"delete", type_instance("router")}), 0) << out;
    ASSERT_EQ(run({"delete", type_instance("device")}), 0) << out;
    EXPECT_EQ(types(), "site\n");
    ASSERT_EQ(run({"get", type_instance("site"), "topoTypeLegalChildren"}), 0) << out;
    EXPECT_EQ(out.find("device"), std::string::npos) << out;
}

TEST_F(NetmapdTypes, ANameWithQuotesAndBracesStaysItself) {
    ASSERT_NO_FATAL_FAILURE(create_databases());
    // The name is the four characters a, quote, b and closing brace. In an instance the quote gets
    // a backslash and the brace stays bare, so requests and replies carry the escaped form while
    // the table holds the plain one.
    const std::string name = "a\"b}";
    const std::string instance = type_db + "/topoTypeId=\"a\\\"b}\"";
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    ASSERT_EQ(run({"create", instance, "topoType", "topoTypeDerivedFrom={}"}), 0)
        << out << server_output();
    EXPECT_NE(out.find("topoTypeId=\"a\\\"b}\""), std::string::npos) << out;
    // Each report names the type, then says what happened to it.
    auto reported = [&](const std::string& event) {
        // The second wait starts only if the first one succeeded, so an event counts only after a
        // report has named this type.
        std::string line;
        return listener.wait_for(instance, &line) &&
               listener.wait_for(event, &line);
    };
    ASSERT_TRUE(reported("objectCreation"));
    EXPECT_EQ(types(), name + "\n");
    ASSERT_EQ(run({"get", instance, "topoTypeId"}), 0) << out;
    EXPECT_NE(out.find("instance: " + type_db), std::string::npos) << out;
    EXPECT_NE(out.find("topoTypeId=\"a\\\"b}\""), std::string::npos) << out;
    ASSERT_EQ(run({"set", instance, "topoTypeDefaultLayer=\"core\""}), 0) << out;
    EXPECT_NE(out.find("topoTypeId=\"a\\\"b}\""), std::string::npos) << out;
    ASSERT_TRUE(reported("attributeValueChange"));
    // Reached through a scoped get as well.
    ASSERT_EQ(run({"-scope", "1", "1", "get", type_db, "topoTypeDefaultLayer"}), 0) << out;
    EXPECT_NE(out.find("topoTypeId=\"a\\\"b}\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"core\""), std::string::npos) << out;
    ASSERT_EQ(run({"delete", instance}), 0) << out;
    ASSERT_TRUE(reported("objectDeletion"));
    EXPECT_EQ(types(), "");
    listener.stop();
}

// GraphicString "a", NUL, "b": only an encoded value carries it.
const std::string nul_name = "ber:1903610062";

// A value handled as a C string would end at the NUL and be stored as "a". The test therefore
// expects a refusal for names, type references and layers, in creates and sets alike, and then
// looks for a stray "a".
TEST_F(NetmapdTypes, NamesHoldingANulByteAreRefused) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    const int lab = make_node("lab", "site", "{}");
    ASSERT_GE(lab, 0) << out;
    // Ids are compared along with names, so both an added node and a renamed "lab" would show.
    const std::string nodes_before = sql("SELECT id, name FROM topo_node ORDER BY id;");
    const std::vector<std::vector<std::string>> refused = {
        {"create", type_db, "topoType", "topoTypeId=" + nul_name, "topoTypeDerivedFrom={}"},
        {"create", type_db + "/topoTypeId=\"t\"", "topoType", "topoTypeDerivedFrom={}",
         "topoTypeDefaultLayer=" + nul_name},
        {"create", node_db + "/topoNodeId=0", "topoNode", "topoNodeName=" + nul_name,
         "topoNodeType=\"device\"", "topoNodeParents={0}"},
        {"create", node_db + "/topoNodeId=0", "topoNode", "topoNodeName=\"n\"",
         "topoNodeType=" + nul_name, "topoNodeParents={0}"},
        {"set", e2e::node_instance(lab), "topoNodeName=" + nul_name},
        {"set", e2e::node_instance(lab), "topoNodeLayer=" + nul_name},
        {"set", type_db + "/topoTypeId=\"device\"", "topoTypeDefaultLayer=" + nul_name},
    };
    for (const auto& args : refused) {
        EXPECT_EQ(run(args), 1) << args[0] << " " << args.back() << "\n" << out;
        EXPECT_NE(out.find("ERROR"), std::string::npos) << out;
    }
    EXPECT_EQ(types(), "device\nsite\n");
    EXPECT_EQ(sql("SELECT id, name FROM topo_node ORDER BY id;"), nodes_before);
    // The refused sets aimed at this node and at the type "device", so both are read back through
    // the server as well as through SQL.
    ASSERT_EQ(run({"get", e2e::node_instance(lab), "topoNodeName", "topoNodeLayer"}), 0) << out;
    EXPECT_NE(out.find("\"lab\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"a\""), std::string::npos) << out;
    ASSERT_EQ(run({"get", type_db + "/topoTypeId=\"device\"", "topoTypeDefaultLayer"}), 0) << out;
    EXPECT_EQ(out.find("\"a\""), std::string::npos) << out;
}

} // namespace
