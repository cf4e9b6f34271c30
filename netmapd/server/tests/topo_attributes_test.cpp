// The attribute accessors of the settings objects and the types: every getter's value is taken
// back by its setter unchanged (get, replace with the value read, get again), every encoding
// parses with an independent BER reader, and the list forms keep their orders.
#include "topo_attributes.h"
#include "topo_server_globals.h"

#include "model/tests/model_fixture.h"
#include "model/topo_container.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_view_db.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A wrapper of either kind with no request: the accessors read only its object.
template <class T> struct TestWrapper : CMISTopologyWrapper<T> {
    // The null request means that only code which leaves request alone may run on this wrapper.
    explicit TestWrapper(T* object) : CMISTopologyWrapper<T>(nullptr, object) {}
    // The accessors are called directly and no request is started in these tests, so the starts do
    // nothing.
    char start_get_req(Asn1Value&) override { return 0; }
    char start_set_req(Asn1Value&) override { return 0; }
    char start_create_req(Asn1Value&) override { return 0; }
    char start_delete_req() override { return 0; }
    char start_action_req(Asn1Value&, Asn1Value&) override { return 0; }
    char start_event_req(Asn1Value&) override { return 0; }
};

// True when `openssl asn1parse -inform DER` reads the whole encoding.
bool parses_as_der(const Asn1Value& value) {
    // mkstemp replaces the X characters in place and returns the file already open, so path must
    // be writable and holds the real name afterwards.
    char path[] = "/tmp/netmapd_attr_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const DataUnit& bytes = value.encoding();
    // A short write counts as a failure, since a cut-off encoding would make the parser's verdict
    // meaningless.
    bool written = write(fd, bytes.data(), bytes.length()) == static_cast<ssize_t>(bytes.length());
    close(fd);
    int status = -1;
    if (written) {
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            // The parser's listing and error text are dropped; only its exit status is used.
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("openssl", "openssl", "asn1parse", "-inform", "DER", "-in", path,
                   static_cast<char*>(nullptr));
            // Reached only when openssl cannot be started. _exit skips the exit handlers and stdio
            // buffers inherited from the test process, and the nonzero status makes a missing tool
            // count as a failed parse.
            _exit(127);
        }
        // The child opens the file by its name, so it must have ended before the unlink below.
        waitpid(pid, &status, 0);
    }
    unlink(path);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Builds a small model in three committed steps and leaves a fourth transaction open for the test.
