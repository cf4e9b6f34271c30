// TopoNode and the views over a real database: severity propagation through a view tree and to
// propagation peers, the cascade of a view's deletion, child positions written as differences,
// the node cache after a commit, abort, and the order of children and bus points.
#include "model_test.h"

#include "model/topo_container.h"
#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_view_db.h"

#include <algorithm>
#include <list>
#include <map>

namespace {

using Ids = TopoNode::IdList;

// Every test starts from a database that holds three committed types and one empty view, root. The
// helpers take ids instead of pointers, so a test looks its nodes up again after a commit, an
// abort or a release.
class TopoNodeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the database is used.
        if (IsSkipped())
            return;
        // The work sits in set_up so that a TopoException thrown anywhere in it ends in one place
        // and is reported with its own text.
        try {
            set_up();
        } catch (const TopoException& e) {
            FAIL() << e.to_string();
        }
    }
    void set_up() {
        TopoTransaction::begin();
        TopoType::create_instance("Device", {});
        TopoType::create_instance("Bus", {});
        TopoType* view = TopoType::create_instance("Container", {});
        // Container is among its own legal children, which is what lets the tests nest one view in
        // another.
        for (const char* child : {"Device", "Container", "Bus"})
            view->add_legal_child_name(child);
        TopoNodeDB::create_instance();
        TopoViewDB::create_instance();
        // Nodes are written before types: a node of a type made in the same unit of work.
        root = TopoNode::create_instance("root", "Container", {}, {}, {})->get_id();
        TopoTransaction::commit();
    }

    TopoNode* node(unsigned int id) { return TopoNode::find_instance(id); }
    // The cast is not checked: pass only the id of a view, since a Device's id here would be
    // undefined behaviour.
    TopoContainer* view(unsigned int id) { return static_cast<TopoContainer*>(node(id)); }
    // Makes a node and hands back its id. The nodes in prop are those the new node passes its
    // severity to. Call it inside a transaction; the node is on disk only after the commit.
    unsigned int make(const char* name, const char* type, Ids parents, Ids prop = {}) {
        return TopoNode::create_instance(name, type, parents, {}, prop)->get_id();
    }

    // Rows of a table, read behind the model.
    long rows(const char* table) {
        // A handle of its own, so the count comes from the tables and not from the node cache or
        // from loaded nodes.
        dbkit::Database db = database.open_direct();
        dbkit::Selector s = db.selector();
        s << dbkit::count_all();
        s.from(db.table(table));
        s.where(dbkit::always_true());
        dbkit::Reader r = s.reader();
        std::int64_t n = 0;
        if (r())
            r >> n;
        return static_cast<long>(n);
    }
    // prop_severity of a node's alarm row, or -1 without one.
    int stored_prop_severity(unsigned int id) {
        dbkit::Database db = database.open_direct();
        dbkit::Table t = db.table("alarm_info");
        dbkit::Selector s = db.selector();
        s << t["prop_severity"];
        s.where(t["id"] == dbkit::Expr(id));
        dbkit::Reader r = s.reader();
        // The start value survives when the reader yields no row. A node without alarms need not
        // have a row, so compare with CLEARED only for nodes that alarms have reached before.
        std::int32_t v = -1;
        if (r())
            r >> v;
        return v;
    }

    // Id of the view that set_up commits, the top of the tree in the tests.
    unsigned int root = 0;
};

