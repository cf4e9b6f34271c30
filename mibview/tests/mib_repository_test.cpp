// The MIB tree's records as the browser builds them from the emulator's real metadata
// repository, and the document filters of a proxy agent's supported MIBs. The browser runs
// without its tree widget; the reading and the filters are the same.
// gtest before the X headers, which define None and Bool.
#include <gtest/gtest.h>

#include "mis_login.h"

#include "gui_mis_viewer_app.h"
#include "mib_browser.h"
#include "mib_text.h"

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The name of a proxy agent up to its id, which the suite appends as a quoted string.
const std::string proxy_base =
    "/systemId=name:\"mibhost\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}"
    "/cmipsnmpProxyAgentId=";

// One login and one proxy agent serve the whole suite, while each test gets a browser of its own.
// Records that one test opens, sorts or shows therefore do not carry over to the next.
class MibRepository : public ::testing::Test {
protected:
    // Only records what happened; SetUp does the asserting. If the server did not start, the
    // create command is not run and created_ stays false.
    static void SetUpTestSuite() {
        suite_ = new e2e::SuiteLogin("mibhost", "qx_mibview");
        if (suite_->mis.started()) {
            std::string out;
            created_ = suite_->mis.misctl({"create", proxy_base + "\"dev_c\"",
                                           "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                                           "snmpGetCommunityString=\"c\"",
                                           "supportedMIBs={ name : \"VEZUSNMPv2-MIB\", name : "
                                           "\"VEZUIF-MIB\" }"},
                                          &out) == 0;
        }
    }
    // gtest destroys each test's fixture object before this runs, so the last browser is gone
    // before the login is deleted.
    static void TearDownTestSuite() { delete suite_; }
    // A fatal failure here skips the test's body. The checks follow the order of the steps,
    // server, connection, proxy agent, so the first failure names the earliest cause.
    void SetUp() override {
        ASSERT_TRUE(suite_->mis.started()) << "qx_mgmtsrv did not become ready";
        ASSERT_TRUE(suite_->connected) << Platform::def_platform.get_error_string();
        ASSERT_TRUE(created_);
        browser_ = std::make_unique<MibBrowser>(nullptr, "mibBrowser", nullptr);
        browser_->setMisNames("\"mibhost\"", "\"mibhost\"");
        browser_->getMisInfo();
    }

    // Takes the name a document is shown by, such as "IF-MIB", whereas cls takes the full one,
    // "VEZUIF-MIB". It returns null when there is no such document.
    DocRecord* document(const std::string& name) {
        for (DocRecord* d : browser_->documents()) {
            if (d->name == name) {
                return d;
            }
        }
        return nullptr;
    }
    // The names of the direct children in their sibling order, so a comparison with a list checks
    // the sorting too. With shownOnly, hidden records are left out.
    static Names children(const TreeRecord* r, bool shownOnly = false) {
        Names out;
        for (const TreeRecord* c = r->firstChild; c != nullptr; c = c->nextSibling) {
            if (!shownOnly || !c->hidden) {
                out.push_back(c->getName());
            }
        }
        return out;
    }
    // Keeps the browser's own document order, whatever order a filter listed them in.
    Names shownDocuments() {
        Names out;
        for (DocRecord* d : browser_->documents()) {
            if (!d->hidden) {
                out.push_back(d->name);
            }
        }
        return out;
    }
    // Null when the document is unknown or does not hold the class, so a test asserts the result
    // before it uses the record.
    MibClassRecord* cls(const char* document, const char* name) {
        return browser_->findClassRecord(document, name);
    }

    std::unique_ptr<MibBrowser> browser_;
    static e2e::SuiteLogin* suite_;
    static bool created_;
};
e2e::SuiteLogin* MibRepository::suite_ = nullptr;
bool MibRepository::created_ = false;

