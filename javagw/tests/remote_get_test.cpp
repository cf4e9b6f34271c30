// The get's pure steps: the naming value of a Java object name, the Java object name of a
// target, the instance of an object the agent lists, and the filters a scoped get accepts.
#include "class_info.h"
#include "remote_get.h"
#include "torq_agent.h"

#include "vqa/dn_text.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace javagw {
namespace {

// An agent record: agentAddr { host, port, adaptor, domain } and supportedClasses.
Asn1Value record(const std::string& domain) {
    auto text = [](const std::string& t) {
        Asn1Value v;
        v.encode_string(TAG_GRAPHSTR, t);
        return v;
    };
    Asn1Value addr, port, classes, rec;
    port.encode_int(1);
    addr.start_construct(TAG_SEQ);
    addr.add_component(text("127.0.0.1"));
    addr.add_component(port);
    addr.add_component(text("rmi"));
    // The domain becomes the part before the colon in Java object names: "D" leads to
    // "D:steps.Thing".
    addr.add_component(text(domain));
    // Left without classes: the steps tested here find their class in the ClassInfo cache, not in
    // this list.
    classes.start_construct(TAG_SET);
    rec.start_construct(TAG_SEQ);
    rec.add_component(addr);
    rec.add_component(classes);
    return rec;
}

// The agent's own instance in text form, with three relative names. The instance of an object
// inside the agent is this plus one more relative name.
const std::string agent_dn = "/2.9.3.2.7.4=\"h\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\"/"
                             "1.3.6.1.4.1.32473.2.2.2.133.7.1=\"a1\"";

// Keeps one class in the process-wide cache for the length of the suite and removes it afterwards,
// so that other suites do not find it.
class RemoteGetSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto e = std::make_unique<ClassInfo>();
        e->java_name = "steps.Thing";
        // The class's only attribute, and so the one that names its objects: java_to_dn puts this
        // identifier in the last relative name.
        e->attr_oids = {Oid("1.3.6.1.4.1.32473.2.2.2.198.7.1")};
        e->attr_names = {"thingId"};
        e->attr_types = {"JavaString"};
        ClassInfo::enter(std::move(e));
    }
    static void TearDownTestSuite() { ClassInfo::remove_from_hash("steps.Thing"); }
};

// The naming value is the part that holds the "=", together with any dots after it: "id=1.5" stays
// whole, where a cut at the last dot would give "5". A name without a key, or without a colon,
// gives the text "null".
TEST_F(RemoteGetSteps, NamingValuesOfJavaObjectNames) {
    EXPECT_EQ(RemoteGet::naming_value_of("d:pkg.Widget.name=a"), "name=a");
    EXPECT_EQ(RemoteGet::naming_value_of("d:Widget"), "null");
    EXPECT_EQ(RemoteGet::naming_value_of("d:pkg.Gauge"), "null");
    EXPECT_EQ(RemoteGet::naming_value_of("d:pkg.Widget.id=1.5"), "id=1.5");
    EXPECT_EQ(RemoteGet::naming_value_of("no-colon"), "null");
}