TEST_P(TopoNodeTest, AlarmsPropagateToAncestorsAndPeersAndClearAgain) {
    TopoTransaction::begin();
    unsigned int sub = make("sub", "Container", {root});
    // The control: a sibling with no alarms and no propagation link, which has to stay CLEARED
    // through all the steps.
    unsigned int other = make("other", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // The peer lies in root and not in sub, so the severity of n can reach it only through the
    // propagation link given to n.
    unsigned int peer = make("peer", "Device", {root});
    unsigned int n = make("n", "Device", {sub}, {peer});
    node(n)->add_mo_id(42);
    TopoTransaction::commit();

    struct Step {
        // Differences to the counts, not new counts: they add up over the steps.
        int deltas[5]; // indeterminate, critical, major, minor, warning
        TopoNode::Severity expected;
    };
    // Counts of n after each step: critical 1; critical 1 and major 2, still CRITICAL; critical 0
    // and major 2, so MAJOR; then major 2 - 5, which is held at 0 and leaves nothing, so CLEARED.
    const Step steps[] = {
        {{0, 1, 0, 0, 0}, TopoNode::CRITICAL},
        {{0, 0, 2, 0, 0}, TopoNode::CRITICAL},
        {{0, -1, 0, 0, 0}, TopoNode::MAJOR},
        {{0, 0, -5, 0, 0}, TopoNode::CLEARED},
    };
    for (const Step& step : steps) {
        TopoTransaction::begin();
        // The alarm is addressed by managed object, not by node: 42 leads to n alone, and the
        // view, its parent and the peer must follow from the commit.
        for (unsigned int carrier : TopoNode::get_by_mo(std::list<int>{42}))
            node(carrier)->change_alarm_counts(step.deltas);
        TopoTransaction::commit();

        // A new transaction, so the values compared are the committed ones, once through the model
        // and once from the row.
        TopoTransaction::begin();
        EXPECT_EQ(node(n)->get_severity(), step.expected);
        for (unsigned int id : {n, sub, root, peer}) {
            EXPECT_EQ(node(id)->get_propagated_severity(), step.expected) << "node " << id;
            EXPECT_EQ(stored_prop_severity(id), step.expected) << "node " << id;
        }
        EXPECT_EQ(node(other)->get_propagated_severity(), TopoNode::CLEARED);
        TopoTransaction::abort();
    }
    TopoTransaction::begin();
    // The last step took 5 from a count of 2. Had -3 been kept, a later major alarm would have
    // been swallowed.
    EXPECT_EQ(node(n)->get_alarm_count()[TopoNode::MAJOR], 0) << "never below zero";
    TopoTransaction::abort();
}

// Clearing the highest alarm must not simply clear the view: root has to look at its remaining
// child and fall from MAJOR to MINOR.
TEST_P(TopoNodeTest, ClearingOneOfTwoChildrenRecomputesTheView) {
    TopoTransaction::begin();
    unsigned int major = make("major", "Device", {root});
    unsigned int minor = make("minor", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // The temporary array lives until the end of the full expression, so the pointer from data()
    // is good for the length of the call and no longer.
    node(major)->change_alarm_counts(std::array<int, 5>{0, 0, 1, 0, 0}.data());
    node(minor)->change_alarm_counts(std::array<int, 5>{0, 0, 0, 1, 0}.data());
    TopoTransaction::commit();
    TopoTransaction::begin();
    node(major)->clear_alarm_count(TopoNode::MAJOR);
    // Asked before the commit: the recomputed severity shows inside the running transaction, and
    // the row is compared once it is committed.
    EXPECT_EQ(node(root)->get_propagated_severity(), TopoNode::MINOR);
    TopoTransaction::commit();
    EXPECT_EQ(stored_prop_severity(root), TopoNode::MINOR);
}

TEST_P(TopoNodeTest, DeletingAViewCascadesAndLeavesNoOrphanRows) {
    TopoTransaction::begin();
    unsigned int sub = make("sub", "Container", {root});
    unsigned int shared = make("shared", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // leaf has sub as its only parent and so must go with it, while shared is also in root and
    // must stay. The propagation link from leaf to shared has to go too.
    unsigned int leaf = make("leaf", "Device", {sub}, {shared});
    // These calls give the subtree rows in the side tables, so that the cascade has something to
    // remove there.
    node(leaf)->add_mo_id(7);
    node(leaf)->add_display_status(TopoDisplayStatus("up", 1));
    node(shared)->add_parent_id(sub);
    view(sub)->set_view_config_data(TopoBlob(std::string_view("cfg")));
    TopoTransaction::commit();
    TopoTransaction::begin();
    // The critical alarm reaches root through sub and also through shared, which leaf propagates
    // to. Once leaf is gone, neither path may keep root raised.
    node(leaf)->change_alarm_counts(std::array<int, 5>{0, 1, 0, 0, 0}.data());
    TopoTransaction::commit();

    TopoTransaction::begin();
    TopoNode::delete_instance(sub);
    TopoTransaction::commit();
    TopoTransaction::begin();
    EXPECT_EQ(node(shared)->get_parents_ids(), Ids{root}) << "kept its other parent";
    EXPECT_EQ(node(root)->get_propagated_severity(), TopoNode::CLEARED);
    TopoTransaction::abort();
    // What is left is root and shared, and the one family row that joins them.
    EXPECT_EQ(rows("topo_node"), 2);
    EXPECT_EQ(rows("family"), 1);

    TopoTransaction::begin();
    // A node that never outlives its transaction: the commit must leave neither its own row nor a
    // family row under root.
    unsigned int brief = make("brief", "Device", {root});
    TopoNode::delete_instance(brief);
    TopoTransaction::commit();
    EXPECT_EQ(rows("topo_node"), 2) << "made and deleted in one transaction";
    EXPECT_EQ(rows("family"), 1);

    TopoTransaction::begin();
    // With root goes the last parent of shared, so this one deletion has to empty the whole map.
    TopoNode::delete_instance(root);
    TopoTransaction::commit();
    for (const char* table : {"topo_node", "family", "alarm_info", "managed_objs", "display_status",
                              "peers", "propagate_peers", "topo_view", "view_map", "view_cfg_data",
                              "geo_location", "node_user_data", "bus_info"})
        EXPECT_EQ(rows(table), 0) << table;
}

TEST_P(TopoNodeTest, MovingOneChildWritesOnlyItsFamilyRow) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    unsigned int b = make("b", "Device", {root});
    make("c", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // New children are placed from left to right, 110 apart: a at x 50, b at 50 + 110 = 160.
    EXPECT_EQ(view(root)->get_child(a).location, TopoLocation(50, 50, 0));
    EXPECT_EQ(view(root)->get_child(b).location, TopoLocation(160, 50, 0));
    TopoDB* db = TopoDB::get_instance();
    view(root)->update_child(TopoViewNode(b, 5, 6, 7));
    // Taken after update_child and before the commit, so the difference counts just what the
    // commit writes: one row for b, though the view has three children.
    const unsigned long before = db->_writes;
    TopoTransaction::commit();
    EXPECT_EQ(db->_writes - before, 1u);

    // With the cache emptied, the next lookup has to read the database, which proves that the new
    // position was stored and that a kept its old one.
    db->_node_cache.removeAndDestroyAll();
    TopoTransaction::begin();
    EXPECT_EQ(view(root)->get_child(b).location, TopoLocation(5, 6, 7));
    EXPECT_EQ(view(root)->get_child(a).location, TopoLocation(50, 50, 0));
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, ChildrenAndBusPointsKeepTheirOrderOnReload) {
    TopoTransaction::begin();
    Ids made;
    // Made without a parent, so that the order in which they join root can differ from the order
    // of their ids.
    for (const char* name : {"x", "y", "z"})
        made.push_back(make(name, "Device", {}));
    TopoTransaction::commit();
    TopoTransaction::begin();
    // Joined as z, x, y, with the bus after them. get_children_ids gives the last one first: bus,
    // y, x, z. An order by id would not pass.
    for (unsigned int id : {made[2], made[0], made[1]})
        node(id)->add_parent_id(root);
    unsigned int bus = make("bus", "Bus", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // The points are sorted by none of their coordinates, so a reload that returned them in sorted
    // order would be noticed.
    const std::vector<TopoLocation> points = {{9, 9, 9}, {1, 1, 1}, {5, 0, 5}, {0, 3, 0}};
    static_cast<TopoBus*>(node(bus))->set_bus_points(points);
    TopoTransaction::commit();

    TopoDB::get_instance()->_node_cache.removeAndDestroyAll();
    TopoTransaction::begin();
    EXPECT_EQ(view(root)->get_children_ids(), (Ids{bus, made[1], made[0], made[2]}));
    EXPECT_EQ(static_cast<TopoBus*>(node(bus))->get_bus_points(), points);
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, ReloadAfterCommitComesFromTheNodeCache) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    node(a)->set_layer("core");
    TopoTransaction::commit();
    TopoDB* db = TopoDB::get_instance();
    // Counted after the commit. What the commit left in the cache must answer name, layer, parents
    // and severity below without a single read.
    const unsigned long reads = db->_reads;
    TopoTransaction::begin();
    TopoNode* n = node(a);
    EXPECT_EQ(n->get_name(), "a");
    EXPECT_EQ(n->get_layer(), "core");
    EXPECT_EQ(n->get_parents_ids(), Ids{root});
    EXPECT_EQ(n->get_propagated_severity(), TopoNode::CLEARED);
    EXPECT_EQ(db->_reads, reads);
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, AWalkReadsEachPageOnceWithItsRecordsAndAWriteMakesThemStale) {
    TopoTransaction::begin();
    const unsigned int a = make("a", "Device", {root});
    const unsigned int b = make("b", "Device", {root});
    node(a)->set_layer("core");
    TopoTransaction::commit();
    database.restart(); // nothing of the map in memory
    TopoDB* db = TopoDB::get_instance();
    // Loads the types and their implementors beforehand; their reads would otherwise be counted
    // against the walk.
    for (const char* type : {"Device", "Container"})
        TopoType::find_instance(type)->get_implementor();
    // What a report takes of a node: name, type, layer and, for the root, children.
    std::map<unsigned int, std::string> seen;
    // Builds the text and then releases the node, so n must not be used after the release. The
    // reference into the map stays good, since inserting into a std::map does not move its
    // elements. Returning true asks for the next node.
    auto look = [&](unsigned int id) {
        TopoNode* n = node(id);
        std::string& text = seen[id];
        text = n->get_name() + "/" + n->get_type_name() + "/" + n->get_layer();
        if (id == root)
            for (unsigned int child : view(id)->get_children_ids())
                text += " " + std::to_string(child);
        TopoNode::release_instance(id);
        return true;
    };
    TopoTransaction::begin();
    const unsigned long reads = db->_reads;
    ASSERT_TRUE(TopoNode::walk_all_nodes(look, 2));
    // Pages {root, a} and {b}, and the root's children: nothing per node.
    EXPECT_EQ(db->_reads - reads, 3u);
    EXPECT_EQ(db->_node_cache.entries(), 0u) << "the walk leaves the node cache alone";
    EXPECT_TRUE(db->_node_type_ids.empty()) << "nor does it file the nodes' types";
    const std::map<unsigned int, std::string> expected{
        {root, "root/Container/ " + std::to_string(b) + " " + std::to_string(a)}, // last first
        {a, "a/Device/core"},
        {b, "b/Device/"}};
    EXPECT_EQ(seen, expected);
    TopoTransaction::abort();

    // A node renamed in its own commit while the walk is on its page is read anew.
    seen.clear();
    // This walk runs outside a transaction, so the visit can open and commit one itself. Pages of
    // 10 put all three nodes on one page: b has been fetched with it when the visit to root
    // renames it, and the fetched record must not be used for b.
    ASSERT_TRUE(TopoNode::walk_all_nodes(
        [&](unsigned int id) {
            if (id == root) {
                TopoTransaction::begin();
                node(b)->set_name("renamed");
                TopoTransaction::commit();
            }
            return look(id);
        },
        10));
    EXPECT_EQ(seen[b], "renamed/Device/");
    EXPECT_EQ(seen[a], "a/Device/core");
}

// The records of a walk are what loading each node gives: name, type, and a view's children in
// its order (the opposite of get_children_ids), over pages of every size, two statements a page
// at most, the working set's changes included.
TEST_P(TopoNodeTest, AWalkOfRecordsGivesWhatEachNodeSaysTwoStatementsAPage) {
    TopoTransaction::begin();
    const unsigned int a = make("a", "Device", {root});
    const unsigned int v = make("v", "Container", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // b joins v before root, c joins v only. With the later add_child, v holds b, c, a, while root
    // holds a, v, b.
    const unsigned int b = make("b", "Device", {v, root});
    const unsigned int c = make("c", "Device", {v});
    make("alone", "Device", {});
    TopoTransaction::commit();
    // Placed last in v, a comes after children of higher ids there.
    TopoTransaction::begin();
    // a has the lowest id of the three children, so an order by id would put it first in v and
    // fail the comparison.
    view(v)->add_child(*node(a));
    TopoTransaction::commit();
    database.restart();
    auto expected = [&] {
        std::vector<std::string> out;
        std::list<unsigned int> ids = TopoNode::get_all_nodes();
        // The walk goes by rising id, so the list it is compared with is sorted the same way.
        ids.sort();
        for (unsigned int id : ids) {
            TopoNode* n = node(id);
            std::string text = std::to_string(id) + " " + n->get_name() + "/" + n->get_type_name();
            if (n->instance_of(TopoObject::TOPO_CONTAINER)) {
                const TopoNode::IdList children = view(id)->get_children_ids();
                // Read backwards, because get_children_ids gives the last child first and a record
                // lists the children from the first.
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    text += " " + std::to_string(*it);
            }
            out.push_back(text);
        }
        return out;
    };
    auto walked = [](int per_page, std::vector<std::string>& out) {
        out.clear();
        return TopoNode::walk_node_records(
            [&](const TopoNode::WalkRecord& r) {
                std::string text = std::to_string(r.id) + " " + r.name + "/" + r.type_name;
                for (unsigned int child : r.children)
                    text += " " + std::to_string(child);
                out.push_back(text);
                return true;
            },
            per_page);
    };
    TopoTransaction::begin();
    // Loaded node by node after the restart, so this side of the comparison does not depend on the
    // walk.
    const std::vector<std::string> stored = expected();
    TopoTransaction::abort();
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[0], std::to_string(root) + " root/Container " + std::to_string(a) + " " +
                             std::to_string(v) + " " + std::to_string(b));
    EXPECT_EQ(stored[2], std::to_string(v) + " v/Container " + std::to_string(b) + " " +
                             std::to_string(c) + " " + std::to_string(a));
    TopoDB* db = TopoDB::get_instance();
    // The sizes cover single nodes, an even split, a last page of one, a page that the six nodes
    // fill exactly, and one far larger than the map.
    for (int per_page : {1, 2, 5, 6, 500}) {
        std::vector<std::string> seen;
        const unsigned long reads = db->_reads;
        ASSERT_TRUE(walked(per_page, seen)) << per_page;
        EXPECT_EQ(seen, stored) << "pages of " << per_page;
        // Integer division gives 7, 4, 2, 2 and 1 pages for the five sizes. At 6 the first page is
        // full, so a second, empty one is needed to see the end; at 500 the short page shows it at
        // once.
        const unsigned long pages = (6 + per_page) / per_page; // a full last page asks again
        EXPECT_LE(db->_reads - reads, 2 * pages) << "pages of " << per_page;
    }
    // A node the running unit of work changed is reported as it stands there.
    TopoTransaction::begin();
    // Not committed: the walk has to lay this change over the record it reads. By id the order is
    // root, a, v, b, c, alone, so c is at index 4.
    node(c)->set_name("renamed");
    std::vector<std::string> seen;
    ASSERT_TRUE(walked(2, seen));
    EXPECT_EQ(seen[4], std::to_string(c) + " renamed/Device");
    TopoTransaction::abort();
    // The visit ends the walk.
    int visits = 0;
    // The third visit returns false. With pages of two that is the first node of the second page,
    // so the stop has to work beyond the first page, and the walk reports it by returning false.
    EXPECT_FALSE(TopoNode::walk_node_records([&](const TopoNode::WalkRecord&) {
        return ++visits < 3;
    }, 2));
    EXPECT_EQ(visits, 3);
}

TEST_P(TopoNodeTest, ReleasingDropsOnlyNodesTheUnitOfWorkHasNotEnlisted) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    unsigned int b = make("b", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // a is only read, while b is changed and so enlisted. That difference decides what
    // release_instance may drop.
    EXPECT_EQ(node(a)->get_name(), "a");
    node(b)->set_layer("edge");
    // 99 was never loaded, and releasing such an id must do nothing. The u suffix gives the braced
    // list one element type.
    for (unsigned int id : {a, b, 99u})
        TopoNode::release_instance(id);
    EXPECT_EQ(TopoNode::_cache.count(a), 0u);
    ASSERT_EQ(TopoNode::_cache.count(b), 1u) << "an enlisted node stays for the commit";
    EXPECT_EQ(node(a)->get_name(), "a") << "loaded again when asked for";
    TopoTransaction::commit();
    // The layer was set before the release, so finding it here shows that the commit still had the
    // changed node to write.
    TopoTransaction::begin();
    EXPECT_EQ(node(b)->get_layer(), "edge");
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, ReleasingDropsTheTypeEntryOnlyWhereTheLoadFiledIt) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    unsigned int b = make("b", "Device", {root});
    unsigned int c = make("c", "Device", {root});
    TopoTransaction::commit();
    TopoDB* db = TopoDB::get_instance();
    // Starts with no type entries, so that each entry below has a known origin.
    db->_node_type_ids.clear();
    EXPECT_EQ(db->get_type_name_by_node_id(b), "Device"); // filed before any load
    TopoTransaction::begin();
    // Three cases: the load of a files its type entry, the load of b finds one already there, and
    // c is changed and stays enlisted. Only the entry of a belongs to a load that the release
    // ends.
    EXPECT_EQ(node(a)->get_name(), "a");
    EXPECT_EQ(node(b)->get_name(), "b");
    node(c)->set_layer("edge");
    for (unsigned int id : {a, b, c})
        TopoNode::release_instance(id);
    EXPECT_EQ(db->_node_type_ids.count(a), 0u) << "filed by the load the release ended";
    EXPECT_EQ(db->_node_type_ids.count(b), 1u) << "filed before the load";
    EXPECT_EQ(db->_node_type_ids.count(c), 1u) << "the enlisted node still holds it";
    EXPECT_EQ(node(a)->get_type_name(), "Device") << "looked up again when loaded again";
    EXPECT_EQ(db->_node_type_ids.count(a), 1u);
    TopoTransaction::commit();
    // A load that found the entry filed by an earlier one leaves it on release.
    TopoTransaction::begin();
    // The entry filed by the reload above outlived the commit, so this load did not file it and
    // its release must leave it in place.
    EXPECT_EQ(node(a)->get_name(), "a");
    TopoNode::release_instance(a);
    EXPECT_EQ(db->_node_type_ids.count(a), 1u);
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, NodesComeFromAnIdInPagesInIdOrder) {
    TopoTransaction::begin();
    Ids made;
    for (const char* name : {"a", "b", "c", "d", "e"})
        made.push_back(make(name, "Device", {root}));
    TopoTransaction::commit();
    TopoTransaction::begin();
    // Leaves a, b, d and e under root, so a page that counted ids instead of nodes would come out
    // short.
    TopoNode::delete_instance(made[2]); // a gap in the ids
    TopoTransaction::commit();
    const Ids stored{root, made[0], made[1], made[3], made[4]};
    // The expectations below rest on ids rising in the order of creation; if that did not hold,
    // they would mean nothing, so the test stops here.
    ASSERT_TRUE(std::is_sorted(stored.begin(), stored.end()));
    auto page = [](unsigned int first, int count) {
        std::list<unsigned int> ids = TopoNode::get_nodes_from(first, count);
        return Ids(ids.begin(), ids.end());
    };
    struct Case {
        unsigned int first;
        int count;
        Ids expected;
    };
    // The first id is included, and a gap is stepped over: two from b gives b and d, and one from
    // the deleted c gives d. Past the last node, from NO_ID, or with a count of zero or less, the
    // page is empty.
    const Case cases[] = {
        {0, 100, stored},
        {0, 2, {root, made[0]}},
        {made[1], 2, {made[1], made[3]}},
        {made[2], 1, {made[3]}}, // from an id that is gone
        {made[4], 5, {made[4]}},
        {made[4] + 1, 5, {}},
        {TopoNode::NO_ID, 5, {}},
        {0, 0, {}},
        {0, -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page(c.first, c.count), c.expected) << "from " << c.first << ", " << c.count;
    // A page that ends on the last node, one that ends short, and pages of one id.
    for (int count : {1, 2, 3, 5, 6}) {
        Ids walked;
        EXPECT_TRUE(TopoNode::walk_all_nodes(
            [&](unsigned int id) {
                walked.push_back(id);
                return true;
            },
            count));
        EXPECT_EQ(walked, stored) << "pages of " << count;
    }
    Ids walked;
    EXPECT_FALSE(TopoNode::walk_all_nodes(
        [&](unsigned int id) {
            walked.push_back(id);
            // False at the third id, which with pages of two is the first of the second page. The
            // node that ended the walk has itself been visited.
            return walked.size() < 3;
        },
        2));
    EXPECT_EQ(walked, Ids(stored.begin(), stored.begin() + 3)) << "stops where the visit says";
}

TEST_P(TopoNodeTest, AbortLeavesTheDatabaseAndTheLoadedValuesAsTheyWere) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    node(a)->set_name("renamed");
    // Without this the rename would live only in the loaded node. Stored, it is also in the
    // database and the cache, and the abort has to undo it in both.
    node(a)->store(node(a)->changed_bits()); // written and cached, then rolled back
    make("b", "Device", {root});
    TopoTransaction::abort();
    TopoTransaction::begin();
    EXPECT_EQ(node(a)->get_name(), "a");
    // b must be gone from the child list of root as well, not just from the node table.
    EXPECT_EQ(view(root)->get_children_ids(), Ids{a});
    EXPECT_EQ(TopoNode::get_by_name("renamed").size(), 0u);
    TopoTransaction::abort();
    EXPECT_EQ(rows("topo_node"), 2);
}

TEST_P(TopoNodeTest, RelationsAreCheckedAndKeptOnBothEnds) {
    TopoTransaction::begin();
    unsigned int sub = make("sub", "Container", {root});
    unsigned int a = make("a", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    try {
        // sub is already a child of root, so making it a parent of root would close a loop.
        node(root)->add_parent_id(sub);
        FAIL() << "a cycle was accepted";
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "Would cause circular relationship");
    }
    // The refused change is dropped before the next attempt, so that each check starts from the
    // committed tree.
    TopoTransaction::abort();
    TopoTransaction::begin();
    try {
        node(sub)->set_parents_ids({a});
        FAIL() << "a device became a parent";
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "Parent in specified set not a container");
    }
    TopoTransaction::abort();
    // Both refusals left the map as it was: root and sub as views, and a as the third node.
    EXPECT_EQ(TopoNode::get_by_type("Container").size(), 2u);
    EXPECT_EQ(TopoContainer::get_all_views().size(), 2u);
    EXPECT_EQ(TopoNode::get_all_nodes().size(), 3u);
}

TEST_P(TopoNodeTest, NewChildrenFillRowsOfFive) {
    struct Case {
        std::vector<TopoLocation> placed;
        TopoLocation expected;
    };
    // Steps are 110 across and 75 down. A child at x 470 is followed by one at 580, but 471 would
    // give 581, so the next starts a row at x 50, y 100 + 75 = 175. With several rows the lowest
    // one counts: 60 + 110 = 170 at y 125, whatever stands at x 400 above. In the last case
    // neither position counts as placed, so the result is that of an empty view.
    const Case cases[] = {
        {{}, {50, 50, 0}},
        {{{470, 100, 0}}, {580, 100, 0}},
        {{{471, 100, 0}}, {50, 175, 0}},
        {{{400, 50, 0}, {60, 125, 0}}, {170, 125, 0}},
        {{{-5, -1, 0}, {0, 0, 3}}, {50, 50, 0}},
    };
    for (const Case& c : cases) {
        TopoTransaction::begin();
        TopoContainer* v = view(root);
        // Loads the list before it is emptied, so that the positions put in by hand go into a
        // loaded attribute.
        v->get_children();
        v->_children.clear();
        // The ids belong to no nodes. Only the positions matter here, and the abort throws the
        // made-up children away.
        unsigned int id = 100;
        for (const TopoLocation& l : c.placed)
            v->_children.emplace_back(id++, l);
        // The new child goes in last and at the origin, as do_auto_position finds it by id and
        // sets its place from the others.
        v->_children.emplace_back(id, 0, 0, 0);
        v->do_auto_position(id);
        EXPECT_EQ(v->_children.back().location, c.expected);
        TopoTransaction::abort();
    }
}

TEST_P(TopoNodeTest, LosingTheLastManagedObjectClearsTheAlarmsUpTheTree) {
    struct Case {
        const char* label;
        int node_cache_size;
    };
    // With a cache of one node, every load evicts the copy the store is working with.
    const Case cases[] = {
        {"default cache", TopoDB::get_instance()->_node_cache.max_size()},
        {"cache of one node", 1},
    };
    // Each pass has a managed object of its own, as the nodes of the earlier pass stay in the map.
    int mo = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TopoDB::get_instance()->set_node_cache_size(c.node_cache_size);
        TopoTransaction::begin();
        unsigned int sub = make("sub", "Container", {root});
        TopoTransaction::commit();
        TopoTransaction::begin();
        unsigned int n = make("n", "Device", {sub});
        node(n)->add_mo_id(mo);
        TopoTransaction::commit();
        TopoTransaction::begin();
        node(n)->change_alarm_counts(std::array<int, 5>{0, 2, 0, 0, 0}.data());
        TopoTransaction::commit();
        // Makes sure that the alarm did reach the top, as the checks for CLEARED below would prove
        // little otherwise.
        EXPECT_EQ(stored_prop_severity(root), TopoNode::CRITICAL);

        TopoTransaction::begin();
        // No alarm is cleared by hand: emptying the set of managed objects must by itself reset
        // the counts of n and carry the change through sub to root.
        node(n)->set_mo_set_ids({});
        TopoTransaction::commit();
        for (unsigned int id : {n, sub, root})
            EXPECT_EQ(stored_prop_severity(id), TopoNode::CLEARED) << id;
        EXPECT_EQ(rows("managed_objs"), 0);
        TopoTransaction::begin();
        EXPECT_EQ(node(n)->get_alarm_count()[TopoNode::CRITICAL], 0);
        EXPECT_TRUE(TopoNode::get_by_mo(std::list<int>{mo}).empty());
        TopoTransaction::abort();
        ++mo;
    }
}

