// The shipped documents load, and the topology document holds what the topology server needs.
#include "meta/meta_repository.h"

#include "vqa/asn1_type.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Must match the name inside the document exactly, as it is also used below to qualify a label.
const char *const X721 = "Rec. X.721 | ISO/IEC 10165-2 : 1992";
// Root of the topology registrations. The tests append 3 for classes, 6 for name bindings, 7 for
// attributes and 9 for actions, then the number: P + ".7.9" is topoNodeId.
const std::string P = "1.3.6.1.4.1.32473.2.2.2.40";

// One repository serves all tests of this suite, including those further down, so tests should
// only read from it; a change would show up in later tests.
class ShippedDocuments : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. No value encoder is set here, yet the default
    // values checked below must come out encoded.
    static void SetUpTestSuite() {
        repo_ = new meta::MetaRepository;
        meta::MetaError error;
        ASSERT_TRUE(repo_->load_directory(meta::MetaRepository::shipped_documents_dir(), error))
            << error.text();
    }
    // References obtained through cls() end here, with the repository that owns the classes.
    static void TearDownTestSuite() {
        delete repo_;
        repo_ = nullptr;
    }
    static const meta::ClassDef &cls(const std::string &label) {
        const meta::ClassDef *c = repo_->find_class(label);
        EXPECT_NE(c, nullptr) << label;
        return *c;
    }
    static meta::MetaRepository *repo_;
};
// The static member needs this definition outside the class; it stays null until SetUpTestSuite
// runs.
meta::MetaRepository *ShippedDocuments::repo_ = nullptr;

TEST_F(ShippedDocuments, LoadsTheDocumentsInOrder) {
    std::vector<std::string> names;
    for (const auto &d : repo_->documents())
        names.push_back(d->name);
    // The whole list is compared, order included, so a document added to the shipped directory
    // must also be entered here at its place in the load order.
    EXPECT_EQ(names, (std::vector<std::string>{X721, "QX MDR", "RU VIR", "QX Topology", "QX GMI",
                                               "AETitles", "QX Log", "QX CMIPAGENT ENTITY",
                                               "vezuManagementProxyMIB", "VEZUSNMPv2-MIB",
                                               "VEZUIF-MIB", "VEZUSNMP-VIEW-BASED-ACM-MIB",
                                               "RPC Agent - agent table", "RPC Proxy - ping",
                                               "QX Java Gateway", "QX TORQ pkg",
                                               "IIMCRFC1213-MIB"}));
}

TEST_F(ShippedDocuments, EverySyntaxIsKnownToTheTypeRegistry) {
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // names that didn't resolve.
    EXPECT_EQ(repo_->unresolved_syntaxes(), std::vector<std::string>{});
    // An attribute's syntax resolves through the attribute table, as open types need.
    Asn1Type t = Asn1Type::lookup_type("attributeValue", "attributeId", Oid(P + ".7.64"));
    // The lookup isn't handed repo_: the attribute's OID has to lead it to the type.
    ASSERT_TRUE(t.valid());
    EXPECT_EQ(t.name(), "QX-TOPOLOGY-ASN1.BusPoints");
}