// Most values are deliberately unusual, such as negative numbers, duplicates and unsorted lists,
// so that a lost sign or a changed order shows up.
class TopoAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QX_REQUIRE_BACKEND(TopoBackend::sqlite);
        std::string reason;
        if (!database_.open(TopoBackend::sqlite, reason))
            GTEST_SKIP() << reason;
        TopoTransaction::begin();
        TopoNodeDB* ndb = TopoNodeDB::create_instance();
        // The repeated "physical" shows whether the list keeps duplicates and their positions.
        ndb->set_all_layer({"physical", "logical", "physical"});
        ndb->set_all_status({"up", "down"});
        ndb->set_propagation(1);
        view_db_ = TopoViewDB::create_instance();
        view_db_->set_viewnode_auto_position(0);
        // These two must exist before "router", which derives from "device" and names both as
        // legal partners.
        TopoType::create_instance("device", {});
        TopoType::create_instance("link", {});
        type_ = TopoType::create_instance("router", {"device"});
        type_->set_default_layer("network");
        type_->set_max_topology_level(-3);
        type_->set_max_visible_level(12);
        type_->set_draw_method(static_cast<TopoType::DrawMethod>(2));
        type_->add_legal_arc_name("link");
        type_->add_legal_child_name("device");
        Asn1Value data;
        data.encode_string(TAG_GRAPHSTR, "opaque");
        TopoBlob blob;
        // The encoded value is packed into a blob, which serves both as the type's user data and,
        // further down, as the node's.
        make_blob(data, blob);
        type_->set_user_data(blob);
        TopoType* map = TopoType::create_instance("map", {});
        for (const char* t : {"router", "Monitor", "Array", "Bus", "BusContainer"}) {
            // "router" exists already and is the only name here that starts with r, so it is not
            // created again but still becomes a legal child of "map".
            if (t[0] != 'r')
                TopoType::create_instance(t, {});
            map->add_legal_child_name(t);
        }
        // The types are committed before any node uses them, and the root before its children name
        // it as parent.
        TopoTransaction::commit();
        TopoTransaction::begin();
        root_ = TopoNode::create_instance("root", "map", {}, {}, {})->get_id();
        TopoTransaction::commit();
        TopoTransaction::begin();
        TopoNode* n = TopoNode::create_instance("r1", "router", {root_}, {}, {root_});
        node_ = n->get_id();
        n->set_layer("network");
        n->set_state(7);
        n->set_user_data(blob);
        n->set_display_status({{"up", 3}, {"down", -1}});
        TopoGeoLocation g;
        // Both coordinates are exact in binary, so they can come back from a REAL unchanged and
        // the test can compare for equality.
        g.latitude = 48.5;
        g.longitude = -2.25;
        g.is_null = 0;
        n->set_geo_location(g);
        // The downcast holds only because the type name "Monitor" makes create_instance return a
        // TopoMonitor. The same goes for the array and the two bus classes below.
        auto* m = static_cast<TopoMonitor*>(
            TopoNode::create_instance("m1", "Monitor", {root_}, {}, {}));
        monitor_ = m->get_id();
        m->set_rotation(-90);
        m->set_visible_children_ids({4, 8});
        auto* a =
            static_cast<TopoArray*>(TopoNode::create_instance("a1", "Array", {root_}, {}, {}));
        array_ = a->get_id();
        // Not in ascending order, so a getter or setter that sorts would be noticed.
        a->set_visible_children_ids({5, 2});
        a->set_orientation(-1);
        a->set_num_columns(3);
        a->set_cell_size(TopoSize(40, -7));
        auto* b = static_cast<TopoBus*>(TopoNode::create_instance("b1", "Bus", {root_}, {}, {}));
        bus_ = b->get_id();
        b->set_bus_points({{1, -5, 0}, {7, 8, 9}});
        auto* bc = static_cast<TopoBusContainer*>(
            TopoNode::create_instance("bc1", "BusContainer", {root_}, {}, {}));
        bus_container_ = bc->get_id();
        bc->set_bus_points({{0, 0, 1}});
        TopoTransaction::commit();
        // Left open on purpose: the tests read and change the model inside it, and TearDown aborts
        // it, so their changes are not committed.
        TopoTransaction::begin();
    }
    void TearDown() override {
        // Abort may throw, for instance when SetUp was skipped before a transaction began. The
        // exception is swallowed so that close_model still runs.
        try {
            TopoTransaction::abort();
        } catch (...) {
        }
        close_model();
    }

    TopoTestDatabase database_;
    TopoViewDB* view_db_ = nullptr;
    TopoType* type_ = nullptr;
    // Nodes are kept by id and looked up again by each test, while the view database and the type
    // are used through pointers obtained in the first transaction.
    unsigned root_ = 0, node_ = 0, monitor_ = 0, array_ = 0, bus_ = 0, bus_container_ = 0;
};

