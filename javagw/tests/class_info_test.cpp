// The class metadata cache: the rules between GDMO labels and Java class names, lookups,
// the reload's conditions, and the load of the Java test agent's package from the emulator's
// metadata repository answers, served in-process on a loopback access point.
#include "class_info.h"
#include "mpa_globals.h"
#include "torq_agent.h"
#include "torq_mit.h"

#include "toolkit/mitclass.h"
#include "toolkit/tests/mdr_server.h"
#include "vqa/dn_text.h"
#include "vqa/except.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace javagw {
namespace {

const std::string L1 = "\"QX TORQ pkg.sub\":widget";
const std::string L2 = "\"QX TORQ\":widget";

TEST(ClassInfoNames, LabelsJavaNamesAndShortNames) {
    struct Case {
        std::string name, java, long_name, short_name;
    };
    const std::vector<Case> cases = {
        {L1, "pkg.sub.Widget", L1, "widget"},
        {L2, "Widget", L2, "widget"},
        {"pkg.sub.Widget", "pkg.sub.Widget", L1, "widget"},
        {"Widget", "Widget", L2, "widget"},
        {"\"QX TORQ pkg\":gauge", "pkg.Gauge", "\"QX TORQ pkg\":gauge", "gauge"},
        // A document name without a class label, and an empty one, name no class.
        {"\"QX TORQ pkg\"", "", "\"QX TORQ pkg\"", ""},
        {"\"QX TORQ\":", "", "\"QX TORQ\":", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_java_name(c.name), c.java) << c.name;
        EXPECT_EQ(get_long_name(c.name), c.long_name) << c.name;
        EXPECT_EQ(get_short_name(c.name), c.short_name) << c.name;
    }
    // A label outside the "QX TORQ" documents keeps itself as its Java name.
    EXPECT_EQ(get_java_name("\"RU VIR\":agentTable"), "\"RU VIR\":agentTable");
}

TEST(ClassInfoNames, AttributeNamesLoseTheirClassPrefix) {
    EXPECT_EQ(java_attr_name("widget-count", "widget"), "count");
    EXPECT_EQ(java_attr_name("other-size", "widget"), "other-size");
    EXPECT_EQ(java_attr_name("widgetId", "widget"), "widgetId");
    // Only a prefix counts, and a label that is all prefix stays whole.
    EXPECT_EQ(java_attr_name("my-widget-x", "widget"), "my-widget-x");
    EXPECT_EQ(java_attr_name("widget-", "widget"), "widget-");
}

std::unique_ptr<ClassInfo> entry(const std::string& label, const Oid& oid) {
    auto e = std::make_unique<ClassInfo>();
    e->long_name = get_long_name(label);
    e->short_name = get_short_name(label);
    e->java_name = get_java_name(label);
    e->class_oid = oid;
    e->class_value.encode_oid(TAG_CONT(0), oid);
    return e;
}

TEST(ClassInfoCache, LookupsByLabelJavaNameIdentifierAndInstanceFindOneEntry) {
    const Oid oid("1.3.6.1.4.1.32473.2.2.2.199.3.1");
    const Oid naming("1.3.6.1.4.1.32473.2.2.2.199.7.1");
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ lookup.sub", "thing", oid));
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ lookup.sub", "thingId", naming));
    ASSERT_TRUE(ClassInfo::enter(entry("\"QX TORQ lookup.sub\":thing", oid)));
    // A second entry of the same Java class name is refused: the first stays.
    EXPECT_FALSE(ClassInfo::enter(entry("lookup.sub.Thing", oid)));

    ClassInfo* e = ClassInfo::get_class_info("lookup.sub.Thing");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ClassInfo::get_class_info("\"QX TORQ lookup.sub\":thing"), e);
    EXPECT_EQ(ClassInfo::get_class_info(DataUnit("lookup.sub.Thing")), e);
    EXPECT_EQ(ClassInfo::get_class_info(oid), e);
    EXPECT_EQ(ClassInfo::get_class_info(e->class_value), e);
    Asn1Value plain;
    plain.encode_oid(TAG_OID, oid);
    EXPECT_EQ(ClassInfo::get_class_info(plain), e);
    EXPECT_EQ(ClassInfo::get_class_info(Oid("1.3.6.1.4.1.32473.2.2.2.199.3.9")), nullptr);
    Asn1Value constructed;
    constructed.start_construct(TAG_SEQ);
    EXPECT_EQ(ClassInfo::get_class_info(constructed), nullptr);