TEST_F(ShippedDocuments, TopologyClassesHaveTheirAttributeCounts) {
    // Maps a class label to its OID and its total number of attributes, inherited ones included.
    // topoTypeDB's 5 are the four of top and one more.
    const std::map<std::string, std::pair<std::string, std::size_t>> expected = {
        {"topoNode", {P + ".3.1", 31}},    {"topoNodeDB", {P + ".3.2", 8}},
        {"topoType", {P + ".3.3", 18}},    {"topoTypeDB", {P + ".3.4", 5}},
        {"topoView", {P + ".3.5", 9}},     {"topoViewDB", {P + ".3.6", 6}},
        {"topoViewNode", {P + ".3.7", 6}},
    };
    const meta::Document *doc = repo_->find_document("QX Topology");
    ASSERT_NE(doc, nullptr);
    // The loop below visits just the classes in the table, so this count is what catches a class
    // added to the document.
    EXPECT_EQ(doc->classes.size(), 7u);
    for (const auto &[label, want] : expected) {
        const meta::ClassDef &c = cls("\"QX Topology\":" + label);
        EXPECT_EQ(c.oid.dotted(), want.first) << label;
        EXPECT_EQ(c.attributes.size(), want.second) << label;
        // The X.721 attributes of top come first: objectClass, nameBinding, allomorphs, packages.
        ASSERT_GE(c.attributes.size(), 4u);
        // The order is that of the class definition, not of the OIDs: 65, 63, 50, 66.
        EXPECT_EQ(c.attributes[0].attribute->oid.dotted(), "2.9.3.2.7.65");
        EXPECT_EQ(c.attributes[1].attribute->oid.dotted(), "2.9.3.2.7.63");
        EXPECT_EQ(c.attributes[2].attribute->oid.dotted(), "2.9.3.2.7.50");
        EXPECT_EQ(c.attributes[3].attribute->oid.dotted(), "2.9.3.2.7.66");
        EXPECT_TRUE(c.attributes[0].mandatory);
        // Index 2 is allomorphs, which is inherited but conditional, so the mandatory flag has to
        // survive inheritance.
        EXPECT_FALSE(c.attributes[2].mandatory);
    }
}

TEST_F(ShippedDocuments, TopologyNameBindings) {
    // Maps a binding's OID to subordinate, superior and naming attribute. Attribute 7.9 names
    // topoNode, topoView and topoViewNode alike, so it doesn't identify a binding by itself.
    const std::map<std::string, std::tuple<std::string, std::string, std::string>> expected = {
        {P + ".6.1", {"topoNodeDB", "system", P + ".7.5"}},
        {P + ".6.2", {"topoTypeDB", "system", P + ".7.28"}},
        {P + ".6.3", {"topoViewDB", "system", P + ".7.38"}},
        {P + ".6.4", {"topoNode", "topoNodeDB", P + ".7.9"}},
        {P + ".6.5", {"topoType", "topoTypeDB", P + ".7.32"}},
        {P + ".6.6", {"topoView", "topoViewDB", P + ".7.9"}},
        {P + ".6.7", {"topoViewNode", "topoView", P + ".7.9"}},
    };
    for (const auto &[nb, want] : expected) {
        const meta::NameBindingDef *b = repo_->find_name_binding(Oid(nb));
        ASSERT_NE(b, nullptr) << nb;
        // Labels are compared without their document here; the naming attribute is compared by
        // OID.
        EXPECT_EQ(b->subordinate->label, std::get<0>(want));
        EXPECT_EQ(b->superior->label, std::get<1>(want));
        EXPECT_EQ(b->naming_attribute->oid.dotted(), std::get<2>(want));
    }
    auto under_node_db = repo_->bindings_with_superior(cls("topoNodeDB"));
    ASSERT_EQ(under_node_db.size(), 1u);
    EXPECT_EQ(under_node_db[0]->subordinate->label, "topoNode");
    // The system names the three databases, the logs, discriminators, agent tables, the MDR,
    // the kernel, the purge rules and the SNMP proxy agents' internet class.
    auto under_system = repo_->bindings_with_superior(cls(std::string("\"") + X721 + "\":system"));
    // system was looked up with its document name because "VEZUSNMPv2-MIB" defines a class of that
    // label too. The total spans several documents, so a new binding below system in any of them
    // changes it.
    EXPECT_EQ(under_system.size(), 10u);
}