TEST_F(TopoAttributesTest, EveryGetterRoundTripsThroughItsSetter) {
    TestWrapper<TopoNodeDB> node_db(TopoNodeDB::find_instance());
    TestWrapper<TopoViewDB> view_db(view_db_);
    TestWrapper<TopoType> type(type_);
    TestWrapper<TopoNode> node(TopoNode::find_instance(node_));
    TestWrapper<TopoNode> root(TopoNode::find_instance(root_));
    TestWrapper<TopoNode> monitor(TopoNode::find_instance(monitor_));
    TestWrapper<TopoNode> array(TopoNode::find_instance(array_));
    TestWrapper<TopoNode> bus(TopoNode::find_instance(bus_));
    TestWrapper<TopoNode> bus_container(TopoNode::find_instance(bus_container_));
    struct Case {
        const char* name;
        // A base-class pointer lets the wrappers of all four object kinds share one table.
        CMISTopologyContainer* wrapper;
        AttrGetter get;
        AttrSetter set; // null: read-only
        // The tag expected on the first read.
        Asn1Tag tag;
    };
    // The rows share the same objects and one transaction. Each setter writes back what its getter
    // has just returned, so a passing row leaves the model as the next one expects it.
    const Case cases[] = {
        {"nodedbid", &node_db, get_nodedbid, nullptr, TAG_NULL},
        {"alllayers", &node_db, get_alllayers, set_alllayers, TAG_SET},
        {"allstatus", &node_db, get_allstatus, set_allstatus, TAG_SET},
        {"stateprop", &node_db, get_stateprop, set_stateprop, TAG_BOOL},
        {"typedbid", &node_db, get_typedbid, nullptr, TAG_NULL},
        {"viewdbid", &view_db, get_viewdbid, nullptr, TAG_NULL},
        {"nodeautoposition", &view_db, get_nodeautoposition, set_nodeautoposition, TAG_BOOL},
        {"typeid", &type, get_typeid, nullptr, TAG_GRAPHSTR},
        {"allbaseof", &type, get_allbaseof, nullptr, TAG_SET},
        {"allderivedfrom", &type, get_allderivedfrom, nullptr, TAG_SET},
        {"alllegalarcs", &type, get_alllegalarcs, nullptr, TAG_SET},
        {"alllegalchildren", &type, get_alllegalchildren, nullptr, TAG_SET},
        {"baseof", &type, get_baseof, nullptr, TAG_SET},
        {"derivedfrom", &type, get_derivedfrom, nullptr, TAG_SET},
        {"defaultlayer", &type, get_defaultlayer, set_defaultlayer, TAG_GRAPHSTR},
        {"drawmethod", &type, get_drawmethod, set_drawmethod, TAG_ENUM},
        {"legalarcs", &type, get_legalarcs, set_legalarcs, TAG_SET},
        {"legalchildren", &type, get_legalchildren, set_legalchildren, TAG_SET},
        {"maxtoplevel", &type, get_maxtoplevel, set_maxtoplevel, TAG_INT},
        {"maxvisiblelevel", &type, get_maxvisiblelevel, set_maxvisiblelevel, TAG_INT},
        {"userdataattrs", &type, get_userdataattrs, set_userdataattrs, TAG_GRAPHSTR},
        {"nodeid", &node, get_nodeid, nullptr, TAG_INT},
        {"name", &node, get_name, set_name, TAG_GRAPHSTR},
        {"type", &node, get_type, set_type, TAG_GRAPHSTR},
        {"layer", &node, get_layer, set_layer, TAG_GRAPHSTR},
        {"state", &node, get_state, set_state, TAG_INT},
        {"nodeseverity", &node, get_nodeseverity, nullptr, TAG_INT},
        {"propseverity", &node, get_propseverity, set_propseverity, TAG_INT},
        {"propup", &node, get_propup, set_propup, TAG_BOOL},
        {"criticalcount", &node, get_criticalcount, set_criticalcount, TAG_INT},
        {"majorcount", &node, get_majorcount, set_majorcount, TAG_INT},
        {"minorcount", &node, get_minorcount, set_minorcount, TAG_INT},
        {"warningcount", &node, get_warningcount, set_warningcount, TAG_INT},
        {"indeterminatecount", &node, get_indeterminatecount, set_indeterminatecount, TAG_INT},
        {"parents", &node, get_parents, set_parents, TAG_SET},
        {"peers", &node, get_peers, set_peers, TAG_SET},
        {"proppeers", &node, get_proppeers, set_proppeers, TAG_SET},
        {"userdata", &node, get_userdata, set_userdata, TAG_GRAPHSTR},
        {"displaystatus", &node, get_displaystatus, set_displaystatus, TAG_SET},
        {"geolocation", &node, get_geolocation, set_geolocation, TAG_SEQ},
        {"moset", &node, get_moset, set_moset, TAG_SET},
        {"children", &root, get_children, nullptr, TAG_SET},
        {"monitor", &monitor, get_monitor, set_monitor, TAG_SEQ},
        {"arrayvisiblechildren", &array, get_arrayvisiblechildren, set_arrayvisiblechildren,
         TAG_SET},
        {"arrayorientation", &array, get_arrayorientation, set_arrayorientation, TAG_INT},
        {"arraynumcols", &array, get_arraynumcols, set_arraynumcols, TAG_INT},
        {"arraycellsize", &array, get_arraycellsize, set_arraycellsize, TAG_SEQ},
        {"buspoints", &bus, get_buspoints, set_buspoints, TAG_SEQ},
        {"buscontainerpoints", &bus_container, get_buspoints, set_buspoints, TAG_SEQ},
        // A plain node answers the neutral values and its setters change nothing.
        {"plainmonitor", &node, get_monitor, set_monitor, TAG_NULL},
        {"plaincellsize", &node, get_arraycellsize, set_arraycellsize, TAG_SEQ},
        {"plainbuspoints", &node, get_buspoints, set_buspoints, TAG_SEQ},
    };
    for (const Case& c : cases) {
        Asn1Value first, again;
        ASSERT_TRUE(c.get(c.wrapper, first)) << c.name;
        EXPECT_EQ(first.tag(), c.tag) << c.name;
        EXPECT_TRUE(parses_as_der(first)) << c.name << ": " << first.dump();
        if (c.set) {
            // The setter gets its own value, so first stays a fixed reference even if the setter
            // changes its argument.
            Asn1Value v = first;
            // Operator 0 replaces the value. The next test uses 1 to add, 2 to remove and 3 to set
            // to default.
            ASSERT_TRUE(c.set(c.wrapper, v, 0)) << c.name;
            ASSERT_TRUE(c.get(c.wrapper, again)) << c.name;
            EXPECT_EQ(again, first) << c.name << ": " << again.dump() << " vs " << first.dump();
        }
        // An exception left pending by a call that succeeded would be taken for a failure of a
        // later one.
        EXPECT_FALSE(except_pending()) << c.name;
    }
}

