// Image, Album, Morf and Syntax against the real MIS emulator process (started through the
// end-to-end harness): boot of existing and missing objects, the agent-table
// entry written the way the adapters write it, store, destroy, the metadata repository's
// actions, derivations with scope and filter, tracking, Waiters.
#include "mis_login.h"
#include "vqa/album.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include "evloop/evloop.h"
#include "qxutil/tokenizer.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace session {

// The system name the emulator runs under.
constexpr const char* system_name = "e2ehost";

// Connects the process-wide default platform, which is the one Images and Albums here use. The
// reason for a failure is copied out at once, so that SetUp can still report it later.
bool login(const e2e::Emulator& mis, const char* application, std::string& error) {
    if (!e2e::connect_platform(mis.port(), application)) {
        error = Platform::def_platform.get_error_string();
        return false;
    }
    return true;
}

// Runs the event loop until the condition holds or the time is up. Events such as tracking news
// reach their callbacks only while the loop is dispatched, so a test has to wait this way and not
// by sleeping.
bool pump_until(const std::function<bool()>& done, double seconds = 10.0) {
    bool expired = false;
    // The timer's callback sets the local flag through a pointer. It also wakes the dispatch call,
    // which might otherwise wait for an event that does not come.
    TimerHandle t = post_timer(
        static_cast<long>(seconds * 1000), 0, [](void* c, void*) { *static_cast<bool*>(c) = true; },
        &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    // A timer that has not fired must be removed, because its callback would write to a local
    // variable that is gone after the return.
    if (!expired)
        purge_timer(t);
    // The condition is asked once more, so one that became true in the same dispatch as the
    // timeout still counts as success.
    return done();
}

} // namespace session

// One emulator process and one login serve all tests of a suite, since starting them for each test
// would be slow. Objects that a test creates therefore stay visible to the tests after it, which
// is why the tests use entry names of their own and mostly destroy what they create.
class MisObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new e2e::TempDir();
        mis_ = new e2e::Emulator(*dir_, session::system_name);
        // A failed start or login is only recorded here. SetUp turns it into a failure of each
        // test, with the start checked first because the login is not tried without it.
        if (mis_->started())
            connected_ = session::login(*mis_, "qx_e2e", login_error_);
    }
    // Taken down in the reverse order of the setup: the connection first, then the process it
    // leads to, then the directory that the process was given.
    static void TearDownTestSuite() {
        Platform::def_platform.disconnect();
        delete mis_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(mis_->started()) << "qx_mgmtsrv did not become ready";
        ASSERT_TRUE(connected_) << login_error_;
    }

    static e2e::TempDir* dir_;
    static e2e::Emulator* mis_;
    static bool connected_;
    static std::string login_error_;
};
e2e::TempDir* MisObjects::dir_ = nullptr;
e2e::Emulator* MisObjects::mis_ = nullptr;
bool MisObjects::connected_ = false;
std::string MisObjects::login_error_;

// Builds the fully qualified name with the id alternative spelled out. The MIS gives the same name
// back in a shorter form: for "qx_netmapd" it is agentTableType="CMIP"/agentId="qx_netmapd", and
// the tests that compare names expect that one.
std::string entry_name(const std::string& id) {
    return "\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= id:\"" + id + "\"";
}

// The pieces of a text as the tools' tokenizer cuts it with one separator set.
std::vector<std::string> cut(const std::string& text, const std::string& separators) {
    // An empty piece ends the loop, since next gives one when the text is used up.
    Tokenizer t(text);
    std::vector<std::string> out;
    for (std::string p = t.next(separators); !p.empty(); p = t.next(separators))
        out.push_back(p);
    return out;
}

// The quotes belong to the text: the document name has spaces and a colon of its own, and callers
// append ":label" after the closing quote.
const char* const x721 = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\"";

