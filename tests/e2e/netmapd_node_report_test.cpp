// The node database's whole-map and bulk actions on a running qx_netmapd, driven with
// qx_misctl through the MIS emulator: the node report in linked replies of five records, the
// view graph, and the bulk node update with its notifications and rows.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::action_arc;
using e2e::node_db;
using e2e::Process;

// The three identifiers differ only in the last arc, 10, 13 and 37. They stay in the printed brace
// form because set_nodes() pastes them as text into the request it builds.
const std::string layer_id = "{1 3 6 1 4 1 32473 2 2 2 40 7 10}";
const std::string parents_id = "{1 3 6 1 4 1 32473 2 2 2 40 7 13}";
const std::string background_id = "{1 3 6 1 4 1 32473 2 2 2 40 7 37}";

// One reply as qx_misctl prints it.
struct Reply {
    std::string head; // "ACTION_RES 10 linked", "ERROR 30 invalidArgumentValue", ...
    std::string text; // every line of it
    // Holds what follows "  actionReply: " on its line, and stays empty when a reply prints no
    // such line, as an error does.
    std::string action_reply;
    bool linked() const { return head.find(" linked") != std::string::npos; }
    // One of the two lines is enough to count as naming an object, so a false result means the
    // reply prints neither.
    bool names_object() const {
        return text.find("  class: ") != std::string::npos ||
               text.find("  instance: ") != std::string::npos;
    }
};

// Splits the output on indentation: a line that starts in the first column opens a new reply, and
// the indented lines after it belong to that reply. The replies keep the order in which they were
// printed.
std::vector<Reply> replies_of(const std::string& out) {
    std::vector<Reply> replies;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // A last line without a newline is still read: end becomes the size of the text, at moves
        // one past it and the loop stops.
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            replies.push_back({line, line + "\n", {}});
            continue;
        }
        // Indented lines before the first head have no reply to join and are dropped; without this
        // check back() would be called on an empty vector.
        if (replies.empty())
            continue;
        replies.back().text += line + "\n";
        const std::string key = "  actionReply: ";
        if (line.compare(0, key.size(), key) == 0)
            replies.back().action_reply = line.substr(key.size());
    }
    return replies;
}

// The top-level components of a printed SET or SEQUENCE ("set:{ a, { b, c } }" gives "a" and
// "{ b, c }").
std::vector<std::string> items_of(const std::string& value) {
    std::vector<std::string> items;
    // Scanning starts behind the first brace, so a prefix such as "set:" is skipped. Text without
    // a brace, such as a plain number, gives an empty list.
    const std::size_t open = value.find('{');
    if (open == std::string::npos)
        return items;
    int depth = 0;
    bool quoted = false;
    std::string item;
    for (std::size_t i = open + 1; i < value.size(); ++i) {
        const char c = value[i];
        // Commas and braces inside a quoted string are text, not structure, so a name such as "a,
        // b" stays in one piece.
        if (c == '"')
            quoted = !quoted;
        // This test comes before the depth is lowered, so a closing brace met at depth 0 is the
        // outer one and ends the list. For "{ 1, { 2, 3 } }" the comma after 1 splits, the one
        // after 2 is at depth 1 and does not, which gives "1" and "{ 2, 3 }".
        if (!quoted && depth == 0 && (c == ',' || c == '}')) {
            const auto first = item.find_first_not_of(' ');
            // An item of blanks alone is not stored, so "set:{}" gives no items instead of one
            // empty item; the tests rely on this when they count records and fields.
            if (first != std::string::npos)
                items.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
            item.clear();
            if (c == '}')
                break;
            continue;
        }
        if (!quoted && c == '{')
            ++depth;
        if (!quoted && c == '}')
            --depth;
        // Nested braces and quotes are kept in the item, so a result can be passed to items_of()
        // again to open the next level: reply, then record, then field.
        item += c;
    }
    return items;
}

// The numbers of a printed list of ids, in order ("{ 1, 2 }", "set:{ number:2 }").
std::vector<int> numbers_of(const std::string& text) {
    // Takes every run of digits, including digits within a name or an instance, so callers first
    // cut the text down to the list they mean.
    std::vector<int> numbers;
    const std::regex number("[0-9]+");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        numbers.push_back(std::stoi(it->str()));
    return numbers;
}

// A distinguished name of one managed object, as the nodes carry it and the actions name it.
std::string mo(const std::string& system) {
    // The name goes between the quotes unescaped, so it must not contain a quote itself. Actions
    // find a node by the same text that carrying() gave it.
    return "[2]:{set:{{{2 9 3 2 7 4}, \"" + system + "\"}}}";
}