TEST_P(TopoNodeTest, ManagedObjectQueriesUseTheReverseCache) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    unsigned int b = make("b", "Device", {root});
    node(a)->set_mo_set_ids({1, 2});
    node(b)->set_mo_set_ids({2});
    TopoTransaction::commit();
    TopoDB* db = TopoDB::get_instance();
    // 2 leads to a and b, 1 to a again and 9 to nothing, so the result is two distinct nodes. The
    // call also fills the reverse cache, including the fact that 9 has no node.
    EXPECT_EQ(TopoNode::get_by_mo(std::list<int>{2, 1, 9}).size(), 2u);
    const unsigned long reads = db->_reads;
    EXPECT_TRUE(TopoNode::get_by_mo(std::list<int>{9}).empty());
    EXPECT_EQ(TopoNode::get_by_mo(std::list<int>{1}), std::list<unsigned int>{a});
    EXPECT_EQ(db->_reads, reads) << "answered from the reverse cache";

    // The nodes hold 1, 2 and 2, which makes two distinct objects here but three in
    // get_managed_object_count, where each link of a node to an object counts.
    std::list<MOData> data = TopoNode::get_modata_by_nodes(0, {a, b});
    ASSERT_EQ(data.size(), 2u) << "distinct managed objects";
    EXPECT_TRUE(data.front().instance.empty());
    EXPECT_TRUE(TopoNode::get_modata_by_nodes(1, {}).empty());
    EXPECT_EQ(TopoNode::get_managed_object_count(), 3);

    // With the flag set the query answers empty although a still holds object 1. The flag is
    // static, so it must not stay set; initialize works it out again from the stored objects.
    TopoNode::_empty_managed_objects = 1;
    EXPECT_TRUE(TopoNode::get_by_mo(std::list<int>{1}).empty());
    TopoNode::initialize(100, 100);
    EXPECT_EQ(TopoNode::is_managed_objects_empty(), 0);
}