// Writes an agent-table entry the way the adapters do: eleven set_str calls, then create.
bool write_entry(Image& entry, const std::string& host, const std::string& port,
                 const std::string& mis_host) {
    // Builds a set of three names, one for each database. The first pass opens the brace and the
    // later ones put a comma, so the managedDNs value reads back with exactly three elements.
    std::string dns;
    for (const char* db : {"topoNodeDBId", "topoTypeDBId", "topoViewDBId"})
        dns += std::string(dns.empty() ? "{ " : ",") + "{ {{" + x721 + ":systemId,\"" + mis_host +
               "\"}} , {{\"QX Topology\":" + db + ", NULL}}  }";
    dns += "}";
    // The port is a text, and the attributes treat it differently. With "05100" the networkSAP
    // string keeps its zero as "H:05100", while mpaAddressInfo holds a number and reads back as
    // 5100.
    std::vector<std::pair<std::string, std::string>> attrs = {
        {"\"RU VIR\":agentAddressInfo", "{,,," + host + ":" + port + "}"},
        {"\"RU VIR\":agentAddressTag", "8"},
        {"\"RU VIR\":managedDNs", dns},
        {"\"RU VIR\":applicationEntityTitle", "objectIdentifier : { 1 1 1 1 } "},
        {"\"RU VIR\":mpaAddressInfo", "mpaAddress:{ \"" + host + "\", " + port + " }"},
        {"\"RU VIR\":networkSAP", host + ":" + port},
        {"\"RU VIR\":presentationSelector", ""},
        {"\"RU VIR\":sessionSelector", ""},
        {"\"RU VIR\":transportSelector", ""},
        {std::string(x721) + ":administrativeState", "unlocked"},
        {std::string(x721) + ":operationalState", "enabled"},
    };
    // Each call only stages a value in the Image. The first one refused ends the write before
    // create, so no half-filled entry is made, and the Image keeps the error text for the caller.
    for (const auto& [attr, value] : attrs)
        if (!entry.set_str(DataUnit(attr), DataUnit(value), REPLACE, 0))
            return false;
    return entry.create(nullptr);
}

TEST_F(MisObjects, BootsAnExistingAndAMissingObject) {
    Image mdr(DataUnit("metaName=\"MDR\""), DataUnit(), Platform::def_platform);
    // Before a boot the Image cannot say that the object exists, even though it does, and it has
    // an error text that says so.
    EXPECT_FALSE(mdr.exists()) << "not booted yet";
    EXPECT_NE(std::string(mdr.get_error_string()), "");
    ASSERT_EQ(mdr.boot(), 1) << mdr.get_error_string();
    EXPECT_TRUE(mdr.exists());
    EXPECT_EQ(mdr.get_str("metaName").str(), "MDR");
    EXPECT_EQ(mdr.get_objname().str(), "metaName=\"MDR\"");

    // The full form names the same object.
    Image full(DataUnit(std::string("/systemId=name:\"") + session::system_name +
                        "\"/metaName=\"MDR\""));
    ASSERT_EQ(full.boot(), 1) << full.get_error_string();
    EXPECT_TRUE(full.exists());

    Image missing(DataUnit(entry_name("qx_nobody")), DataUnit("\"RU VIR\":cmipAgent"));
    // The return value of boot tells whether the question was answered, and exists tells what the
    // answer was. A missing object is a regular answer: boot gives 1, exists gives false and the
    // error type stays 0.
    ASSERT_EQ(missing.boot(), 1) << missing.get_error_string();
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.get_error_type(), 0);
    EXPECT_TRUE(missing.get_str("networkSAP").empty());
    EXPECT_FALSE(missing.get_raw("networkSAP").has_value());
}

TEST_F(MisObjects, WritesAnAgentIdOfEachKindTheWayTheToolCutsIt) {
    // The tool takes the text from its first '{' after "objectIdentifier", else the text.
    Image aet(DataUnit("\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= "
                       "aet:objectIdentifier:{1 2 3 4}"),
              DataUnit("\"RU VIR\":cmipAgent"));
    ASSERT_EQ(aet.boot(), 1) << aet.get_error_string();
    ASSERT_TRUE(aet.create(nullptr)) << aet.get_error_string();
    // The outermost alternative, aet, does not appear in the text, but the nested objectIdentifier
    // does, so the text has to start with it. The tool finds the digits by looking for the brace
    // after that word.
    std::string text = aet.get_str("agentId", 18).str();
    EXPECT_EQ(text.rfind("objectIdentifier", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.find('{')), "{ 1 2 3 4 }");
    // The emulator is shared, so the entry is removed for the tests that follow.
    ASSERT_TRUE(aet.destroy());
}

TEST_F(MisObjects, RefusesNamesAndValuesThatDoNotRead) {
    Image bad(DataUnit("noSuchLabel=\"x\""));
    // A name that cannot be read gives 0, unlike the name of a missing object, which gives 1. The
    // error text names the label that was not understood.
    EXPECT_EQ(bad.boot(), 0);
    EXPECT_NE(std::string(bad.get_error_string()).find("noSuchLabel"), std::string::npos);

    Image entry(DataUnit(entry_name("qx_values")), DataUnit("\"RU VIR\":cmipAgent"));
    // Values are checked against the attribute's syntax when they are set. This Image has neither
    // been booted nor created, and the bad value is still refused here.
    EXPECT_FALSE(entry.set_str("agentAddressTag", "eight", REPLACE, 0));
    EXPECT_NE(std::string(entry.get_error_string()).find("eight"), std::string::npos);
    EXPECT_FALSE(entry.set_str("noSuchAttribute", "1", REPLACE, 0));
    // The value 8 is fine, as write_entry shows, so the refusal comes from the unknown operation
    // name.
    EXPECT_FALSE(entry.set_str("agentAddressTag", "8", DataUnit("MERGE"), 0));

    Image unknown_class(DataUnit(entry_name("qx_cls")), DataUnit("\"RU VIR\":noSuchClass"));
    // The constructor takes any class text. An unknown class only shows when create needs it.
    EXPECT_FALSE(unknown_class.create(nullptr));
    EXPECT_NE(std::string(unknown_class.get_error_string()).find("noSuchClass"), std::string::npos);
}

