// The node database's find-and-read actions of a running qx_netmapd, sent with qx_misctl over
// a small map: nodes by name, type and managed object, node records, the managed objects of
// nodes and the attributes of a view's children. Replies are read back with openssl asn1parse.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::action_arc;
using e2e::attribute_arc;
using e2e::node_create;
using e2e::node_db;
using e2e::Process;
using e2e::view_db;

// Managed-object instances: moA on the site s1 and on dev(1), moB on both dev nodes, moC on
// none. Their encodings are spelled out for the rows of the name mapping.
const std::string moA = "[2]:{ set:{ { {2 9 3 2 7 4}, \"ne1\" } } }";
const std::string moB = "[2]:{ set:{ { {2 9 3 2 7 4}, \"ne2\" } } }";
const std::string moC = "[2]:{ set:{ { {2 9 3 2 7 4}, \"ne3\" } } }";
const std::string moB_hex = "A210310E300C0605590302070419036E6532";

// One element of an encoding as openssl asn1parse lists it, with its content octets.
struct Item {
    int depth = 0;
    bool constructed = false;
    std::string tag;
    std::string content;
};

// One attribute-value assertion of a record: the identifier and the value's element.
struct Ava {
    std::string id;
    Item value;
    bool has_value = false;
};

// SEQUENCE { INTEGER, X } of a result SET: the number, X, and X's assertions when it is a SET.
struct Record {
    long long number = 0;
    Item second;
    std::vector<Ava> avas;
    // Every primitive content below X, for values nested deeper.
    std::string inner;
};

std::string oid_text(const std::string& octets) {
    std::string out;
    unsigned long arc = 0;
    bool first = true;
    for (unsigned char b : octets) {
        arc = (arc << 7) | (b & 0x7f);
        if (b & 0x80)
            continue;
        if (first) {
            const unsigned long top = arc < 80 ? arc / 40 : 2;
            out = std::to_string(top) + "." + std::to_string(arc - top * 40);
            first = false;
        } else {
            out += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return out;
}

long long integer_of(const std::string& octets) {
    long long v = octets.empty() || !(octets[0] & 0x80) ? 0 : -1;
    for (unsigned char b : octets)
        v = (v << 8) | b;
    return v;
}

class NodeQueries : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
        // 0: a view holding 1 and 2, which share a name; 3: an empty view.
        ASSERT_NO_FATAL_FAILURE(run_each({
            node_create("s1", "site", "{}", {"topoNodeMOSet=set:{ " + moA + " }"}),
            node_create("dev", "device", "{0}", {"topoNodeMOSet=set:{ " + moA + ", " + moB + " }"}),
            node_create("dev", "device", "{0}", {"topoNodeMOSet=set:{ " + moB + " }"}),
            node_create("s2", "site", "{}"),
            {"-class", "topoViewNode", "set", view_db + "/topoNodeId=0/topoNodeId=1",
             "topoViewNodePosition={ 10, 20, 0 }"},
            {"-class", "topoViewNode", "set", view_db + "/topoNodeId=0/topoNodeId=2",
             "topoViewNodePosition={ 30, 40, 5 }"},
        }));
        ASSERT_EQ(sql("SELECT id, name FROM topo_node ORDER BY id;"), "0|s1\n1|dev\n2|dev\n3|s2\n");
    }

    // The text of one field of the printed reply ("actionReply", "param3", ...).
    std::string field(const std::string& name) const {
        const std::string key = "  " + name + ": ";
        const auto at = out.find(key);
        if (at == std::string::npos)
            return "<no " + name + ">";
        const auto end = out.find('\n', at);
        return out.substr(at + key.size(), end - at - key.size());
    }

    // The action reply of an action sent with -ber, as openssl asn1parse reads it.
    std::vector<Item> parsed_reply() {
        std::string hex = field("actionReply");
        if (hex.rfind("ber:", 0) != 0) {
            ADD_FAILURE() << "no encoded reply in\n" << out;
            return {};
        }
        std::string bytes;
        for (std::size_t i = 4; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const std::string der = dir.file("reply.der");
        std::ofstream(der, std::ios::binary) << bytes;
        Process openssl({"/usr/bin/openssl", "asn1parse", "-inform", "DER", "-in", der}, {},
                        dir.file("openssl.err"));
        std::string listing;
        EXPECT_EQ(openssl.finish(&listing), 0) << e2e::read_file(dir.file("openssl.err"));
        static const std::regex line(
            R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(cons|prim):\s+(.*?)\s*(:.*)?$)");
        std::vector<Item> items;
        std::istringstream in(listing);
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (!std::regex_match(text, m, line)) {
                ADD_FAILURE() << "unread line: " << text;
                continue;
            }
            Item item;
            item.depth = std::stoi(m[2]);
            item.constructed = m[5] == "cons";
            item.tag = m[6];
            const std::size_t start = std::stoul(m[1]) + std::stoul(m[3]);
            if (!item.constructed)
                item.content = bytes.substr(start, std::stoul(m[4]));
            items.push_back(item);
        }
        return items;
    }

    // The reply as a SET OF SEQUENCE { INTEGER, X }.
    std::vector<Record> reply_records() {
        const std::vector<Item> items = parsed_reply();
        std::vector<Record> records;
        if (items.empty() || items[0].tag != "SET") {
            ADD_FAILURE() << "the reply is no SET\n" << out;
            return records;
        }
        int in_record = 0;
        int in_ava = 0;
        for (std::size_t i = 1; i < items.size(); ++i) {
            const Item& item = items[i];
            if (item.depth == 1) {
                EXPECT_EQ(item.tag, "SEQUENCE");
                records.emplace_back();
                in_record = 0;
            } else if (records.empty()) {
                ADD_FAILURE() << "no record at element " << i;
                return records;
            } else if (item.depth == 2) {
                Record& r = records.back();
                if (in_record++ == 0) {
                    EXPECT_EQ(item.tag, "INTEGER");
                    r.number = integer_of(item.content);
                } else {
                    r.second = item;
                }
            } else if (item.depth == 3 && records.back().second.tag == "SET") {
                EXPECT_EQ(item.tag, "SEQUENCE");
                records.back().avas.emplace_back();
                in_ava = 0;
            } else if (item.depth == 4 && !records.back().avas.empty()) {
                Ava& a = records.back().avas.back();
                if (in_ava++ == 0) {
                    EXPECT_EQ(item.tag, "cont [ 0 ]");
                    a.id = oid_text(item.content);
                } else {
                    a.value = item;
                    a.has_value = true;
                }
            }
            if (item.depth >= 3 && !item.constructed)
                records.back().inner += item.content;
        }
        return records;
    }
};