TEST_F(MibRepository, ReadsTheVezuDocumentsTheirClassesAndTableFacts) {
    // Every document hidden until a filter shows it; documents always by their names.
    Names docs;
    for (DocRecord* d : browser_->documents()) {
        docs.push_back(d->name);
        EXPECT_TRUE(d->hidden) << d->name;
    }
    EXPECT_EQ(docs, (Names{"IF-MIB", "SNMP-VIEW-BASED-ACM-MIB", "SNMPv2-MIB"}));

    // Classes by their OIDs; a table class whose naming attribute is found is hidden.
    DocRecord* ifMib = document("IF-MIB");
    ASSERT_NE(ifMib, nullptr);
    EXPECT_EQ(children(ifMib), (Names{"interfaces", "ifTable", "ifEntry"}));
    EXPECT_EQ(children(ifMib, true), (Names{"interfaces", "ifEntry"}));

    MibClassRecord* entry = cls("VEZUIF-MIB", "ifEntry");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->multiInstance);
    EXPECT_EQ(entry->indexList, (Names{"ifIndex"}));
    EXPECT_STREQ(entry->getSelectedName(), "ifEntry[ ifIndex]");
    EXPECT_EQ(entry->oidText, "1.3.6.1.2.1.2.2.1");
    EXPECT_EQ(entry->quotedDocumentName, "\"VEZUIF-MIB\"");
    std::string full;
    entry->getFullName(full);
    EXPECT_EQ(full, "\"VEZUIF-MIB\":ifEntry");
    std::string doc;
    // Finds the document from the class name alone and gives its full name, prefix included.
    browser_->findDocName(doc, "ifEntry");
    EXPECT_EQ(doc, "VEZUIF-MIB");

    MibClassRecord* system = cls("VEZUSNMPv2-MIB", "system");
    ASSERT_NE(system, nullptr);
    EXPECT_FALSE(system->multiInstance);
    EXPECT_STREQ(system->getSelectedName(), "system");
    // The class exists, but in another document: a lookup must match both names.
    EXPECT_EQ(cls("VEZUSNMPv2-MIB", "ifEntry"), nullptr);
    EXPECT_EQ(cls("VEZUNOTHERE", "system"), nullptr);

    MibClassRecord* vacm = cls("VEZUSNMP-VIEW-BASED-ACM-MIB", "vacmSecurityToGroupEntry");
    ASSERT_NE(vacm, nullptr);
    EXPECT_EQ(vacm->indexList, (Names{"vacmSecurityModel", "vacmSecurityName"}));
    // The same 11 attributes become child records when the class is opened in a later test.
    EXPECT_EQ(browser_->getNumberOfClassAttributes(entry), 11);

    // On demand every word after INDEX is appended to the names read at construction, once.
    const auto* indexes = browser_->getAttrIndexList("VEZUIF-MIB", "ifEntry");
    ASSERT_NE(indexes, nullptr);
    // The list held one name after construction, and the fetch appended two more, which makes
    // three. The second call below must still give 3, because indexListFetched stops another
    // append.
    EXPECT_EQ(*indexes, (Names{"ifIndex", "ifIndex", "ifIndex"}));
    EXPECT_TRUE(entry->indexListFetched);
    EXPECT_EQ(browser_->getAttrIndexList("VEZUIF-MIB", "ifEntry")->size(), 3u);
    EXPECT_EQ(browser_->getAttrIndexList("VEZUIF-MIB", "noSuchClass"), nullptr);
    // The table class has a naming attribute, ifTableId, yet the count is 0: naming attributes are
    // not counted.
    EXPECT_EQ(browser_->getNumberOfClassAttributes(cls("VEZUIF-MIB", "ifTable")), 0);
}