TEST_F(ShippedDocuments, NodeCreateDefaultsAndMandatoryAttributes) {
    const meta::ClassDef &node = cls("topoNode");
    // Takes the last number of an attribute's OID: "14" becomes P + ".7.14".
    auto attr = [&](const std::string &arc) {
        const meta::ClassAttribute *a = node.find_attribute(Oid(P + ".7." + arc));
        EXPECT_NE(a, nullptr) << arc;
        return a;
    };
    for (const char *arc : {"14", "52"}) { // peers and propagation peers: an empty SET
        const meta::ClassAttribute *a = attr(arc);
        EXPECT_TRUE(a->mandatory);
        // An empty SET is still a default: it has a tag and no components. The next loop checks
        // the other case, where default_value.empty() means there is no default at all.
        EXPECT_EQ(a->default_value.tag(), TAG_SET) << arc;
        EXPECT_EQ(a->default_value.num_comps(), 0) << arc;
    }
    for (const char *arc : {"12", "21", "13"}) { // name, type, parents: given by the create
        EXPECT_TRUE(attr(arc)->mandatory) << arc;
        EXPECT_TRUE(attr(arc)->default_value.empty()) << arc;
    }
    EXPECT_FALSE(attr("10")->mandatory); // the layer
    // The sets read as in the small test documents: {0, 5} is what a mandatory GET gives, 1 comes
    // with replace, and 2 and 3 come with add and remove. So 12 can be replaced, 13 also added to,
    // and 9 just read.
    EXPECT_EQ(attr("12")->properties, (std::vector<int>{0, 1, 5}));
    EXPECT_EQ(attr("13")->properties, (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_EQ(attr("9")->properties, (std::vector<int>{0, 5}));

    const meta::ClassAttribute *prop = cls("topoNodeDB").find_attribute(Oid(P + ".7.22"));
    ASSERT_NE(prop, nullptr);
    // Starts as false so that the check for true proves the decoder wrote it.
    bool on = false;
    EXPECT_TRUE(prop->default_value.decode_boolean(on));
    EXPECT_TRUE(on);
}

TEST_F(ShippedDocuments, NodeDatabaseActions) {
    const meta::ClassDef &db = cls("topoNodeDB");
    EXPECT_EQ(db.actions.size(), 10u);
    // The action is found by OID in the whole repository, while the counts around it are those of
    // the class.
    const meta::ActionDef *by_name = repo_->find_action(Oid(P + ".9.1"));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->label, "topoNodeGetByName");
    EXPECT_EQ(db.notifications.size(), 3u);
}

TEST_F(ShippedDocuments, AgentEntryClass) {
    const meta::ClassDef &agent = cls("\"RU VIR\":cmipAgent");
    // top's four, then agentId, the eleven attributes adapters write and the four of the
    // application entity.
    EXPECT_EQ(agent.attributes.size(), 20u);
    // Each label is first resolved within "RU VIR", then looked for in the class by OID, since
    // find_attribute on a class takes an OID.
    for (const char *label :
         {"agentAddressInfo", "agentAddressTag", "managedDNs", "applicationEntityTitle",
          "mpaAddressInfo", "networkSAP", "presentationSelector", "sessionSelector",
          "transportSelector", "agentId", "nameTranslation", "aeQualifier", "aeInvokeId",
          "apInvokeId"}) {
        const meta::AttributeDef *a = repo_->find_attribute(std::string("\"RU VIR\":") + label);
        ASSERT_NE(a, nullptr) << label;
        EXPECT_NE(agent.find_attribute(a->oid), nullptr) << label;
    }
    const meta::AttributeDef *dns = repo_->find_attribute("\"RU VIR\":managedDNs");
    EXPECT_EQ(dns->syntax.text(), "QX-MPA-ASN1.ManagedDNs");
    const meta::ClassAttribute *mpa =
        agent.find_attribute(repo_->find_attribute("mpaAddressInfo")->oid);
    // This default is an encoded NULL, which differs from having no default, where the value would
    // be empty.
    EXPECT_EQ(mpa->default_value.tag(), TAG_NULL);
    // An entity is a cmipAgent: the same attributes, the qualifier under its old number.
    const meta::ClassDef &entity = cls("\"QX CMIPAGENT ENTITY\":cmipAgentEntity");
    // The entity class has the same total as its parent, so it adds no attribute of its own.
    EXPECT_EQ(entity.attributes.size(), 20u);
    EXPECT_EQ(repo_->oid_of("aeQualifier")->dotted(), "1.3.6.1.4.1.32473.2.2.2.11.7.2");
}

TEST_F(ShippedDocuments, LabelsAndOidsBothWays) {
    // label_of writes the qualified form without blanks around the colon; the next line shows that
    // oid_of accepts them.
    EXPECT_EQ(repo_->label_of(Oid(P + ".3.1")), "\"QX Topology\":topoNode");
    EXPECT_EQ(repo_->oid_of("\"QX Topology\" : topoNodeId")->dotted(), P + ".7.9");
    EXPECT_EQ(repo_->oid_of("systemId")->dotted(), "2.9.3.2.7.4");
    // An unknown label gives a result that tests false and holds no OID.
    EXPECT_FALSE(repo_->oid_of("noSuchLabel"));
}

} // namespace