TEST_P(TopoNodeTest, MutualPropagationPeersSettleAndHoldEachOther) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    // b passes its severity to a from the start. The way back needs the id of b and so is added in
    // a second step, which closes the ring; propagation must still come to an end.
    unsigned int b = make("b", "Device", {root}, {a});
    TopoTransaction::commit();
    TopoTransaction::begin();
    node(a)->add_prop_peer_id(b);
    TopoTransaction::commit();
    TopoTransaction::begin();
    node(a)->change_alarm_counts(std::array<int, 5>{0, 0, 0, 1, 0}.data());
    TopoTransaction::commit();
    TopoTransaction::begin();
    EXPECT_EQ(node(b)->get_propagated_severity(), TopoNode::MINOR);
    // a has no alarm of its own left, but b still shows MINOR and passes it to a, which passes it
    // back. Each holds the other up, so clearing the source does not clear the pair.
    node(a)->clear_alarm_count(TopoNode::MINOR);
    EXPECT_EQ(node(a)->get_propagated_severity(), TopoNode::MINOR);
    EXPECT_EQ(node(b)->get_propagated_severity(), TopoNode::MINOR);
    TopoTransaction::abort();
}

TEST_P(TopoNodeTest, PropagateUpOffWithdrawsTheNodeFromItsView) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    node(a)->change_alarm_counts(std::array<int, 5>{0, 1, 0, 0, 0}.data());
    TopoTransaction::commit();
    TopoTransaction::begin();
    // The alarm itself is untouched: a keeps CRITICAL in its own row, and only its share in the
    // severity of root is taken back.
    node(a)->set_propagate_up(0);
    TopoTransaction::commit();
    EXPECT_EQ(stored_prop_severity(root), TopoNode::CLEARED);
    EXPECT_EQ(stored_prop_severity(a), TopoNode::CRITICAL);
}