class NodeReport : public e2e::NetmapdFixture {
protected:
    // The expected chunks of the report test, 5 and 5, then 5, 5 and 2, depend on this limit.
    // BulkUpdate inherits it, and its largest answer has two records.
    std::string extra_config() const override {
        return "NUMBER_OF_ELEMENTS_PER_ACTION_RESPONSE=5\n";
    }

    // Must run before the first make_node() of a test, as the nodes are made with these three
    // types. It returns void because the ASSERT macros leave the function without a value.
    void make_databases() {
        ASSERT_NO_FATAL_FAILURE(create_databases());
        ASSERT_NO_FATAL_FAILURE(create_type("device"));
        ASSERT_NO_FATAL_FAILURE(create_type("router"));
        // Sites are views: they hold devices and other sites, never routers.
        ASSERT_NO_FATAL_FAILURE(create_type("site", "\"device\", \"site\""));
    }

    // The setting that makes a node carry the managed object of `system`.
    static std::vector<std::string> carrying(const std::string& system) {
        // Returned as a list because make_node() takes its additional settings that way.
        return {"topoNodeMOSet=set:{" + mo(system) + "}"};
    }

    // Gives the exit status of the command: the tests expect 0 for an answered action and 1 for an
    // error reply. The printed replies are left in out, so they must be read before the next
    // command is run.
    int action(const std::string& arc, const std::string& information) {
        return node_db_action(action_arc + arc, information);
    }
};

TEST_F(NodeReport, ReportComesInLinkedRepliesOfFiveAndEndsWithTheLastReplyAlone) {
    make_databases();
    // An empty map: the last reply alone, naming no object, with an empty SET.
    ASSERT_EQ(action("7", "NULL"), 0) << out;
    auto replies = replies_of(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    EXPECT_EQ(replies[0].head, "ACTION_RES 10");
    EXPECT_FALSE(replies[0].names_object()) << out;
    EXPECT_EQ(replies[0].action_reply, "set:{}");

    // The site has to be node 0: the devices below name "{0}" as their parent, and the children
    // are read from topoNodeId=0.
    const int site = make_node("s1", "site", "{}");
    ASSERT_EQ(site, 0) << out;
    std::vector<int> devices;
    for (int i = 1; i <= 9; ++i) {
        devices.push_back(make_node("d" + std::to_string(i), "device", "{0}"));
        ASSERT_GE(devices.back(), 0) << out;
    }
    ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=0", "topoNodeChildren"}), 0)
        << out;
    // Cutting at the attribute's name keeps the 0 of the instance topoNodeId=0 from being counted
    // as a child.
    const std::vector<int> children = numbers_of(out.substr(out.find("topoNodeChildren =")));
    ASSERT_EQ(children.size(), 9u) << out;

    struct Case {
        // Tested only for being nonzero; the two nodes added and the total of 12 are written out
        // below.
        int more_nodes;
        std::vector<std::size_t> chunks;
    };
    // Exactly two chunks' worth leaves no empty linked reply; two more nodes make a third.
    for (const Case& c : {Case{0, {5, 5}}, Case{2, {5, 5, 2}}}) {
        // The cases build on each other and must keep their order. The first reports the site and
        // nine devices, 10 nodes in two full chunks; the second adds ids 10 and 11, and the 12
        // nodes take a third chunk of two.
        if (c.more_nodes) {
            ASSERT_EQ(make_node("s2", "site", "{}"), 10) << out;
            ASSERT_EQ(make_node("r1", "router", "{}"), 11) << out;
        }
        SCOPED_TRACE(c.chunks.size());
        ASSERT_EQ(action("7", "NULL"), 0) << out;
        replies = replies_of(out);
        // One more than the chunks, for the closing reply that carries no records.
        ASSERT_EQ(replies.size(), c.chunks.size() + 1) << out;
        std::vector<int> reported;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(replies[i].head, "ACTION_RES 10 linked") << out;
            EXPECT_NE(replies[i].text.find("  class: \"QX Topology\":topoNodeDB"),
                      std::string::npos);
            EXPECT_NE(replies[i].text.find("  instance: topoNodeDBId=NULL"), std::string::npos);
            EXPECT_NE(replies[i].text.find("actionType: \"QX Topology\":topoGetNodeReport"),
                      std::string::npos);
            const auto records = items_of(replies[i].action_reply);
            EXPECT_EQ(records.size(), c.chunks[i]) << replies[i].action_reply;
            for (const std::string& r : records) {
                const auto fields = items_of(r);
                ASSERT_EQ(fields.size(), 4u) << r;
                const int id = std::stoi(fields[0]);
                reported.push_back(id);
                if (id == site) {
                    EXPECT_EQ(fields[1], "\"s1\"");
                    EXPECT_EQ(fields[2], "\"site\"");
                    // Compared without sorting, so the report must list the children in the same
                    // order as the topoNodeChildren attribute.
                    EXPECT_EQ(numbers_of(fields[3]), children) << r;
                } else {
                    // Plain nodes, and a site without children, have an empty SET.
                    EXPECT_EQ(fields[3], "set:{}") << r;
                }
            }
        }
        EXPECT_EQ(replies.back().head, "ACTION_RES 10");
        EXPECT_FALSE(replies.back().names_object()) << out;
        EXPECT_EQ(replies.back().action_reply, "set:{}");
        // The order of nodes across the chunks is left open. Comparing the sorted ids with 0 up to
        // the total less one shows a missing node as well as one reported twice.
        std::sort(reported.begin(), reported.end());
        std::vector<int> all(c.more_nodes ? 12 : 10);
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        EXPECT_EQ(reported, all) << "every node once";
    }
}