std::vector<std::string> ids_of(const Record& r) {
    std::vector<std::string> ids;
    for (const Ava& a : r.avas)
        ids.push_back(a.id);
    return ids;
}

const Ava* find_ava(const Record& r, const std::string& id) {
    for (const Ava& a : r.avas)
        if (a.id == id)
            return &a;
    return nullptr;
}

TEST_F(NodeQueries, NodeIdsByNameTypeAndManagedObjects) {
    struct Case {
        std::string type, info, reply;
    } cases[] = {
        {"topoNodeGetByName", "\"dev\"", "set:{ 1, 2 }"}, // a shared name gives all its nodes
        {"topoNodeGetByName", "\"s2\"", "set:{ number:3 }"},
        {"topoNodeGetByName", "\"nobody\"", "set:{}"},
        {"topoNodeGetByType", "\"site\"", "set:{ 0, 3 }"},
        {"topoNodeGetByType", "\"device\"", "set:{ 1, 2 }"},
        {"topoNodeGetByMO", moA, "set:{ 0, 1 }"},
        {"topoNodeGetByMO", moB, "set:{ 1, 2 }"},
        {"topoNodeGetByMO", moC, "set:{}"},
        // Node 1 carries both objects and is listed once.
        {"topoNodeGetByMOs", "set:{ " + moA + ", " + moB + " }", "set:{ 0, 1, 2 }"},
        {"topoNodeGetByMOs", "set:{ " + moC + " }", "set:{}"},
        {action_arc + "10", "set:{}", "set:{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.info);
        ASSERT_EQ(node_db_action(c.type, c.info), 0) << out;
        EXPECT_EQ(field("actionReply"), c.reply) << out;
    }
    // One single reply: the request's class and instance, the action type as sent.
    EXPECT_EQ(out.find("ACTION_RES 10\n"), 0u) << out;
    EXPECT_EQ(field("class"), "\"QX Topology\":topoNodeDB");
    EXPECT_EQ(field("instance"), node_db);
    EXPECT_EQ(field("actionType"), "\"QX Topology\":topoNodeGetByMOs");

    // The encoding: a SET of universal INTEGERs.
    ASSERT_EQ(node_db_action("topoNodeGetByMOs", "set:{ " + moA + ", " + moB + " }", true), 0)
        << out;
    const std::vector<Item> items = parsed_reply();
    ASSERT_EQ(items.size(), 4u) << out;
    EXPECT_EQ(items[0].tag, "SET");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(items[i].tag, "INTEGER");
        EXPECT_EQ(items[i].depth, 1);
        EXPECT_EQ(integer_of(items[i].content), i - 1);
    }
}