TEST_F(MisObjects, WritesReadsStoresAndDestroysAnAgentEntry) {
    Image entry(DataUnit(entry_name("qx_netmapd")), DataUnit("\"RU VIR\":cmipAgent"),
                Platform::def_platform);
    ASSERT_EQ(entry.boot(), 1) << entry.get_error_string();
    ASSERT_FALSE(entry.exists());
    ASSERT_TRUE(write_entry(entry, "H", "05100", "M")) << entry.get_error_string();
    // A successful create marks the Image as existing without another boot.
    EXPECT_TRUE(entry.exists());

    // A second Image, given no class, gets everything from the MIS. What it shows was really
    // stored and is not a leftover of the first one's staged values.
    Image again(DataUnit(entry_name("qx_netmapd")));
    ASSERT_EQ(again.boot(), 1) << again.get_error_string();
    ASSERT_TRUE(again.exists());
    EXPECT_EQ(again.get_class().str(), "\"RU VIR\":cmipAgent");
    EXPECT_EQ(again.get_objname().str(), "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\"");
    // The texts the tools cut: strings bare, the outermost CHOICE alternative left out.
    EXPECT_EQ(again.get_str("networkSAP").str(), "H:05100");
    // With 18 as the second argument the string keeps its quotes; without it the text comes bare.
    EXPECT_EQ(again.get_str("networkSAP", 18).str(), "\"H:05100\"");
    EXPECT_EQ(again.get_str("mpaAddressInfo").str(), "{ host \"H\", port 5100 }");
    EXPECT_EQ(again.get_str("applicationEntityTitle").str(), "{ 1 1 1 1 }");
    // The entry was written as "{,,,H:05100}". The three fields left empty do not show, and the
    // fourth comes back under its member name.
    EXPECT_EQ(again.get_str("agentAddressInfo").str(), "{ networkAddress \"H:05100\" }");
    EXPECT_EQ(again.get_str("administrativeState").str(), "unlocked");
    EXPECT_EQ(again.get_long("agentAddressTag"), 8);
    EXPECT_EQ(again.get_str("presentationSelector").str(), "");
    // An attribute that is present but empty still has a value. This tells it apart from an
    // attribute of a missing object, which has the same empty text but no value.
    EXPECT_TRUE(again.get_raw("presentationSelector").has_value());
    std::string dns = again.get_str("managedDNs").str();
    EXPECT_NE(dns.find("name : \"M\""), std::string::npos) << dns;
    EXPECT_EQ(again.get_raw("managedDNs").split_array().num(), 3);
    bool saw_mpa = false;
    // Attribute names are listed with their document, although the lookups above also accept the
    // bare label.
    for (int i = 0; i < again.num_attributes(); ++i)
        saw_mpa = saw_mpa || again.attribute_name(i).str() == "\"RU VIR\":mpaAddressInfo";
    EXPECT_TRUE(saw_mpa);

    // A second create of the same name is refused with the MIS's reason.
    Image twin(DataUnit(entry_name("qx_netmapd")), DataUnit("\"RU VIR\":cmipAgent"));
    // The twin was never booted, so it does not know of the entry, and the refusal comes from the
    // MIS.
    EXPECT_FALSE(twin.create(nullptr));
    EXPECT_NE(std::string(twin.get_error_string()).find("Duplicate"), std::string::npos);

    // Staged modifications reach the MIS with store.
    ASSERT_TRUE(again.set_str("mpaAddressInfo", "default:NULL", REPLACE, 0));
    // An empty operation name works as a replacement: the new address takes the place of the old
    // one.
    ASSERT_TRUE(again.set_str("networkSAP", "H:6000", DataUnit(), 0));
    EXPECT_EQ(again.num_staged(), 2);
    ASSERT_TRUE(again.store()) << again.get_error_string();
    // A successful store empties the staging area, so a further store would not send the same
    // changes again.
    EXPECT_EQ(again.num_staged(), 0);
    Image third(DataUnit(entry_name("qx_netmapd")));
    ASSERT_EQ(third.boot(), 1);
    EXPECT_EQ(third.get_str("mpaAddressInfo").str(), "NULL");
    EXPECT_EQ(third.get_str("networkSAP").str(), "H:6000");

    // A refused modification fails the store and says why.
    ASSERT_TRUE(third.set_str("agentId", "id:\"other\"", REPLACE, 0));
    EXPECT_FALSE(third.store());
    EXPECT_NE(std::string(third.get_error_string()).find("Set list error"), std::string::npos);

    ASSERT_TRUE(entry.destroy()) << entry.get_error_string();
    // third still holds what its last boot saw, so it has to boot again to notice that entry was
    // destroyed.
    ASSERT_EQ(third.boot(), 1);
    EXPECT_FALSE(third.exists());
    // Destroying the same object twice fails with the MIS's reason and is not taken as success.
    EXPECT_FALSE(entry.destroy());
    EXPECT_NE(std::string(entry.get_error_string()).find("No such object instance"),
              std::string::npos);
}