TEST_P(TopoNodeTest, PeersAreKeptOnBothEndsAndCheckedAgainstLegalArcs) {
    TopoTransaction::begin();
    // Allows Device to Device and nothing else for Device, which is why the bus is refused further
    // down.
    TopoType::find_instance("Device")->add_legal_arc_name("Device");
    TopoTransaction::commit();
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    unsigned int b = make("b", "Device", {root});
    unsigned int bus = make("bus", "Bus", {root});
    TopoTransaction::commit();
    TopoTransaction::begin();
    // Set on one end only; both nodes must name each other after the commit.
    node(a)->add_peer_id(b);
    TopoTransaction::commit();
    TopoTransaction::begin();
    EXPECT_EQ(node(b)->get_peers_ids(), Ids{a});
    EXPECT_EQ(node(a)->get_peers_ids(), Ids{b});
    try {
        node(a)->add_peer_id(bus);
        // ADD_FAILURE records the failure and goes on, unlike FAIL, so the abort below is still
        // reached.
        ADD_FAILURE() << "an illegal peer was accepted";
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "Illegal peer");
    }
    TopoTransaction::abort();
    TopoTransaction::begin();
    // Removed from one end, the link must leave no row for either.
    node(a)->remove_peer_id(b);
    TopoTransaction::commit();
    EXPECT_EQ(rows("peers"), 0);
}