TEST_F(NodeQueries, RefusedActionsAndInformationGetTheirErrorReplies) {
    // Arcs that are not served: the reply names the type received.
    for (const std::string arc : {"5", "13"}) {
        EXPECT_EQ(node_db_action(action_arc + arc, "NULL", true), 1) << out;
        EXPECT_NE(out.find("ERROR 23"), std::string::npos) << out;
        EXPECT_EQ(field("param3"),
                  "ber:820E2B0601040181FD590202022809" + std::string(arc == "5" ? "05" : "0D"))
            << out;
    }
    // No managed object given: the information comes back as received.
    EXPECT_EQ(node_db_action("topoNodeGetByMO", "NULL", true), 1) << out;
    EXPECT_NE(out.find("ERROR 30"), std::string::npos) << out;
    EXPECT_EQ(field("param3"), "ber:0500") << out;
    EXPECT_EQ(node_db_action("topoNodeGetByMO", ""), 1) << out;
    EXPECT_NE(out.find("ERROR 30"), std::string::npos) << out;
    // A type that does not exist is a processing failure.
    EXPECT_EQ(node_db_action("topoNodeGetByType", "\"router\""), 1) << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    // Unreadable information ends the request on the server's side, yet the manager is
    // answered and the server goes on serving.
    EXPECT_EQ(node_db_action("topoNodeGetByName", "{ \"dev\" }"), 1) << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    EXPECT_EQ(node_db_action(action_arc + "8", "{ TRUE }"), 1) << out;
    EXPECT_EQ(node_db_action(action_arc + "8", "{ FALSE, { 1, \"x\" } }"), 1) << out;
    EXPECT_EQ(node_db_action(action_arc + "12", "NULL"), 1) << out;
    ASSERT_EQ(node_db_action("topoNodeGetByName", "\"dev\""), 0) << out;
    EXPECT_EQ(field("actionReply"), "set:{ 1, 2 }");
    // The model's refusal and the ended requests are logged.
    const std::string log = server_output();
    EXPECT_NE(log.find("Reason: "), std::string::npos) << log;
    EXPECT_NE(log.find("router"), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to allocate memory"), std::string::npos) << log;
}

TEST_F(NodeQueries, NodeRecordsByManagedObjectWithDefaultAndChosenAttributes) {
    const std::string name = attribute_arc + "12", node_id = attribute_arc + "9",
                      background = attribute_arc + "37", config_file = attribute_arc + "39",
                      object_class = "2.9.3.2.7.65";
    // Every node attribute, and for the view s1 every view attribute after them; identifiers
    // both classes hold come once per listing and per pass.
    ASSERT_EQ(node_db_action(action_arc + "12", "{ { set:{ " + moA + " } } }", true), 0) << out;
    std::vector<Record> records = reply_records();
    ASSERT_EQ(records.size(), 2u) << out;
    EXPECT_EQ(records[0].number, 0);
    EXPECT_EQ(records[1].number, 1);
    for (const Record& r : records) {
        const std::vector<std::string> ids = ids_of(r);
        const bool view = r.number == 0;
        SCOPED_TRACE(r.number);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), node_id), view ? 4 : 2);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), object_class), view ? 4 : 2);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), config_file), view ? 1 : 0);
        const Ava* n = find_ava(r, name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->value.tag, "GRAPHICSTRING");
        EXPECT_EQ(n->value.content, view ? "s1" : "dev");
        for (const Ava& a : r.avas)
            EXPECT_TRUE(a.has_value) << a.id;
        // The node pass lists the node's table before the view's: the second topoNodeId comes
        // from the view's listing, after the node's own attributes.
        const auto second_id =
            std::find(std::find(ids.begin(), ids.end(), node_id) + 1, ids.end(), node_id);
        EXPECT_LT(std::find(ids.begin(), ids.end(), name), second_id);
        EXPECT_LT(std::find(ids.begin(), ids.end(), attribute_arc + "21"), second_id);
        if (view) {
            // The view pass begins after the last attribute of the node pass.
            const auto last_name = std::find(ids.rbegin(), ids.rend(), name);
            const auto first_view = std::find(ids.begin(), ids.end(), config_file);
            EXPECT_LT(ids.rend() - last_name - 1, first_view - ids.begin());
        }
    }

    // Chosen attributes: a view attribute only for the view, in the order asked for.
    ASSERT_EQ(node_db_action(action_arc + "12",
                             "{ { set:{ " + moA + ", " + moB +
                                 " } }, { set:{ \"QX Topology\":topoViewBackgroundImage, "
                                 "\"QX Topology\":topoNodeName } } }",
                             true),
              0)
        << out;
    records = reply_records();
    ASSERT_EQ(records.size(), 3u) << out;
    EXPECT_EQ(ids_of(records[0]), (std::vector<std::string>{name, background}));
    for (int i : {1, 2}) {
        EXPECT_EQ(records[i].number, i);
        EXPECT_EQ(ids_of(records[i]), std::vector<std::string>{name});
    }

    // An empty list asks for nothing; an object on no node finds no record.
    ASSERT_EQ(node_db_action(action_arc + "12", "{ { set:{ " + moB + " } }, { set:{} } }"), 0)
        << out;
    EXPECT_EQ(field("actionReply"), "set:{ { 1, set:{} }, { 2, set:{} } }");
    ASSERT_EQ(node_db_action(action_arc + "12", "{ { set:{ " + moC + " } } }"), 0) << out;
    EXPECT_EQ(field("actionReply"), "set:{}");
}