TEST_F(MisObjects, CallsTheFdnTablesActionsByTheirLabels) {
    Image table(DataUnit("subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\""));
    ASSERT_EQ(table.boot(), 1) << table.get_error_string();
    EXPECT_NE(table.get_class().str().find("qxFdnTable"), std::string::npos)
        << table.get_class().str();
    // A registered name comes back from the list; the information reads through its syntax
    // (the register action has no reply syntax, so its call gives nothing back).
    table.call("qxRegisterFdn", "{ fdn localDistinguishedName : { {{subsystemId, \"QX-MIS\"}} }, "
                                "registrant entry : { kind application, number 7, label '41'H } }");
    // The action takes no information, which is written as the text NULL. Finding the registered
    // name in the reply shows that the call above took effect, though it gave nothing back itself.
    DataUnit listed = table.call("qxListFdns", "NULL");
    EXPECT_NE(listed.str().find("QX-MIS"), std::string::npos)
        << listed.str() << table.get_error_string();
    Syntax reply = table.get_result_syntax("\"QX GMI\":qxListFdns");
    ASSERT_TRUE(reply.valid()) << table.get_error_string();
    EXPECT_EQ(reply.get(0).str(), "QX-GMI-ASN1.FdnList");
}

TEST_F(MisObjects, CallsTheRepositorysActionsWithTheTextsTheToolsCut) {
    Image mdr(DataUnit("metaName=\"MDR\""));
    ASSERT_EQ(mdr.boot(), 1) << mdr.get_error_string();

    // Documents: each element cut at quotes gives the name as its second piece, after
    // the word "document".
    Syntax all = mdr.get_result_syntax("getAllDocuments");
    ASSERT_TRUE(all.valid()) << mdr.get_error_string();
    EXPECT_EQ(all.get(0).str(), "QX-MDR-ASN1.AllDocuments");
    DataUnit docs = mdr.call("getAllDocuments", "getAllDocuments");
    ASSERT_FALSE(docs.empty()) << mdr.get_error_string();
    // The reply is plain text. Only together with the action's result syntax can it be split into
    // elements, which is why the syntax is fetched first.
    MorfArray elements = Morf(all, docs).split_array();
    ASSERT_GE(elements.num(), 3);
    std::vector<std::string> names;
    for (const auto& e : elements) {
        std::string text = e.get_str(0).str();
        auto pieces = cut(text, "\"");
        ASSERT_GE(pieces.size(), 2u) << text;
        EXPECT_NE(pieces[0].find("document"), std::string::npos) << text;
        names.push_back(pieces[1]);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "RU VIR"), names.end());

    // Classes of a document: part 0 the class name, the last part its dotted OID.
    DataUnit classes = mdr.call("getDocument", "\"RU VIR\"");
    MorfArray cls = Morf(mdr.get_result_syntax("getDocument"), classes).split_array();
    // The single class of this document is described by the second element, so the count must be
    // checked before cls[1] is used.
    ASSERT_EQ(cls.num(), 2);
    ASSERT_TRUE(cls[1].is_list());
    MorfArray parts = cls[1].split_array();
    ASSERT_EQ(parts.num(), 2);
    EXPECT_EQ(parts[0].get_str(0).str(), "cmipAgent");
    EXPECT_EQ(parts[1].get_str(0).str(), "1.3.6.1.4.1.32473.2.2.2.3.3.1");
    EXPECT_EQ(parts[0].get_member_name().str(), "class");

    // Behaviour text bare through get(6) and get_str(0).
    Morf behaviour(mdr.get_result_syntax("getBehaviour"),
                   mdr.call("getBehaviour", "\"RU VIR\":cmipAgent"));
    ASSERT_TRUE(behaviour.has_value());
    // Two ways of asking for the text must agree, and neither may leave the surrounding quotes in
    // it.
    EXPECT_EQ(behaviour.get(6).str(), behaviour.get_str(0).str());
    EXPECT_NE(behaviour.get(6).str().find("mpaAddressInfo"), std::string::npos);
    EXPECT_EQ(behaviour.get(6).str().find('"'), std::string::npos);

    // Class information: the element named "attributes" is a list of entries.
    Morf info(mdr.get_result_syntax("getObjectClass"),
              mdr.call("getObjectClass", "\"RU VIR\":cmipAgent"));
    bool found = false;
    // The element is looked up by its member name and not by its position. The flag makes the test
    // fail if no such element turns up, since the checks inside the loop would then not run at
    // all.
    for (const auto& e : info.split_array()) {
        if (e.get_member_name().str() != "attributes" || !e.is_list())
            continue;
        found = true;
        MorfArray entries = e.split_array();
        ASSERT_GT(entries.num(), 5);
        MorfArray first = entries[0].split_array();
        ASSERT_GE(first.num(), 4);
        // The fourth part of an entry tells which operations the attribute allows.
        EXPECT_NE(first[3].get_str(0).str().find("get"), std::string::npos);
    }
    EXPECT_TRUE(found);

    // call_raw with a value built from the parameter syntax.
    Syntax param = mdr.get_param_syntax("getSupNB");
    // The braced form with spaces is read through the action's parameter syntax. The reply's third
    // part gives an identifier in dotted form instead, without braces.
    Morf arg(param, DataUnit("{1 3 6 1 4 1 32473 2 2 2 3 3 1}"));
    ASSERT_TRUE(arg.has_value()) << arg.get_error_string();
    Morf sup = mdr.call_raw("getSupNB", arg);
    ASSERT_TRUE(sup.has_value()) << mdr.get_error_string();
    MorfArray bindings = sup.split_array();
    ASSERT_GE(bindings.num(), 1);
    MorfArray bparts = bindings[0].split_array();
    ASSERT_GE(bparts.num(), 3);
    EXPECT_EQ(bparts[2].get_str(0).str(), "1.3.6.1.4.1.32473.2.2.2.3.7.2"); // agentId

    // A refused action leaves an empty reply and the MIS's reason.
    EXPECT_TRUE(mdr.call("getObjectClass", "\"RU VIR\":noSuchClass").empty());
    // An empty reply alone would not prove a refusal, as an action without reply syntax also gives
    // one. The error type tells the two apart.
    EXPECT_NE(mdr.get_error_type(), 0);
    EXPECT_TRUE(mdr.call("noSuchAction", "x").empty());
    EXPECT_NE(std::string(mdr.get_error_string()).find("noSuchAction"), std::string::npos);
}