    // By the naming attribute of the instance's last relative name.
    auto rdn = [](const Oid& attr, const std::string& value) {
        Asn1Value set, ava, id, v;
        set.start_construct(TAG_SET);
        ava.start_construct(TAG_SEQ);
        id.encode_oid(TAG_OID, attr);
        v.encode_string(TAG_GRAPHSTR, value);
        ava.add_component(id);
        ava.add_component(v);
        set.add_component(ava);
        return set;
    };
    Asn1Value dn;
    dn.start_construct(TAG_CONT(2));
    dn.add_component(rdn(TORQ::agent_naming_attr_oid, "a1"));
    dn.add_component(rdn(naming, "id=1"));
    EXPECT_EQ(ClassInfo::get_class_info_by_oi(dn), e);
    Asn1Value empty;
    empty.start_construct(TAG_CONT(2));
    EXPECT_EQ(ClassInfo::get_class_info_by_oi(empty), nullptr);
    Asn1Value unregistered;
    unregistered.start_construct(TAG_CONT(2));
    unregistered.add_component(rdn(Oid("1.3.6.1.4.1.32473.2.2.2.199.7.9"), "x"));
    EXPECT_EQ(ClassInfo::get_class_info_by_oi(unregistered), nullptr);

    EXPECT_TRUE(ClassInfo::remove_from_hash("\"QX TORQ lookup.sub\":thing"));
    EXPECT_EQ(ClassInfo::get_class_info("lookup.sub.Thing"), nullptr);
}

TEST(ClassInfoCache, CheckForRefreshStopsAtTheFirstUnknownClass) {
    const Oid oid("1.3.6.1.4.1.32473.2.2.2.199.3.2");
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ check", "known", oid));
    ASSERT_TRUE(ClassInfo::enter(entry("\"QX TORQ check\":known", oid)));
    auto list = [](const std::vector<Asn1Value>& items) {
        Asn1Value l;
        l.start_construct(TAG_SET);
        for (const Asn1Value& v : items)
            l.add_component(v);
        return l;
    };
    auto text = [](const std::string& s) {
        Asn1Value v;
        v.encode_string(TAG_GRAPHSTR, s);
        return v;
    };
    Asn1Value by_value;
    by_value.encode_oid(TAG_CONT(0), oid);

    globals.refresh_pending = 0;
    // Java class names as the agents' supportedClasses hold them, and class values.
    EXPECT_TRUE(ClassInfo::check_for_refresh(list({text("check.Known"), by_value})));
    EXPECT_EQ(globals.refresh_pending, 0);
    EXPECT_TRUE(ClassInfo::check_for_refresh(list({})));
    EXPECT_EQ(globals.refresh_pending, 0);
    EXPECT_TRUE(ClassInfo::check_for_refresh(list({text("check.Known"), text("check.Other")})));
    EXPECT_EQ(globals.refresh_pending, 1);
    globals.refresh_pending = 0;
    // A list that cannot be read.
    Asn1Value primitive;
    primitive.encode_int(3);
    {
        ExceptionFrame frame;
        EXPECT_FALSE(ClassInfo::check_for_refresh(primitive));
        EXPECT_TRUE(frame.pending());
        frame.close();
    }
    ClassInfo::remove_from_hash("check.Known");
}