TEST_F(NodeReport, ViewGraphListsEveryViewWithTheViewsThatHoldIt) {
    make_databases();
    ASSERT_EQ(make_node("s1", "site", "{}"), 0) << out;
    ASSERT_EQ(make_node("s2", "site", "{}"), 1) << out;
    // With two parents, s3 is the one view whose set of holders is not empty.
    ASSERT_EQ(make_node("s3", "site", "{0, 1}"), 2) << out;
    // A device inside a view: it must not appear in the graph, neither as an entry nor among the
    // holders.
    ASSERT_EQ(make_node("d1", "device", "{2}"), 3) << out;
    ASSERT_EQ(action("4", "NULL"), 0) << out;
    const auto replies = replies_of(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    EXPECT_EQ(replies[0].head, "ACTION_RES 10");
    EXPECT_NE(replies[0].text.find("  instance: topoNodeDBId=NULL"), std::string::npos) << out;
    auto views = items_of(replies[0].action_reply);
    // The order of the views is left open, but the holders within a view are compared as printed,
    // 0 before 1.
    std::sort(views.begin(), views.end());
    EXPECT_EQ(views,
              (std::vector<std::string>{"{ { 0, \"s1\" }, set:{} }", "{ { 1, \"s2\" }, set:{} }",
                                        "{ { 2, \"s3\" }, set:{ { 0, \"s1\" }, { 1, "
                                        "\"s2\" } } }"}))
        << out;
}

TEST_F(NodeReport, InformationOtherThanNullIsRefusedCarryingIt) {
    make_databases();
    ASSERT_EQ(make_node("s1", "site", "{}"), 0) << out;
    struct Case {
        const char* arc;
        const char* information;
        // The value as the reply prints it, which can differ from the input in spacing:
        // "set:{NULL}" comes back as "set:{ NULL }".
        const char* printed;
    };
    for (const Case& c :
         {Case{"4", "{}", "{}"}, Case{"7", "{}", "{}"}, Case{"7", "5", "5"},
          Case{"4", "\"all\"", "\"all\""}, Case{"7", "set:{NULL}", "set:{ NULL }"}}) {
        SCOPED_TRACE(std::string(c.arc) + " " + c.information);
        EXPECT_EQ(action(c.arc, c.information), 1) << out;
        const auto replies = replies_of(out);
        ASSERT_EQ(replies.size(), 1u) << "no linked reply before the error\n" << out;
        EXPECT_EQ(replies[0].head, "ERROR 30 invalidArgumentValue");
        // The newline is part of the search so that the whole value must match; "5" would
        // otherwise also be found at the start of "55".
        EXPECT_NE(replies[0].text.find(std::string("  param3: ") + c.printed + "\n"),
                  std::string::npos)
            << out;
    }
}

class BulkUpdate : public NodeReport {
protected:
    struct Change {
        std::string instance; // without the system's name
        std::string info;
    };
    // The attributeValueChange reports a listener prints, until `count` of them.
    static std::vector<Change> changes(Process& listener, std::size_t count) {
        // Reads the listener only as far as needed, so a later call goes on with the reports that
        // follow. If the listener ends early the list is shorter, and the caller's comparison
        // fails.
        std::vector<Change> seen;
        std::string line, instance;
        bool in_change = false;
        // Reaching the count is not enough, because a change is stored at its eventType line and
        // its eventInfo line comes later. The count must be at least 1, since back() is read once
        // the sizes are equal.
        while (!(seen.size() == count && !seen.back().info.empty()) && listener.read_line(line)) {
            if (line.rfind("  instance: ", 0) == 0) {
                // Keeps the part from the first "/topo" on, without the slash, for example
                // "topoNodeDBId=NULL/topoNodeId=1". Without such a part, all that follows the 12
                // characters of "  instance: " is kept.
                const std::size_t below_system = line.find("/topo");
                instance = line.substr(below_system == std::string::npos ? 12 : below_system + 1);
            }
            if (line.find("eventType:") != std::string::npos) {
                // An event of another type clears the flag, so that its eventInfo is not stored
                // with the change before it.
                in_change = line.find("attributeValueChange") != std::string::npos;
                if (in_change)
                    seen.push_back({instance, {}});
            }
            if (in_change && line.rfind("  eventInfo: ", 0) == 0)
                seen.back().info = line;
        }
        return seen;
    }
    static std::vector<std::string> instances_of(const std::vector<Change>& seen) {
        std::vector<std::string> instances;
        for (const auto& c : seen)
            instances.push_back(c.instance);
        return instances;
    }

    // The modifications come as ready text, each in its own braces and separated by commas. They
    // apply to every node that carries one of the objects, in the order given.
    int set_nodes(const std::vector<std::string>& objects, const std::string& modifications) {
        std::string list;
        for (const auto& o : objects)
            list += (list.empty() ? "" : ", ") + mo(o);
        return action("11", "{{{" + list + "}}, {set:{" + modifications + "}}}");
    }
};

TEST_F(BulkUpdate, NodesOfTheManagedObjectsChangeOneByOneWithTheirNotifications) {
    make_databases();
    ASSERT_EQ(make_node("s1", "site", "{}", carrying("site-1")), 0) << out;
    ASSERT_EQ(make_node("d1", "device", "{0}", carrying("dev-1")), 1) << out;
    ASSERT_EQ(make_node("d2", "device", "{0}", carrying("dev-2")), 2) << out;
    ASSERT_EQ(make_node("d3", "device", "{0}", carrying("dev-3")), 3) << out;
    // Started after the nodes exist, so their creation adds no reports. Waiting for "listening"
    // keeps the first update from being sent before the listener is ready.
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));

    // The layer of two nodes replaced: a record each with the requested value, a change
    // report each, the rows; the third node untouched.
    ASSERT_EQ(set_nodes({"dev-1", "dev-2"}, "{" + layer_id + ", \"core\"}"), 0) << out;
    auto replies = replies_of(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    EXPECT_NE(replies[0].text.find("actionType: \"QX Topology\":topoSetNodes"), std::string::npos);
    // The records are expected in the order of the nodes, so record 0 belongs to node 1 and record
    // 1 to node 2.
    auto records = items_of(replies[0].action_reply);
    ASSERT_EQ(records.size(), 2u) << out;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto fields = items_of(records[i]);
        ASSERT_EQ(fields.size(), 2u) << records[i];
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        ASSERT_EQ(items_of(fields[1]).size(), 1u) << records[i];
        EXPECT_NE(fields[1].find("\"core\""), std::string::npos) << records[i];
    }
    // Takes exactly the two reports of this update, so that the next call starts with those of the
    // second one.
    const auto layer_changes = changes(listener, 2);
    EXPECT_EQ(instances_of(layer_changes),
              (std::vector<std::string>{"topoNodeDBId=NULL/topoNodeId=1",
                                        "topoNodeDBId=NULL/topoNodeId=2"}));
    for (const auto& c : layer_changes)
        EXPECT_NE(c.info.find("\"core\""), std::string::npos) << c.info;
    EXPECT_EQ(sql("SELECT id, layer FROM topo_node ORDER BY id;"), "0|\n1|core\n2|core\n3|\n");

    // A view attribute reaches the site only, after its node pass; adding values to the
    // layer is not allowed and is skipped while the rest of the list applies.
    ASSERT_EQ(set_nodes({"site-1", "dev-3"}, "{[2]:1, " + layer_id + ", \"extra\"}, {" +
                                                 background_id + ", \"map.png\"}, {" + layer_id +
                                                 ", \"edge\"}"),
              0)
        << out;
    replies = replies_of(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    records = items_of(replies[0].action_reply);
    ASSERT_EQ(records.size(), 2u) << out;
    const auto site = items_of(records[0]);
    const auto device = items_of(records[1]);
    ASSERT_EQ(site.size(), 2u);
    ASSERT_EQ(device.size(), 2u);
    EXPECT_EQ(site[0], "0");
    const auto site_avas = items_of(site[1]);
    // The request names the background before the layer, yet the layer comes first in the record:
    // node attributes are handled in a pass of their own ahead of the view attributes.
    ASSERT_EQ(site_avas.size(), 2u) << records[0];
    EXPECT_NE(site_avas[0].find("\"edge\""), std::string::npos);
    EXPECT_NE(site_avas[1].find("\"map.png\""), std::string::npos);
    EXPECT_EQ(device[0], "3");
    const auto device_avas = items_of(device[1]);
    ASSERT_EQ(device_avas.size(), 1u) << records[1];
    EXPECT_NE(device_avas[0].find("\"edge\""), std::string::npos);
    // The skipped addition leaves no trace in the answer, neither as an assertion nor as an error.
    EXPECT_EQ(out.find("extra"), std::string::npos) << out;
    // The site's node pass and view pass, then the device.
    EXPECT_EQ(instances_of(changes(listener, 3)),
              (std::vector<std::string>{"topoNodeDBId=NULL/topoNodeId=0",
                                        "topoViewDBId=NULL/topoNodeId=0",
                                        "topoNodeDBId=NULL/topoNodeId=3"}));
    EXPECT_EQ(sql("SELECT id, layer FROM topo_node ORDER BY id;"),
              "0|edge\n1|core\n2|core\n3|edge\n");
    // Only the site has a view row, so this also shows that the device got none.
    EXPECT_EQ(sql("SELECT id, background FROM topo_view;"), "0|map.png\n");

    // Managed objects no node carries: no change, an empty SET.
    ASSERT_EQ(set_nodes({"nobody"}, "{" + layer_id + ", \"x\"}"), 0) << out;
    EXPECT_EQ(replies_of(out).at(0).action_reply, "set:{}") << out;
    listener.stop();
}