TEST_F(NodeQueries, ManagedObjectsOfNodesWithAndWithoutTheirNames) {
    ASSERT_EQ(node_db_action(action_arc + "8", "{ FALSE, { 0, 1, 2, 3 } }", true), 0) << out;
    std::vector<Record> records = reply_records();
    ASSERT_EQ(records.size(), 2u) << out; // moA and moB, each once
    EXPECT_NE(records[0].number, records[1].number);
    for (const Record& r : records)
        EXPECT_EQ(r.second.tag, "NULL");

    ASSERT_EQ(node_db_action(action_arc + "8", "{ TRUE, { 2 } }", true), 0) << out;
    records = reply_records();
    ASSERT_EQ(records.size(), 1u) << out;
    EXPECT_EQ(records[0].second.tag, "cont [ 2 ]");
    EXPECT_NE(records[0].inner.find("ne2"), std::string::npos);
    const long long mo_b = records[0].number;
    ASSERT_EQ(node_db_action(action_arc + "8", "{ TRUE, {} }"), 0) << out;
    EXPECT_EQ(field("actionReply"), "set:{}");

    // An object whose name the mapping no longer holds is left out of the named answer only.
    stop_server();
    std::string mapping;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".objkey")
            mapping = e.path().string();
    std::string deleted;
    if (!mapping.empty()) {
        Process sqlite(
            {"/usr/bin/sqlite3", mapping,
             "DELETE FROM qx_unique_mo WHERE hex(moi) = '" + moB_hex + "'; SELECT changes();"},
            {}, dir.file("sqlite.err"));
        ASSERT_EQ(sqlite.finish(&deleted), 0) << e2e::read_file(dir.file("sqlite.err"));
    } else {
        // On PostgreSQL the mapping is a table of the server's own database.
        deleted = sql("WITH gone AS (DELETE FROM qx_unique_mo WHERE upper(encode(moi, 'hex')) = '" +
                      moB_hex + "' RETURNING 1) SELECT count(*) FROM gone");
    }
    ASSERT_EQ(deleted, "1\n");
    // The restarted server enters its new request port only where no agent entry is left.
    ASSERT_EQ(run({"delete", "agentTableType=\"CMIP\"/agentId=id:\"qx_netmapd\""}), 0) << out;
    ASSERT_TRUE(start_server()) << server_output();
    ASSERT_EQ(node_db_action(action_arc + "8", "{ TRUE, { 1 } }", true), 0) << out;
    records = reply_records();
    ASSERT_EQ(records.size(), 1u) << out;
    EXPECT_NE(records[0].number, mo_b);
    EXPECT_NE(records[0].inner.find("ne1"), std::string::npos);
    ASSERT_EQ(node_db_action(action_arc + "8", "{ FALSE, { 1 } }"), 0) << out;
    // Without names both objects of node 1 are still listed.
    EXPECT_TRUE(std::regex_match(field("actionReply"),
                                 std::regex(R"(set:\{ \{ \d+, NULL \}, \{ \d+, NULL \} \})")))
        << out;
}