TEST_F(MibRepository, DerivesTheNamingPathsFromTheProxyAgentDown) {
    // The bindings below the proxy agent name the top classes of each MIB.
    const auto& pairs = browser_->bindings();
    // Each pair holds a class and its document. Only the presence of these two is checked, so
    // further bindings do not fail the test.
    for (const auto& want : std::vector<std::pair<std::string, std::string>>{
             {"system", "VEZUSNMPv2-MIB"}, {"ifTable", "VEZUIF-MIB"}}) {
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), want), pairs.end()) << want.first;
    }
    // Before the first document opens, each class has its own naming attribute only.
    EXPECT_EQ(cls("VEZUIF-MIB", "ifEntry")->namingPath, "ifEntryId");
    // Opening one document derives the paths of all of them, which is why classes of the other two
    // are checked as well. A path runs from the top down: ifEntry lies below ifTable, so
    // "ifEntryId" becomes "ifTableId|ifEntryId".
    browser_->selectDoc(document("IF-MIB"), 0);
    EXPECT_EQ(cls("VEZUSNMPv2-MIB", "system")->namingPath, "sysGroupId");
    EXPECT_EQ(cls("VEZUIF-MIB", "ifTable")->namingPath, "ifTableId");
    EXPECT_EQ(cls("VEZUIF-MIB", "ifEntry")->namingPath, "ifTableId|ifEntryId");
    EXPECT_EQ(cls("VEZUSNMP-VIEW-BASED-ACM-MIB", "vacmSecurityToGroupEntry")->namingPath,
              "vacmSecurityToGroupTableId|vacmSecurityToGroupEntryId");
    // A second opening derives nothing again.
    browser_->selectDoc(document("SNMPv2-MIB"), 0);
    // Putting the parent in front a second time would give "ifTableId|ifTableId|ifEntryId".
    EXPECT_EQ(cls("VEZUIF-MIB", "ifEntry")->namingPath, "ifTableId|ifEntryId");
}

TEST_F(MibRepository, BuildsAClassesAttributesWithTheirIndexesAndEditability) {
    MibClassRecord* entry = cls("VEZUIF-MIB", "ifEntry");
    // Opening the record is what reads its attributes and builds the children examined below.
    entry->setOpen();
    EXPECT_TRUE(entry->open);
    // By OID: ifIndex (.1) first, ifOutQLen (.21) last; the naming attribute not among them.
    const Names attrs = children(entry);
    ASSERT_EQ(attrs.size(), 11u);
    EXPECT_EQ(attrs.front(), "ifIndex");
    EXPECT_EQ(std::count(attrs.begin(), attrs.end(), "ifEntryId"), 0);
    Names editable;
    std::string lastOid;
    for (TreeRecord* r = entry->firstChild; r != nullptr; r = r->nextSibling) {
        auto* a = dynamic_cast<AttrRecord*>(r);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->getClassName(), "AttrRecord");
        // The label is the bare attribute name and fullName adds the quoted document. For an
        // ordinary attribute name equals fullName; the records for outside indexes differ in this.
        EXPECT_EQ(a->fullName, "\"VEZUIF-MIB\":" + a->label);
        EXPECT_EQ(a->name, a->fullName);
        EXPECT_TRUE(a->tableFlag);
        EXPECT_EQ(a->indexFlag, a->label == "ifIndex");
        EXPECT_EQ(a->number2, MIB_ATTR_KIND);
        // rfind with position 0 tests for a prefix. The final dot keeps a sibling such as
        // 1.3.6.1.2.1.2.2.10 from matching.
        EXPECT_EQ(a->oidText.rfind("1.3.6.1.2.1.2.2.1.", 0), 0u) << a->label << " " << a->oidText;
        EXPECT_FALSE(a->syntaxText.empty()) << a->label;
        EXPECT_EQ(a->selectedName, a->label + " [" + a->syntaxText + " ]");
        if (!lastOid.empty()) {
            // The comparison is strict, so besides the order it rules out two attributes with the
            // same OID.
            EXPECT_LT(mibtext::oidCompare(lastOid, a->oidText), 0) << a->oidText;
        }
        lastOid = a->oidText;
        if (a->editable) {
            editable.push_back(a->label);
        }
    }
    EXPECT_EQ(editable, Names{"ifAdminStatus"});

    // By names, attributes read later included.
    browser_->doAlphabetSorting(true);
    EXPECT_EQ(children(entry).front(), "ifAdminStatus");
    MibClassRecord* system = cls("VEZUSNMPv2-MIB", "system");
    system->setOpen();
    const Names sys = children(system);
    EXPECT_TRUE(std::is_sorted(sys.begin(), sys.end())) << sys.size();
    // An empty list counts as sorted, so the check above would pass with no attributes at all
    // without this one.
    EXPECT_FALSE(sys.empty());
    EXPECT_EQ(std::count(sys.begin(), sys.end(), "systemId"), 0);
}