TEST_F(RemoteGetSteps, JavaObjectNamesOfTargets) {
    RemoteGet get(fdn2oi(agent_dn), Asn1Value(), Asn1Value(), record("D"));
    // Set by hand, because get_torq_oi takes the Java class name from here and nothing earlier in
    // this test looks the class up.
    get.class_info = ClassInfo::get_class_info("steps.Thing");
    ASSERT_NE(get.class_info, nullptr);
    // Only the whole text "null" means an object without a key and adds no suffix; "a=null" is an
    // ordinary key. Other texts need an "=", so "n", "nulls" and the empty text give no object
    // name.
    const struct {
        const char* naming;
        const char* object;
    } cases[] = {{"null", "D:steps.Thing"},
                 {"n=1", "D:steps.Thing.n=1"},
                 {"a=null", "D:steps.Thing.a=null"},
                 {"n", ""},
                 {"nulls", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        get.naming_value = DataUnit(c.naming);
        EXPECT_EQ(get.get_torq_oi(DataUnit("x")).str(), c.object) << c.naming;
    }
    // The loop ended on an empty naming value, which fails by itself. With a good one restored,
    // the empty result below can only come from the empty argument.
    get.naming_value = DataUnit("n=1");
    EXPECT_TRUE(get.get_torq_oi(DataUnit()).empty());
}

TEST_F(RemoteGetSteps, InstancesOfTheObjectsAnAgentLists) {
    const std::string base = "/2.9.3.2.7.4=\"h\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\"";
    RemoteGet get(fdn2oi(agent_dn), Asn1Value(), Asn1Value(), record("D"));
    const Asn1Value keyed = get.java_to_dn("D:steps.Thing.id=1");
    ASSERT_TRUE(keyed);
    // java_to_dn also leaves the class it found on the get, so a caller has the metadata at hand
    // for the object just converted.
    EXPECT_EQ(get.class_info, ClassInfo::get_class_info("steps.Thing"));
    EXPECT_EQ(keyed, fdn2oi(agent_dn + "/1.3.6.1.4.1.32473.2.2.2.198.7.1=\"id=1\""));
    // The reverse of the "null" case above: an object name without a key gets the naming value
    // "null", so the two conversions agree.
    EXPECT_EQ(get.java_to_dn("D:steps.Thing"),
              fdn2oi(agent_dn + "/1.3.6.1.4.1.32473.2.2.2.198.7.1=\"null\""));
    EXPECT_FALSE(get.java_to_dn("no colon"));
    // A class the cache does not know gives no instance.
    RemoteGet other(fdn2oi(agent_dn), Asn1Value(), Asn1Value(), record("D"));
    // A fresh get is used, so no class left by an earlier conversion can stand in for the failed
    // lookup.
    EXPECT_FALSE(other.java_to_dn("D:steps.Unknown.id=1"));
}

TEST_F(RemoteGetSteps, AScopedGetTakesOnlyObjectClassFilters) {
    const std::string a = "1.3.6.1.4.1.32473.2.2.2.198.3.1";
    const std::string b = "1.3.6.1.4.1.32473.2.2.2.198.3.2";
    auto item = [](const std::string& value) {
        Asn1Value it, eq, id, v;
        id.encode_oid(TAG_OID, Oid("2.9.3.2.7.65"));
        v.encode_oid(TAG_CONT(0), Oid(value));
        eq.start_construct(TAG_CONT(0));
        eq.add_component(id);
        eq.add_component(v);
        it.start_construct(TAG_CONT(8));
        it.add_component(eq);
        return it;
    };
    auto joined = [](Asn1Tag tag, const std::vector<Asn1Value>& items) {
        Asn1Value f;
        // With no items this still gives a constructed value, just without components. That is the
        // "empty or" case, which is refused, unlike having no filter at all.
        f.start_construct(tag);
        for (const Asn1Value& i : items)
            f.add_component(i);
        return f;
    };
    Asn1Value local = item(a);
    {
        // The local form of a class, [1] INTEGER.
        Asn1Value eq, id, v;
        id.encode_oid(TAG_OID, Oid("2.9.3.2.7.65"));
        v.encode_int(TAG_CONT(1), 5);
        eq.start_construct(TAG_CONT(0));
        eq.add_component(id);
        eq.add_component(v);
        // Drops the copy of item(a) before building the same shape again; only the class value
        // differs, now an integer under tag 1 instead of an identifier under tag 0.
        local.clear();
        local.start_construct(TAG_CONT(8));
        local.add_component(eq);
    }
    const struct {
        const char* what;
        Asn1Value filter;
        bool accepted;
        std::vector<Oid> classes;
    } cases[] = {
        {"no filter", Asn1Value(), true, {}},
        {"one item", item(a), true, {Oid(a)}},
        {"an or of two", joined(TAG_CONT(10), {item(a), item(b)}), true, {Oid(a), Oid(b)}},
        {"an and", joined(TAG_CONT(9), {item(a)}), false, {}},
        {"a not", joined(TAG_CONT(11), {item(a)}), false, {}},
        {"an empty or", joined(TAG_CONT(10), {}), false, {}},
        {"the local form", local, false, {}},
    };
    for (const auto& c : cases) {
        Message* m = Message::new_message(GET_REQ);
        m->set_filter(c.filter);
        PendingRequest req(static_cast<ObjReqMess*>(m), nullptr, 1, 1, 1);
        RemoteGet get(fdn2oi(agent_dn), Asn1Value(), Asn1Value(), record("D"));
        // get_filter_oids reads the filter through the request, so this has to be set before the
        // call.
        get.request = &req;
        ExceptionFrame frame;
        EXPECT_EQ(get.get_filter_oids(), c.accepted) << c.what;
        frame.close();
        if (c.accepted) {
            EXPECT_EQ(get.filter_oids, c.classes) << c.what;
            EXPECT_TRUE(get.in_filter_list(Oid(a))) << c.what;
            // An empty class list lets every class through, so the unrelated 1.2.3 passes in the
            // "no filter" row and is turned down as soon as the filter names a class.
            EXPECT_EQ(get.in_filter_list(Oid("1.2.3")), c.classes.empty()) << c.what;
        }
    }
}

} // namespace
} // namespace javagw