// Adds three agent entries to the shared emulator for the album tests. The inherited suite setup
// runs again for this suite, so it starts with an emulator of its own.
class AlbumTest : public MisObjects {
protected:
    void SetUp() override {
        MisObjects::SetUp();
        for (const char* id : {"alpha", "beta", "gamma"}) {
            Image e(DataUnit(entry_name(std::string("qx_album_") + id)),
                    DataUnit("\"RU VIR\":cmipAgent"));
            ASSERT_EQ(e.boot(), 1);
            // The emulator outlives the single test, so from the second test on the entries are
            // already there, and creating them again would be refused as duplicates.
            if (!e.exists()) {
                // The id also serves as the host, which gives each entry an address of its own,
                // such as "beta:7000". The filter test picks its one entry by that value.
                ASSERT_TRUE(write_entry(e, id, "7000", "M")) << e.get_error_string();
            }
        }
    }
    // Counts only the fixture's own entries, since an album may also hold others. find yields npos
    // for a name without the prefix, so each match adds one.
    static int count_prefixed(Album& album) {
        int n = 0;
        for (AlbumImage* i = album.first_image(); i; i = i->next_image())
            n += i->get_objname().str().find("qx_album_") != std::string::npos;
        return n;
    }
};

TEST_F(AlbumTest, DerivesByScopeAndFilter) {
    Album album(DataUnit("entries"), Platform::def_platform);
    EXPECT_EQ(album.get_prop("NAME").str(), "entries");
    ASSERT_TRUE(album.set_derivation("agentTableType=\"CMIP\"/*"));
    ASSERT_TRUE(album.derive()) << album.get_error_string();
    EXPECT_EQ(count_prefixed(album), 3);
    ASSERT_TRUE(album.first_image());
    EXPECT_TRUE(album.first_image()->exists());
    EXPECT_FALSE(album.first_image()->get_str("networkSAP").empty());

    // One level below the kernel's agent table is the same set; two levels is nothing.
    ASSERT_TRUE(album.set_derivation("agentTableType=\"CMIP\"/LV(1)"));
    ASSERT_TRUE(album.derive());
    EXPECT_EQ(count_prefixed(album), 3);

    // Three spellings of the same question: the long form with its member names, the short form,
    // and an and of two items with a bare attribute label. Each must select the beta entry alone.
    for (const char* filter :
         {"item : equality : { attributeId globalForm : \"RU VIR\":networkSAP, "
          "attributeValue \"beta:7000\" }",
          "item:equality:{\"RU VIR\":networkSAP, \"beta:7000\"}",
          "and:{item:equality:{objectClass,\"RU VIR\":cmipAgent}, "
          "item:equality:{networkSAP,\"beta:7000\"}}"}) {
        ASSERT_TRUE(album.set_derivation(
            DataUnit(std::string("agentTableType=\"CMIP\"/*/CMISFilter( ") + filter + " )")))
            << filter << ": " << album.get_error_string();
        // A new derive replaces the earlier contents and does not add to them, so the count is 1
        // although the album held all three entries before.
        ASSERT_TRUE(album.derive()) << album.get_error_string();
        ASSERT_EQ(album.num_images(), 1) << filter;
        EXPECT_EQ(album.first_image()->get_str("networkSAP").str(), "beta:7000");
        EXPECT_EQ(album.first_image()->next_image(), nullptr);
    }
    Image same(DataUnit(entry_name("qx_album_beta")));
    ASSERT_EQ(same.boot(), 1);
    // The album holds its own image of the entry, yet a separate Image of the same name finds the
    // album. Membership follows the object and not the single Image.
    EXPECT_EQ(same.first_album(), &album);

    // Derivations that cannot be read are refused when they are set. One that reads well but
    // starts at an object that does not exist is accepted, and only derive fails, because only
    // then is the MIS asked.
    EXPECT_FALSE(album.set_derivation("agentTableType=\"CMIP\"/*/CMISFilter( nonsense )"));
    EXPECT_FALSE(album.set_derivation("agentTableType=\"CMIP\"/LV(x)"));
    ASSERT_TRUE(album.set_derivation("agentTableType=\"NONE\"/*"));
    EXPECT_FALSE(album.derive());
    EXPECT_NE(std::string(album.get_error_string()).find("No such object instance"),
              std::string::npos);
}