TEST_F(MibRepository, GivesIndexesThatAreNoAttributesOfTheClassTheirOwnRecords) {
    MibClassRecord* vacm = cls("VEZUSNMP-VIEW-BASED-ACM-MIB", "vacmSecurityToGroupEntry");
    vacm->setOpen();
    std::vector<ExtIndexAttribute*> ext;
    for (TreeRecord* r = vacm->firstChild; r != nullptr; r = r->nextSibling) {
        // Ordinary attributes fail the cast and are passed over, which leaves the index records in
        // sibling order.
        if (auto* x = dynamic_cast<ExtIndexAttribute*>(r)) {
            ext.push_back(x);
        }
    }
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(ext.size(), 2u);
    // Equal OIDs (the template's) keep the order of the index list.
    EXPECT_EQ(ext[0]->indexName, "vacmSecurityModel");
    // The position counts from 0 in the class's index list, here vacmSecurityModel and then
    // vacmSecurityName.
    EXPECT_EQ(ext[0]->position, 0);
    EXPECT_EQ(ext[1]->indexName, "vacmSecurityName");
    EXPECT_EQ(ext[1]->position, 1);
    for (ExtIndexAttribute* x : ext) {
        EXPECT_STREQ(x->getClassName(), "ExtIndexAttribute");
        EXPECT_EQ(x->getName(), x->indexName);
        EXPECT_TRUE(x->indexFlag);
        // The template: the naming attribute, whose components the index values are.
        EXPECT_EQ(x->name, "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntryId");
        // With no attribute of its own in the class, the record has an empty fullName, and name
        // holds the template's instead.
        EXPECT_EQ(x->fullName, "");
        EXPECT_FALSE(x->syntaxText.empty()) << x->indexName;
        EXPECT_EQ(x->selectedName, x->indexName + " [" + x->syntaxText + " ]");
    }
    // Both records share one template, so differing syntaxes show that each has the type of its
    // own component rather than the template's.
    EXPECT_NE(ext[0]->syntaxText, ext[1]->syntaxText);
}

TEST_F(MibRepository, ShowsTheDocumentsAProxyAgentSupports) {
    EXPECT_TRUE(browser_->showSupportedMibs("dev_c"));
    // The device was passed without quotes and is kept with them; the failing call further down
    // passes a name already quoted.
    EXPECT_EQ(browser_->deviceText(), "\"dev_c\"");
    // The supported list follows the order given when the agent was created, with the prefix taken
    // off, while the shown documents keep the browser's order. That is why the two lists differ.
    EXPECT_EQ(browser_->supportedList(), (Names{"SNMPv2-MIB", "IF-MIB"}));
    EXPECT_EQ(shownDocuments(), (Names{"IF-MIB", "SNMPv2-MIB"}));

    browser_->showAllDocuments();
    // The third is SNMP-VIEW-BASED-ACM-MIB, which the agent does not support; the next call must
    // hide it again.
    EXPECT_EQ(shownDocuments().size(), 3u);
    // Without a device: the list read last, again.
    EXPECT_TRUE(browser_->showSupportedMibs(nullptr));
    EXPECT_EQ(shownDocuments(), (Names{"IF-MIB", "SNMPv2-MIB"}));

    // A proxy agent nobody created: an error, and every document hidden.
    EXPECT_FALSE(browser_->showSupportedMibs("\"nowhere\""));
    EXPECT_EQ(browser_->lastError(), "Device is not configured with an SNMP agent");
    EXPECT_EQ(shownDocuments(), Names{});
    // After the failure, a call without a device must not fall back to the list read for dev_c.
    EXPECT_FALSE(browser_->showSupportedMibs(nullptr));

    std::string value;
    // Fatal, since value means something only after a successful read. The string was created in
    // quotes and comes back without them.
    ASSERT_TRUE(getAttributeFromProxy("\"mibhost\"", "dev_c", "snmpGetCommunityString", value));
    EXPECT_EQ(value, "c");
    EXPECT_FALSE(getAttributeFromProxy("\"mibhost\"", "nowhere", "snmpGetCommunityString", value));
}

} // namespace