TEST_F(BulkUpdate, NodeThatFailsLeavesTheNodesBeforeItCommittedAndNothingOfItself) {
    make_databases();
    ASSERT_EQ(make_node("s1", "site", "{}"), 0) << out;
    ASSERT_EQ(make_node("s2", "site", "{}"), 1) << out;
    ASSERT_EQ(make_node("d1", "device", "{0}", carrying("dev-1")), 2) << out;
    // A router may not be placed in a site: its parents modification fails after its layer
    // has been changed in memory.
    ASSERT_EQ(make_node("r1", "router", "{}", carrying("rtr-1")), 3) << out;
    // Stands behind the router in the request below, so its unchanged row shows that the update
    // stops at the node that fails.
    ASSERT_EQ(make_node("d2", "device", "{0}", carrying("dev-2")), 4) << out;

    // Both modifications suit dev-1, which moves from site 0 to site 1. The router takes the layer
    // and then fails on the parents, and the whole request is answered with an error although node
    // 2 is already stored.
    EXPECT_EQ(set_nodes({"dev-1", "rtr-1", "dev-2"},
                        "{" + layer_id + ", \"moved\"}, {" + parents_id + ", set:{1}}"),
              1)
        << out;
    const auto replies = replies_of(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    EXPECT_EQ(replies[0].head, "ERROR 24 processingFailure");
    EXPECT_EQ(sql("SELECT id, layer FROM topo_node ORDER BY id;"), "0|\n1|\n2|moved\n3|\n4|\n");

    // A later request's commit writes nothing of the failed node.
    ASSERT_EQ(
        run({"-class", "topoNode", "set", node_db + "/topoNodeId=4", "topoNodeLayer=\"later\""}), 0)
        << out;
    // Node 3 still has no layer: had the value "moved" stayed pending after the failure, this
    // commit would have written it.
    EXPECT_EQ(sql("SELECT id, layer FROM topo_node ORDER BY id;"),
              "0|\n1|\n2|moved\n3|\n4|later\n");
    ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=2", "topoNodeParents"}), 0)
        << out;
    // The layer was checked through its row; this shows that the second modification of node 2,
    // its new parent, was kept as well.
    EXPECT_EQ(numbers_of(out.substr(out.find("topoNodeParents ="))), std::vector<int>{1}) << out;
}

} // namespace