TEST_F(AlbumTest, DerivesFromTheRoot) {
    // "/*" is the first level below the root: the local system alone.
    Album album(DataUnit("systems"));
    ASSERT_TRUE(album.set_derivation("/*"));
    ASSERT_TRUE(album.derive()) << album.get_error_string();
    // Only the level below the root is taken, not the objects beneath the system.
    ASSERT_EQ(album.num_images(), 1);
    EXPECT_NE(album.first_image()->get_str("systemTitle").str(), "");

    // Three levels reach the agent entries below the system's agent tables.
    ASSERT_TRUE(album.set_derivation("/LV(3)"));
    ASSERT_TRUE(album.derive()) << album.get_error_string();
    EXPECT_EQ(count_prefixed(album), 3);
}

TEST_F(AlbumTest, TracksCreationsAndDeletionsAfterTheDerive) {
    Album album(DataUnit("tracked"));
    // With these two properties the album goes on following the MIS after the derive and adds
    // images for new objects by itself.
    album.set_prop("TRACKMODE", "TRACK");
    album.set_prop("AUTOIMAGE", "YES");
    int created = 0, destroyed = 0;
    std::string destroyed_name;
    // The callbacks are captureless lambdas that get one untyped pointer, so all results they
    // write are reached through this struct. It must live as long as the album can call them.
    struct Counts {
        int* created;
        int* destroyed;
        std::string* name;
    } counts{&created, &destroyed, &destroyed_name};
    album.when(
        Album::OBJECT_CREATED, [](void* c, void*) { ++*static_cast<Counts*>(c)->created; },
        &counts);
    album.when(
        Album::OBJECT_DESTROYED,
        [](void* c, void* calldata) {
            auto* k = static_cast<Counts*>(c);
            ++*k->destroyed;
            // The event may carry no image, so the pointer is tested before its name is read.
            if (Image* img = CurrentEvent(calldata).get_image(0))
                *k->name = img->get_objname().str();
        },
        &counts);
    ASSERT_TRUE(album.set_derivation("agentTableType=\"CMIP\"/*"));
    ASSERT_TRUE(album.derive());
    // The album may hold entries left by other tests, so the checks below compare against this
    // count and not against a fixed number.
    int before = album.num_images();

    Image fresh(DataUnit(entry_name("qx_tracked")), DataUnit("\"RU VIR\":cmipAgent"));
    ASSERT_TRUE(write_entry(fresh, "t", "7100", "M")) << fresh.get_error_string();
    ASSERT_TRUE(session::pump_until([&] { return album.num_images() == before + 1; }));
    // The callback was in place before the derive, so a count of exactly 1 also shows that images
    // found by the derive are not reported as created.
    EXPECT_EQ(created, 1);

    ASSERT_TRUE(fresh.destroy());
    ASSERT_TRUE(session::pump_until([&] { return album.num_images() == before; }));
    EXPECT_EQ(destroyed, 1);
    // The name must still be readable from the image while the callback for its destruction runs.
    EXPECT_EQ(destroyed_name, "agentTableType=\"CMIP\"/agentId=\"qx_tracked\"");
}