// Builds a SET of strings in the order given, so comparing with it also checks order and
// duplicates. item is reused and has to be cleared before each encoding. With no names the result
// is an empty SET, not an empty value.
Asn1Value texts(std::initializer_list<const char*> names) {
    Asn1Value v, item;
    v.start_construct(TAG_SET);
    for (const char* n : names) {
        item.clear();
        item.encode_string(TAG_GRAPHSTR, n);
        v.add_component(item);
    }
    return v;
}

TEST_F(TopoAttributesTest, ValueFormsAndOperatorsFollowTheModel) {
    TestWrapper<TopoNodeDB> node_db(TopoNodeDB::find_instance());
    TestWrapper<TopoType> type(type_);
    Asn1Value v;
    ASSERT_TRUE(get_alllayers(&node_db, v));
    EXPECT_EQ(v, texts({"physical", "logical", "physical"}));

    // Add appends again, remove takes the first occurrence, set to default changes nothing.
    Asn1Value add = texts({"logical"}), remove = texts({"physical", "absent"}),
              reset = texts({"x"});
    ASSERT_TRUE(set_alllayers(&node_db, add, 1));
    ASSERT_TRUE(set_alllayers(&node_db, remove, 2));
    ASSERT_TRUE(set_alllayers(&node_db, reset, 3));
    ASSERT_TRUE(get_alllayers(&node_db, v));
    EXPECT_EQ(v, texts({"logical", "physical", "logical"}));
    // Replacing with an empty SET clears the list; it is not taken as "no value given".
    Asn1Value empty = texts({});
    ASSERT_TRUE(set_alllayers(&node_db, empty, 0));
    ASSERT_TRUE(get_alllayers(&node_db, v));
    EXPECT_EQ(v, texts({}));

    // The low 16 bits of a level, taken as a signed number.
    Asn1Value level;
    // 40000 does not fit a signed 16-bit number, so it wraps to 40000 - 65536 = -25536. The setter
    // reports success, not a range error.
    level.encode_int(40000);
    ASSERT_TRUE(set_maxtoplevel(&type, level, 0));
    EXPECT_EQ(type_->get_max_topology_level(), -25536);

    // A value of the wrong form leaves a resource-limit error and changes nothing.
    Asn1Value wrong;
    // An INTEGER offered where a string is expected.
    wrong.encode_int(5);
    EXPECT_FALSE(set_defaultlayer(&type, wrong, 0));
    EXPECT_EQ(except_kind(), EXCEPT_RESOURCE_LIMIT);
    // The error stays pending until it is cleared, and would spoil the checks that follow.
    clear_except();
    EXPECT_EQ(type_->get_default_layer(), "network");

    // Empty type user data reads as an empty SET; node ids leave from the last to the first.
    type_->set_user_data(TopoBlob());
    ASSERT_TRUE(get_userdataattrs(&type, v));
    // The tag changes with the content: the same attribute reads as a string when it holds data,
    // as the round-trip table expects.
    EXPECT_EQ(v.tag(), TAG_SET);
    EXPECT_EQ(v.num_comps(), 0);
    // The reversal belongs to this function; a monitor's visible ids, by contrast, are read in
    // their stored order, as the next test shows.
    ASSERT_TRUE(get_toponodes({3, 7, 9}, v));
    std::vector<unsigned> ids;
    ASSERT_TRUE(make_toponodes_list(v, ids));
    EXPECT_EQ(ids, (std::vector<unsigned>{9, 7, 3}));
}

// Encoding as unsigned keeps ids of 2^31 and above positive. As in texts, the members keep their
// order and an empty list gives an empty constructed value.
Asn1Value ints(std::initializer_list<std::uint32_t> ids, Asn1Tag tag = TAG_SET) {
    Asn1Value v, item;
    v.start_construct(tag);
    for (std::uint32_t id : ids) {
        item.clear();
        item.encode_unsigned(TAG_INT, id);
        v.add_component(item);
    }
    return v;
}