TEST_F(NodeQueries, AttributesOfTheChildrenOfAView) {
    const std::string name = attribute_arc + "12", position = attribute_arc + "41",
                      allomorphs = "2.9.3.2.7.50";
    // Node, view and placement attributes; a view attribute is skipped for a plain child.
    ASSERT_EQ(node_db_action(action_arc + "9",
                             "{ 0, set:{ \"QX Topology\":topoNodeName, "
                             "\"QX Topology\":topoViewBackgroundImage, "
                             "\"QX Topology\":topoViewNodePosition, "
                             "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":allomorphs } }",
                             true),
              0)
        << out;
    std::vector<Record> records = reply_records();
    ASSERT_EQ(records.size(), 2u) << out;
    // The children in the view's order, the last placed first.
    EXPECT_EQ(records[0].number, 2);
    EXPECT_EQ(records[1].number, 1);
    for (const Record& r : records) {
        SCOPED_TRACE(r.number);
        ASSERT_EQ(ids_of(r), (std::vector<std::string>{name, position, allomorphs}));
        EXPECT_EQ(r.avas[0].value.content, "dev");
        EXPECT_EQ(r.avas[1].value.tag, "SEQUENCE");
        // An attribute without a value is listed by its identifier alone.
        EXPECT_FALSE(r.avas[2].has_value);
    }
    ASSERT_EQ(
        node_db_action(action_arc + "9", "{ 0, set:{ \"QX Topology\":topoViewNodePosition } }"), 0)
        << out;
    // Printed by the attribute's syntax, its components named.
    EXPECT_NE(field("actionReply").find("{ x 30, y 40, z 5 }"), std::string::npos) << out;
    EXPECT_NE(field("actionReply").find("{ x 10, y 20, z 0 }"), std::string::npos) << out;

    ASSERT_EQ(node_db_action(action_arc + "9", "{ 0, set:{} }"), 0) << out;
    EXPECT_EQ(field("actionReply"), "set:{ { 2, set:{} }, { 1, set:{} } }");
    ASSERT_EQ(node_db_action(action_arc + "9", "{ 3, set:{ \"QX Topology\":topoNodeName } }"), 0)
        << out;
    EXPECT_EQ(field("actionReply"), "set:{}");

    // A plain node is no view: the information comes back as received.
    EXPECT_EQ(node_db_action(action_arc + "9", "{ 1, set:{} }", true), 1) << out;
    EXPECT_NE(out.find("ERROR 30"), std::string::npos) << out;
    EXPECT_EQ(field("param3"), "ber:30050201013100") << out;
    // An attribute no node, view or placement has, and a node that does not exist.
    for (const std::string info :
         {"{ 0, set:{ \"QX Topology\":topoTypeDrawMethod } }", "{ 99, set:{} }"}) {
        EXPECT_EQ(node_db_action(action_arc + "9", info), 1) << out;
        EXPECT_NE(out.find("ERROR 24"), std::string::npos) << info << "\n" << out;
    }
}

} // namespace