TEST_F(MisObjects, StartsABootThatCompletesOrIsCancelled) {
    Image mdr(DataUnit("metaName=\"MDR\""));
    struct Seen {
        int calls = 0;
        Image* image = nullptr;
    } seen;
    // start_boot returns before the answer is there. The answer is handled inside the event loop,
    // which then runs the callback, so both mdr and seen have to live until then.
    Waiter w = mdr.start_boot(Callback(
        [](void* c, void* calldata) {
            auto* s = static_cast<Seen*>(c);
            ++s->calls;
            s->image = CurrentEvent(calldata).get_image(0);
        },
        &seen));
    EXPECT_TRUE(w.pending());
    ASSERT_TRUE(session::pump_until([&] { return seen.calls == 1; }));
    EXPECT_FALSE(w.pending());
    // The event carries the very Image that was booted and not a copy of it.
    EXPECT_EQ(seen.image, &mdr);
    EXPECT_TRUE(mdr.exists());

    Image other(DataUnit("metaName=\"MDR\""));
    int calls = 0;
    Waiter cancelled =
        other.start_boot(Callback([](void* c, void*) { ++*static_cast<int*>(c); }, &calls));
    ASSERT_TRUE(cancelled.pending());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.pending());
    // The MIS answers in order: once a later request is answered, the cancelled one was too.
    Image later(DataUnit("metaName=\"MDR\""));
    ASSERT_EQ(later.boot(), 1);
    EXPECT_EQ(calls, 0);
    // The late answer not only runs no callback, it also leaves the Image as it was: not booted.
    EXPECT_FALSE(other.booted());

    // An album's derivation started and cancelled runs nothing either.
    Album album(DataUnit("async"));
    ASSERT_TRUE(album.set_derivation("agentTableType=\"CMIP\"/*"));
    int derived = 0;
    Waiter d =
        album.start_derive(Callback([](void* c, void*) { ++*static_cast<int*>(c); }, &derived));
    ASSERT_TRUE(d.pending());
    ASSERT_TRUE(session::pump_until([&] { return derived == 1; }));
    // The album keeps the error of its last derivation under this key, and after a successful one
    // the text is empty.
    EXPECT_EQ(album.get_userdata("QX_ALBUM_PREVIOUS_ERROR").str(), "");
    Waiter d2 =
        album.start_derive(Callback([](void* c, void*) { ++*static_cast<int*>(c); }, &derived));
    d2.cancel();
    ASSERT_EQ(later.boot(), 1);
    // The 1 comes from the first derivation, which was allowed to finish. The cancelled one added
    // nothing.
    EXPECT_EQ(derived, 1);
}

TEST_F(MisObjects, GivesUpAfterItsTimeOutAndDropsTheLateReply) {
    Image mdr(DataUnit("metaName=\"MDR\""));
    // A stopped process keeps its connection open but answers nothing, so boot runs into its limit
    // of 0.3 seconds and not into a broken connection.
    ASSERT_EQ(::kill(mis_->process().pid(), SIGSTOP), 0);
    EXPECT_EQ(mdr.boot(0.3), 0);
    EXPECT_EQ(mdr.get_error_type(), PLATFORM_ERR_TIMEOUT);
    EXPECT_NE(std::string(mdr.get_error_string()).find("in time"), std::string::npos);
    // Once resumed, the emulator can still answer the request that was given up. It must be
    // resumed before the next boot, which would otherwise time out as well.
    ASSERT_EQ(::kill(mis_->process().pid(), SIGCONT), 0);
    // The next request gets its own answer, not the late one.
    Image entry(DataUnit(entry_name("qx_nobody_else")));
    ASSERT_EQ(entry.boot(), 1) << entry.get_error_string();
    EXPECT_FALSE(entry.exists());
    // A time-out does not spoil the Image or the connection: the same Image boots as usual
    // afterwards.
    ASSERT_EQ(mdr.boot(), 1);
    EXPECT_TRUE(mdr.exists());
}

TEST_F(MisObjects, RunsTheImagesDestroyedCallback) {
    Image entry(DataUnit(entry_name("qx_watched")), DataUnit("\"RU VIR\":cmipAgent"));
    ASSERT_EQ(entry.boot(), 1);
    ASSERT_TRUE(write_entry(entry, "w", "7200", "M"));
    Image watcher(DataUnit(entry_name("qx_watched")));
    int calls = 0;
    // The watcher has not been booted. Registering the callback is enough to be told about the
    // object with its name.
    ASSERT_TRUE(watcher.when(DataUnit("OBJECT_DESTROYED"),
                             Callback([](void* c, void*) { ++*static_cast<int*>(c); }, &calls)));
    ASSERT_TRUE(entry.destroy());
    // The news of the destruction arrives as an event of its own, so the loop has to run after
    // destroy has returned.
    ASSERT_TRUE(session::pump_until([&] { return calls == 1; }));
}