namespace {

// The SNMP MIB documents: every class derives from top (four inherited attributes), then its
// naming attribute, then its columns, registered as their SNMP objects below the class; each
// class is named from the proxy agent down.
TEST_F(ShippedDocuments, SnmpMibClassesAndTheirBindings) {
    // columns leaves out the four attributes of top and the naming attribute. ifTable has 0
    // columns and so 5 attributes, ifEntry has 11 and so 16.
    struct Case {
        const char *cls;
        const char *superior;
        const char *naming;
        std::size_t columns;
    };
    const Case cases[] = {
        {"\"VEZUSNMPv2-MIB\":system", "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent", "sysGroupId",
         7},
        {"\"VEZUIF-MIB\":interfaces", "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
         "interfacesId", 1},
        {"\"VEZUIF-MIB\":ifTable", "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent", "ifTableId", 0},
        {"\"VEZUIF-MIB\":ifEntry", "\"VEZUIF-MIB\":ifTable", "ifEntryId", 11},
        {"\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntry",
         "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupTable", "vacmSecurityToGroupEntryId",
         3},
    };
    for (const auto &c : cases) {
        const meta::ClassDef &k = cls(c.cls);
        // Asserted, not just expected, because the lines below index into the list from position 4
        // on.
        ASSERT_EQ(k.attributes.size(), 5 + c.columns) << c.cls;
        EXPECT_EQ(k.attributes[4].attribute->label, c.naming) << c.cls;
        // Starts at 5, past the naming attribute, so the prefix rule is checked for the columns
        // alone.
        for (std::size_t i = 5; i < k.attributes.size(); ++i) {
            EXPECT_TRUE(k.oid.is_prefix_of(k.attributes[i].attribute->oid))
                << c.cls << " " << k.attributes[i].attribute->label;
        }
        auto bindings = repo_->bindings_with_subordinate(k);
        ASSERT_EQ(bindings.size(), 1u) << c.cls;
        // Compares addresses, so the superior must be the very class object found by the qualified
        // label, not one that merely has the same label.
        EXPECT_EQ(bindings[0]->superior, &cls(c.superior)) << c.cls;
        EXPECT_EQ(bindings[0]->naming_attribute->label, c.naming) << c.cls;
    }
    // Proxy agents live below the internet class object, and are created by managers.
    auto proxies = repo_->bindings_with_subordinate(cls("cmipsnmpProxyAgent"));
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0]->superior->label, "internetClass");
    // The create flag comes from the name binding, not from the class.
    EXPECT_TRUE(proxies[0]->create);
}

} // namespace

// Stands outside the unnamed namespaces but can still use the fixture, as their names are visible
// throughout the same source file.
TEST_F(ShippedDocuments, JavaAgentClassesLieBelowTheAgentClass) {
    const std::string A = "1.3.6.1.4.1.32473.2.2.2.133";
    const std::string T = "1.3.6.1.4.1.32473.2.2.2.134";
    EXPECT_EQ(cls("\"QX Java Gateway\":torqAgent").oid.dotted(), A + ".3.1");
    const meta::ClassDef &widget = cls("\"QX TORQ pkg\":widget");
    EXPECT_EQ(widget.oid.dotted(), T + ".3.1");
    // The naming attribute comes first after those of top, then the class's own in order.
    ASSERT_EQ(widget.attributes.size(), 4u + 10u);
    EXPECT_EQ(widget.attributes[4].attribute->oid.dotted(), T + ".7.1");
    EXPECT_EQ(widget.attributes[5].attribute->oid.dotted(), T + ".7.2");
    const meta::NameBindingDef *nb = repo_->find_name_binding(Oid(T + ".6.1"));
    ASSERT_NE(nb, nullptr);
    // The binding is registered under T while its superior is torqAgent under A, so it links
    // classes of two documents.
    EXPECT_EQ(nb->superior->oid.dotted(), A + ".3.1");
    EXPECT_EQ(cls("\"QX TORQ pkg\":gauge").attributes.size(), 4u + 8u);
}
