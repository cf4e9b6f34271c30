// TopoException, TopoDebug and the object base: printed forms, channels, class codes and the
// pending-operation rule.
#include "model_test.h"
#include "stub_node.h"

#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"

namespace {

// The code is printed only when it is above zero: 100 and 1 appear, while -3 is dropped together
// with its dash. The printed form adds "()" to the method name itself, so a method given as
// "restore()" comes out as "restore()()".
TEST(TopoExceptionTest, PrintedFormShowsThePositiveCodeOnly) {
    struct Case {
        TopoException e;
        const char* text;
    };
    const Case cases[] = {
        {{"TopoDB", "db_error", 100, "M"}, "TopoDB::db_error(): 100 - M\n"},
        {{"TopoDB", "db_error", 1, "M"}, "TopoDB::db_error(): 1 - M\n"},
        {{"TopoDB", "db_error", -3, "M"}, "TopoDB::db_error(): M\n"},
        {{"TopoNode", "restore()", "Requested Topo Node does not exist"},
         "TopoNode::restore()(): Requested Topo Node does not exist\n"},
        {{"", "", ""}, "::(): \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.e.to_string(), c.text);
    // The constructor without a code leaves the error at 0, which is why that case prints none.
    EXPECT_EQ(cases[3].e.error, 0);
}

// A null text pointer must be harmless on a channel that is on: it adds nothing, so the output is
// exactly "shown 42" and a newline.
TEST(TopoDebugTest, ChannelsWriteOnlyWhileOn) {
    TopoDebug off, on;
    on.set_on();
    testing::internal::CaptureStdout();
    off << "hidden" << 5 << static_cast<const void*>(nullptr) << "\n";
    on << "shown " << 42 << static_cast<const char*>(nullptr) << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 42\n");
    EXPECT_FALSE(TopoDebug::BEHAVIOR.is_on());
    EXPECT_FALSE(TopoDebug::PERSIST.is_on());
}

class TopoObjectTest : public ModelTest {};

// Membership follows families and not names: a bus container is a container but not a bus, and a
// plain bus is not a container.
TEST_P(TopoObjectTest, InstanceOfFollowsTheClassFamilies) {
    using C = TopoObject;
    TopoType type("T");
    TopoNodeDB node_db;
    StubNode array(1, C::TOPO_ARRAY), bus(2, C::TOPO_BUS), bus_container(3, C::TOPO_BUS_CONTAINER);
    EXPECT_TRUE(type.instance_of(C::TOPO_OBJECT));
    EXPECT_TRUE(node_db.instance_of(C::TOPO_OBJECT));
    EXPECT_TRUE(array.instance_of(C::TOPO_NODE));
    EXPECT_FALSE(type.instance_of(C::TOPO_NODE));
    EXPECT_FALSE(bus.instance_of(C::TOPO_CONTAINER));
    EXPECT_TRUE(bus_container.instance_of(C::TOPO_CONTAINER));
    EXPECT_FALSE(bus_container.instance_of(C::TOPO_BUS));
    EXPECT_TRUE(bus.instance_of(C::TOPO_BUS));
    EXPECT_TRUE(TopoTypeDB().instance_of(C::TOPO_TYPE_DB));
    EXPECT_FALSE(TopoViewDB().instance_of(C::TOPO_NODE_DB));
}

// CREATE and DELETE both hold against later requests, including each other. Only reset() brings
// the object back to NONE, after which a new operation is accepted.
TEST_P(TopoObjectTest, CreateAndDeleteStayWhateverIsAsked) {
    TopoType t("T");
    EXPECT_EQ(t.get_operation(), TopoObject::NONE);
    t.set_operation(TopoObject::CREATE);
    t.set_operation(TopoObject::UPDATE);
    t.set_operation(TopoObject::DELETE);
    EXPECT_EQ(t.get_operation(), TopoObject::CREATE);
    TopoType d("D");
    d.set_operation(TopoObject::DELETE);
    d.set_operation(TopoObject::CREATE);
    EXPECT_EQ(d.get_operation(), TopoObject::DELETE);
    d.reset();
    EXPECT_EQ(d.get_operation(), TopoObject::NONE);
    d.set_operation(TopoObject::UPDATE);
    EXPECT_EQ(d.get_operation(), TopoObject::UPDATE);
}

TEST_P(TopoObjectTest, AssignmentAcrossClassesIsRefused) {
    StubNode node(1);
    TopoType type("T");
    // Set so that a refused assignment that had still copied the operation would show in the NONE
    // check below.
    node.set_operation(TopoObject::DELETE);
    try {
        // The cast selects the assignment of the base class, which compares class codes at run
        // time. The message names the source first: 1 is the node's class, 2 the type's.
        static_cast<TopoObject&>(type) = node;
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.module, "TopoObject");
        EXPECT_EQ(e.method, "operator =");
        EXPECT_EQ(e.message, "Illegal assignment: cannot cast 1 to 2");
    }
    EXPECT_EQ(type.get_operation(), TopoObject::NONE);
    TopoType other("O");
    other.set_operation(TopoObject::UPDATE);
    // Between objects of one class the assignment goes through and carries the pending operation
    // along.
    static_cast<TopoObject&>(type) = other;
    EXPECT_EQ(type.get_operation(), TopoObject::UPDATE);
    EXPECT_EQ(type.get_class(), TopoObject::TOPO_TYPE);
}

// Instantiated for SQLite alone, so these tests need no PostgreSQL server.
INSTANTIATE_TEST_SUITE_P(Sqlite, TopoObjectTest, ::testing::Values(TopoBackend::sqlite),
                         backend_param_name);

} // namespace