TEST_F(MisObjects, GivesSyntaxTextsForAttributeLabels) {
    // A Syntax can be made from a type name, as here, or from an attribute label with or without
    // its document, as below. In each case get(0) names the type, and the expansion shows what the
    // type is made of.
    Syntax dns(DataUnit("QX-MPA-ASN1.ManagedDNs"), Platform::def_platform);
    ASSERT_TRUE(dns.valid()) << dns.get_error_string();
    EXPECT_EQ(dns.get(0).str(), "QX-MPA-ASN1.ManagedDNs");
    EXPECT_NE(dns.expansion(0).get(0).str().find("SET OF"), std::string::npos);
    Syntax id(DataUnit("\"RU VIR\":agentId"), Platform::def_platform);
    EXPECT_EQ(id.get(0).str(), "QX-MPA-ASN1.AgentId");
    EXPECT_TRUE(id.is_choice());
    // These are the two alternatives that can stand before the value in an entry's name, as in
    // id:"qx_nobody".
    EXPECT_EQ(id.get_member_names(), (std::vector<std::string>{"id", "aet"}));
    Syntax sel(DataUnit("presentationSelector"), Platform::def_platform);
    EXPECT_NE(sel.expansion(0).get(0).str().find("OCTET"), std::string::npos);
    Syntax nothing(DataUnit("noSuchAttribute"), Platform::def_platform);
    // An unknown label gives an object that is not valid and carries an error, so callers must ask
    // valid before using it.
    EXPECT_FALSE(nothing.valid());
    EXPECT_NE(nothing.get_error_type(), 0);
}

} // namespace

// Both kinds of event go into one log in the order they arrive. The final comparison covers the
// whole log, so a report about an object outside the derivation fails the test just as a missing
// one does.
TEST_F(AlbumTest, ReportsOnlyTheObjectsThatEnterAndLeaveItsDerivation) {
    Album album(DataUnit("cmip-only"));
    album.set_prop("TRACKMODE", "TRACK");
    struct Seen {
        std::vector<std::string>* log;
        const char* what;
    };
    std::vector<std::string> seen;
    Seen included{&seen, "included "}, destroyed{&seen, "destroyed "};
    // One function serves both registrations. The struct behind the pointer tells it which word to
    // write before the name.
    auto note = [](void* c, void* calldata) {
        auto* s = static_cast<Seen*>(c);
        Image* img = CurrentEvent(calldata).get_image(0);
        s->log->push_back(s->what + (img ? img->get_objname().str() : std::string("?")));
    };
    album.when(Album::IMAGE_INCLUDED, note, &included);
    album.when(Album::OBJECT_DESTROYED, note, &destroyed);
    ASSERT_TRUE(album.set_derivation("agentTableType=\"CMIP\"/*"));
    ASSERT_TRUE(album.derive()) << album.get_error_string();
    const int before = album.num_images();
    EXPECT_EQ(static_cast<int>(seen.size()), before); // the derive includes every image
    // Drops the entries of the derive, so that the log holds only what happens from here on.
    seen.clear();

    // Outside the derivation: a log beside the agent table, and one level too deep.
    Image log(DataUnit("logId=41"), DataUnit("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":log"));
    ASSERT_TRUE(log.create()) << log.get_error_string();
    // The record is named below the log, so the log is created first, and at the end the record is
    // destroyed before it.
    Image deep(DataUnit("logId=41/logRecordId=1"),
               DataUnit("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":logRecord"));
    ASSERT_TRUE(deep.create()) << deep.get_error_string();
    Image inside(DataUnit(entry_name("qx_enters")), DataUnit("\"RU VIR\":cmipAgent"));
    ASSERT_TRUE(write_entry(inside, "e", "7200", "M")) << inside.get_error_string();
    // The entry that belongs to the album is created last, so waiting for it also gives the two
    // outside objects time to be reported, if they were going to be.
    ASSERT_TRUE(session::pump_until([&] { return album.num_images() == before + 1; }));
    ASSERT_TRUE(deep.destroy());
    ASSERT_TRUE(log.destroy());
    ASSERT_TRUE(inside.destroy());
    // The entry inside is again the last to go, so the wait for it covers the destruction of the
    // other two as well.
    ASSERT_TRUE(session::pump_until([&] { return album.num_images() == before; }));
    const std::string name = "agentTableType=\"CMIP\"/agentId=\"qx_enters\"";
    EXPECT_EQ(seen, (std::vector<std::string>{"included " + name, "destroyed " + name}));
}