TEST_P(TopoNodeTest, RowsFollowTheAttributesNarrowly) {
    TopoTransaction::begin();
    unsigned int a = make("a", "Device", {root});
    TopoGeoLocation where;
    where.latitude = 12.345678901;
    where.longitude = -3.5;
    where.is_null = 0;
    node(a)->set_geo_location(where);
    // An empty blob counts as no user data: it gets no row and reads back as empty.
    node(a)->set_user_data(TopoBlob());
    TopoTransaction::commit();
    EXPECT_EQ(rows("alarm_info"), 0) << "no alarms, no row";
    EXPECT_EQ(rows("node_user_data"), 0);

    TopoDB* db = TopoDB::get_instance();
    TopoTransaction::begin();
    node(a)->change_alarm_counts(std::array<int, 5>{0, 0, 0, 0, 1}.data());
    node(a)->set_propagate_up(0); // withdraws the warning from the view again
    TopoTransaction::commit();
    // One row for a and one for root, which keeps its row although the warning has been withdrawn
    // from it.
    EXPECT_EQ(rows("alarm_info"), 2);
    EXPECT_EQ(stored_prop_severity(root), TopoNode::CLEARED);

    TopoTransaction::begin();
    // The warning count goes from 1 to 2 and the severity stays WARNING, so there is nothing to
    // propagate and the commit has one column of one row to update.
    node(a)->change_alarm_counts(std::array<int, 5>{0, 0, 0, 0, 1}.data());
    unsigned long before = db->_writes;
    TopoTransaction::commit();
    EXPECT_EQ(db->_writes - before, 1u) << "one count, one update";

    db->_node_cache.removeAndDestroyAll();
    TopoTransaction::begin();
    EXPECT_EQ(node(a)->get_alarm_count()[TopoNode::WARNING], 2);
    EXPECT_EQ(node(a)->get_severity(), TopoNode::WARNING);
    // The coordinate comes back with the precision of a float, so the literal is narrowed the same
    // way; comparing with the double that was set would fail.
    EXPECT_EQ(node(a)->get_geo_location().latitude, static_cast<double>(12.345678901f));
    EXPECT_EQ(node(a)->get_geo_location().is_null, 0);
    EXPECT_TRUE(node(a)->get_user_data().empty());
    TopoContainer* v = view(root);
    // Children and their positions are separate attributes. Loading the first alone gives the ids
    // with every location at 0, 0, 0, which must not be taken for real places.
    v->restore_attr(TopoNode::CHILDREN);
    EXPECT_FALSE(v->is_loaded(TopoNode::CHILD_POSITIONS));
    ASSERT_EQ(v->_children.size(), 1u);
    EXPECT_EQ(v->_children[0], TopoViewNode(a, 0, 0, 0));
    // get_child brings in the positions that were missing, so its caller need not load them first.
    EXPECT_EQ(v->get_child(a).location, TopoLocation(50, 50, 0)) << "positions load on use";
    try {
        // 12 is no child of root: get_child throws with the id in the message instead of returning
        // an empty entry.
        v->get_child(12);
        ADD_FAILURE() << "an unplaced child was found";
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "12 not found");
    }
    TopoTransaction::abort();
}

// Cases written with TEST_P run only once the suite is instantiated, so without this line none of
// the above would be executed.
INSTANTIATE_MODEL_TEST(TopoNodeTest);

} // namespace