// The form of the monitor attribute: a SEQUENCE of the rotation and a SET of visible ids, so
// monitor_value(-90, {4, 8}) is what SetUp stored.
Asn1Value monitor_value(std::int32_t rotation, std::initializer_list<std::uint32_t> ids) {
    Asn1Value v, item;
    v.start_construct(TAG_SEQ);
    item.encode_int(rotation);
    v.add_component(item);
    v.add_component(ints(ids));
    return v;
}

TEST_F(TopoAttributesTest, ClassDependentAttributesAndTheirOperators) {
    TestWrapper<TopoNode> node(TopoNode::find_instance(node_));
    TestWrapper<TopoNode> monitor(TopoNode::find_instance(monitor_));
    Asn1Value v;

    // A monitor add or remove that conflicts with the visible list changes nothing.
    Asn1Value dup = monitor_value(0, {9, 9}), absent = monitor_value(0, {6});
    EXPECT_FALSE(set_monitor(&monitor, dup, 1));
    EXPECT_EQ(except_kind(), EXCEPT_INVALID);
    clear_except();
    EXPECT_FALSE(set_monitor(&monitor, absent, 2));
    EXPECT_EQ(except_kind(), EXCEPT_INVALID);
    clear_except();
    ASSERT_TRUE(get_monitor(&monitor, v));
    EXPECT_EQ(v, monitor_value(-90, {4, 8}));
    // Both operators replace the rotation and differ only in the list: the add gives 45 with 4, 8,
    // 2, then the remove gives 10 with 8, 2.
    Asn1Value add = monitor_value(45, {2}), remove = monitor_value(10, {4});
    ASSERT_TRUE(set_monitor(&monitor, add, 1));
    ASSERT_TRUE(set_monitor(&monitor, remove, 2));
    ASSERT_TRUE(get_monitor(&monitor, v));
    EXPECT_EQ(v, monitor_value(10, {8, 2}));

    // A peer the types do not allow is the model's refusal: false, no pending error.
    Asn1Value peers = ints({monitor_});
    // So a false result has two meanings: with an exception pending the value could not be used,
    // without one the model said no. A caller has to check except_pending to tell them apart.
    EXPECT_FALSE(set_peers(&node, peers, 1));
    EXPECT_FALSE(except_pending());
    ASSERT_TRUE(get_peers(&node, v));
    EXPECT_EQ(v, ints({}));
    // A member of the wrong form fails the decoding before the model is touched.
    Asn1Value bad = ints({root_});
    Asn1Value text;
    text.encode_string(TAG_GRAPHSTR, "x");
    bad.add_component(text);
    EXPECT_FALSE(set_parents(&node, bad, 2));
    EXPECT_EQ(except_kind(), EXCEPT_RESOURCE_LIMIT);
    clear_except();
    ASSERT_TRUE(get_parents(&node, v));
    EXPECT_EQ(v, ints({root_}));

    // A NULL location reads back as NULL; one REAL is not a location.
    Asn1Value null_value, one_real, real;
    null_value.encode_null();
    ASSERT_TRUE(set_geolocation(&node, null_value, 0));
    ASSERT_TRUE(get_geolocation(&node, v));
    EXPECT_EQ(v.tag(), TAG_NULL);
    one_real.start_construct(TAG_SEQ);
    real.encode_real(TAG_REAL, 1.5);
    one_real.add_component(real);
    // A SEQUENCE with too few members and a bare REAL are both refused, but only the first may
    // leave an exception, which is why it is cleared in between.
    EXPECT_FALSE(set_geolocation(&node, one_real, 0));
    clear_except();
    EXPECT_FALSE(set_geolocation(&node, real, 0));
    EXPECT_FALSE(except_pending());

    // A plain node's array attributes are neutral: an empty SET, 0, 0 and {0, 25}.
    ASSERT_TRUE(get_arrayvisiblechildren(&node, v));
    EXPECT_EQ(v.num_comps(), 0);
    // Starts at -1 so that a decode which leaves n untouched cannot pass for the expected 0.
    std::int32_t n = -1;
    ASSERT_TRUE(get_arrayorientation(&node, v));
    ASSERT_TRUE(v.decode_int(n));
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(get_arraycellsize(&node, v));
    Asn1Value size, item;
    size.start_construct(TAG_SEQ);
    item.encode_int(0);
    size.add_component(item);
    item.clear();
    item.encode_int(25);
    size.add_component(item);
    EXPECT_EQ(v, size);
}

} // namespace