TEST(ClassInfoCache, AReloadWaitsForTheRunningRequestsButNotForTheQueuedOnes) {
    // Without the flag a refresh does nothing.
    globals.refresh_pending = 0;
    EXPECT_TRUE(ClassInfo::refresh());
    EXPECT_EQ(globals.refresh_pending, 0);

    copy_host(globals.mis_host, "host");
    auto* running = new PendingRequest(nullptr, nullptr, 1, 0, 0);
    running->state = PR_STARTED;
    // A get of the root, queued behind the flag.
    Message* get = Message::new_message(GET_REQ);
    get->set_oi(fdn2oi("/2.9.3.2.7.4=\"host\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""));
    (void)new PendingRequest(static_cast<ObjReqMess*>(get), nullptr, 1, 0, 0);
    ASSERT_EQ(PendingRequest::q_pending_reqs->size(), 2u);
    globals.refresh_pending = 1;
    EXPECT_TRUE(ClassInfo::refresh());
    EXPECT_EQ(globals.refresh_pending, 1) << "reloaded while a request ran";
    EXPECT_EQ(PendingRequest::q_pending_reqs->size(), 2u);
    delete running;
    // Only the queued request is left, and it waits for the reload: the reload runs now (it
    // finds no repository here, which leaves the cache as it was), then the get starts and
    // ends.
    EXPECT_TRUE(ClassInfo::refresh());
    EXPECT_EQ(globals.refresh_pending, 0);
    EXPECT_FALSE(ClassInfo::reloading());
    EXPECT_EQ(PendingRequest::q_pending_reqs->size(), 0u);
}

// The repository answers of the emulator on a loopback access point, as the MIS gives them.
class ClassInfoLoad : public MdrServerPair {
protected:
    void SetUp() override {
        MdrServerPair::SetUp();
        globals.ev_sap = &client;
    }
    void TearDown() override {
        globals.ev_sap = nullptr;
        MIS_SAP = nullptr;
    }
};

TEST_F(ClassInfoLoad, TheTestPackageComesInWithItsAttributesActionsAndBindings) {
    ExceptionFrame frame;
    ASSERT_TRUE(ClassInfo::init()) << frame.kind();
    const std::string T = "1.3.6.1.4.1.32473.2.2.2.134";
    ClassInfo* widget = ClassInfo::get_class_info("pkg.Widget");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(ClassInfo::get_class_info("\"QX TORQ pkg\":widget"), widget);
    EXPECT_EQ(widget->long_name, "\"QX TORQ pkg\":widget");
    EXPECT_EQ(widget->short_name, "widget");
    EXPECT_EQ(widget->class_oid, Oid(T + ".3.1"));
    Asn1Value nb;
    nb.encode_oid(TAG_OID, Oid(T + ".6.1"));
    EXPECT_EQ(widget->nb_value, nb);
    EXPECT_EQ(widget->nb_name, "\"QX TORQ pkg\":widget-torqAgent");
    // The class's own attributes in its order, the naming attribute first; none of top's.
    ASSERT_EQ(widget->attr_names.size(), 10u);
    EXPECT_EQ(widget->attr_names[0], "widgetId");
    EXPECT_EQ(widget->attr_names[1], "count");
    EXPECT_EQ(widget->attr_types[1], "JavaInteger");
    EXPECT_EQ(widget->attr_oids[1], Oid(T + ".7.2"));
    EXPECT_EQ(widget->attr_types[4], "JavaLong");
    EXPECT_EQ(widget->attr_types[6], "JavaStringArray");
    for (const Oid& id : widget->attr_oids) {
        EXPECT_NE(id, MPAGlobals::object_class_oid);
        EXPECT_NE(id, MPAGlobals::nb_oid);
        EXPECT_NE(id, MPAGlobals::allo_oid);
        EXPECT_NE(id, MPAGlobals::pkg_oid);
    }
    EXPECT_EQ(widget->action_names, std::vector<std::string>{"add"});
    EXPECT_EQ(widget->action_info_types, std::vector<std::string>{"JavaInteger"});
    EXPECT_EQ(widget->action_reply_types, std::vector<std::string>{"JavaInteger"});
    EXPECT_EQ(widget->action_oids, std::vector<Oid>{Oid(T + ".9.1")});
    ClassInfo* gauge = ClassInfo::get_class_info("pkg.Gauge");
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->attr_types[1], "JavaFloat");
    EXPECT_TRUE(gauge->action_names.empty());
    // The agent class itself is no class inside an agent.
    EXPECT_EQ(ClassInfo::get_class_info(TORQ::agent_oc_oid), nullptr);

    // A second load keeps the entries it has.
    ASSERT_TRUE(ClassInfo::init());
    EXPECT_EQ(ClassInfo::get_class_info("pkg.Widget"), widget);
    frame.close();
}

} // namespace
} // namespace javagw
