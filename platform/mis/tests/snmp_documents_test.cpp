// The SNMP MIB documents and the proxy agents as the MIB browser reads them from the real
// emulator: the repository's named actions with the arguments the browser passes, each reply
// cut the way the browser cuts it (a run of separators is one cut, and a following cut with
// other separators starts on the separator that ended the piece before).
#include "mis_login.h"
#include "qxutil/tokenizer.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/oid_registry.h"
#include "vqa/syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> pieces(const std::string &text, const std::string &separators) {
    Tokenizer t(text);
    std::vector<std::string> out;
    for (std::string p = t.next(separators); !p.empty(); p = t.next(separators)) {
        out.push_back(p);
    }
    return out;
}

// Index names of a behaviour at class construction: every second piece after INDEX.
std::vector<std::string> index_pairs(const std::string &behaviour) {
    std::vector<std::string> out;
    std::size_t at = behaviour.find("INDEX");
    if (at == std::string::npos) {
        return out;
    }
    Tokenizer t(behaviour.substr(at + 5));
    for (;;) {
        t.next(", \n; ");
        std::string second = t.next(", \n; ");
        if (second.empty() || second == "CREATEDELETEATT" || second == "CREATEDELETEVALUE" ||
            second == "ENDMULTIPLEINSTANCES") {
            return out;
        }
        out.push_back(second);
    }
}

// Index names read on demand: every piece after INDEX.
std::vector<std::string> index_words(const std::string &behaviour) {
    std::vector<std::string> out;
    std::size_t at = behaviour.find("INDEX");
    if (at == std::string::npos) {
        return out;
    }
    for (const auto &p : pieces(behaviour.substr(at + 5), ", \n; ")) {
        if (p == "CREATEDELETEATT" || p == "CREATEDELETEVALUE" || p == "ENDMULTIPLEINSTANCES") {
            break;
        }
        out.push_back(p);
    }
    return out;
}

class SnmpDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = std::make_unique<e2e::SuiteLogin>("mibhost", "qx_mibview");
    }
    static void TearDownTestSuite() { suite_.reset(); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(suite_->check());
        mdr_ = std::make_unique<Image>(DataUnit("/systemId=\"mibhost\"/metaName=\"MDR\""));
        ASSERT_EQ(mdr_->boot(), 1) << mdr_->get_error_string();
    }

    MorfArray answer(const char *action, const std::string &argument) {
        DataUnit reply = mdr_->call(DataUnit(action), DataUnit(argument));
        EXPECT_EQ(mdr_->get_error_type(), 0) << action << " " << argument << ": "
                                             << mdr_->get_error_string();
        return Morf(mdr_->get_result_syntax(DataUnit(action)), reply).split_array();
    }
    // Parts 0 and 1 of every element that is a list.
    std::vector<std::pair<std::string, std::string>> pairs(const MorfArray &elements) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto &e : elements) {
            if (e.is_list()) {
                MorfArray p = e.split_array();
                out.emplace_back(p.num() > 0 ? p[0].get_str(0).str() : "",
                                 p.num() > 1 ? p[1].get_str(0).str() : "");
            }
        }
        return out;
    }

    std::unique_ptr<Image> mdr_;
    static std::unique_ptr<e2e::SuiteLogin> suite_;
};
std::unique_ptr<e2e::SuiteLogin> SnmpDocuments::suite_;

TEST_F(SnmpDocuments, ListsTheMibDocumentsAndTheirClasses) {
    // getAllDocuments: the second piece between quotes is the name; MIBs carry "VEZU".
    std::vector<std::string> mibs;
    for (const auto &e : answer("getAllDocuments", "getAllDocuments")) {
        auto p = pieces(e.get_str(0).str(), "\"");
        ASSERT_GE(p.size(), 2u);
        if (p[1].find("VEZU") != std::string::npos) {
            mibs.push_back(p[1]);
        }
    }
    EXPECT_EQ(mibs, (std::vector<std::string>{"VEZUSNMPv2-MIB", "VEZUIF-MIB",
                                              "VEZUSNMP-VIEW-BASED-ACM-MIB"}));

    // getDocument: part 0 the class, the last part its dotted identifier (the SNMP object).
    struct Case {
        const char *document;
        std::vector<std::pair<std::string, std::string>> classes;
    };
    const Case cases[] = {
        {"\"VEZUSNMPv2-MIB\"", {{"system", "1.3.6.1.2.1.1"}}},
        {"\"VEZUIF-MIB\"",
         {{"interfaces", "1.3.6.1.2.1.2"},
          {"ifTable", "1.3.6.1.2.1.2.2"},
          {"ifEntry", "1.3.6.1.2.1.2.2.1"}}},
        {"\"VEZUSNMP-VIEW-BASED-ACM-MIB\"",
         {{"vacmSecurityToGroupTable", "1.3.6.1.6.3.16.1.2"},
          {"vacmSecurityToGroupEntry", "1.3.6.1.6.3.16.1.2.1"}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pairs(answer("getDocument", c.document)), c.classes) << c.document;
    }
}

TEST_F(SnmpDocuments, GivesTheNamingPathsBelowTheProxyAgent) {
    // getNB: (subordinate class, its document) from the proxy agent down.
    auto below_proxy = pairs(answer("getNB", "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent"));
    for (const auto &want : std::vector<std::pair<std::string, std::string>>{
             {"system", "VEZUSNMPv2-MIB"},
             {"interfaces", "VEZUIF-MIB"},
             {"ifTable", "VEZUIF-MIB"},
             {"vacmSecurityToGroupTable", "VEZUSNMP-VIEW-BASED-ACM-MIB"}}) {
        EXPECT_NE(std::find(below_proxy.begin(), below_proxy.end(), want), below_proxy.end())
            << want.first;
    }
    EXPECT_EQ(pairs(answer("getNB", "\"VEZUIF-MIB\":ifTable")),
              (std::vector<std::pair<std::string, std::string>>{{"ifEntry", "VEZUIF-MIB"}}));

    // getSupNB of the braced class identifier: part 2 of the first element names the naming
    // attribute, whose registered label is what object names are built from.
    struct Case {
        const char *oid;
        const char *naming;
    };
    for (const Case &c : {Case{"{1 3 6 1 2 1 1}", "sysGroupId"},
                          Case{"{1 3 6 1 2 1 2 2}", "ifTableId"},
                          Case{"{1 3 6 1 2 1 2 2 1}", "ifEntryId"},
                          Case{"{1 3 6 1 6 3 16 1 2 1}", "vacmSecurityToGroupEntryId"}}) {
        Morf arg(mdr_->get_param_syntax(DataUnit("getSupNB")), DataUnit(c.oid));
        ASSERT_TRUE(arg.has_value()) << c.oid;
        Morf sup = mdr_->call_raw(DataUnit("getSupNB"), arg);
        ASSERT_EQ(mdr_->get_error_type(), 0) << c.oid << ": " << mdr_->get_error_string();
        MorfArray bindings = sup.split_array();
        ASSERT_GE(bindings.num(), 1) << c.oid;
        MorfArray parts = bindings[0].split_array();
        ASSERT_GE(parts.num(), 3) << c.oid;
        std::string name;
        ASSERT_TRUE(OidNameRegistry::find_name_by_oid(Oid(parts[2].get_str(0).str()), name));
        EXPECT_EQ(name.substr(name.find(':') + 1), c.naming) << name;
    }
}

TEST_F(SnmpDocuments, DescribesTablesInTheirBehaviour) {
    struct Case {
        const char *cls;
        bool table;
        std::vector<std::string> pairs; // read at construction
        std::vector<std::string> words; // read on demand
    };
    const Case cases[] = {
        {"system", false, {}, {}},
        {"ifTable", false, {}, {}},
        {"ifEntry", true, {"ifIndex"}, {"ifIndex", "ifIndex"}},
        {"rfc1213IfEntry", true, {"ifIndex"}, {"ifIndex", "ifIndex"}},
        {"rfc1213IfTable", false, {}, {}},
        {"vacmSecurityToGroupEntry",
         true,
         {"vacmSecurityModel", "vacmSecurityName"},
         {"vacmSecurityModel", "vacmSecurityModel", "vacmSecurityName", "vacmSecurityName"}},
    };
    for (const auto &c : cases) {
        Morf bare(mdr_->get_result_syntax(DataUnit("getBehaviour")),
                  mdr_->call(DataUnit("getBehaviour"), DataUnit(c.cls)));
        std::string text = bare.get(6).str();
        EXPECT_EQ(text.find("MULTIPLEINSTANCES") != std::string::npos, c.table) << text;
        EXPECT_EQ(index_pairs(text), c.pairs) << text;
        EXPECT_EQ(index_words(text), c.words) << text;
    }
    // The qualified name answers the same text.
    Morf qualified(mdr_->get_result_syntax(DataUnit("getBehaviour")),
                   mdr_->call(DataUnit("getBehaviour"), DataUnit("\"VEZUIF-MIB\":ifEntry")));
    EXPECT_EQ(index_words(qualified.get_str(0).str()), cases[2].words);
}

TEST_F(SnmpDocuments, GivesAClassesAttributesAfterFourInheritedOnesAndItsNamingAttribute) {
    Morf info(mdr_->get_result_syntax(DataUnit("getObjectClass")),
              mdr_->call(DataUnit("getObjectClass"), DataUnit("\"VEZUIF-MIB\":ifEntry")));
    MorfArray elements = info.split_array();
    ASSERT_GE(elements.num(), 3);
    ASSERT_EQ(elements[2].get_member_name().str(), "attributes");
    ASSERT_TRUE(elements[2].is_list());
    MorfArray entries = elements[2].split_array();
    // Four inherited, the naming attribute, then the eleven columns the browser shows.
    ASSERT_EQ(entries.num() - 5, 11);
    auto part = [&](int entry, int n) { return entries[entry].split_array()[n].get_str(0).str(); };
    // An entry's first element reads as the attribute's label, which names its identifier.
    auto label = [&](int entry) {
        std::string text = part(entry, 0);
        Oid id;
        EXPECT_TRUE(OidNameRegistry::find_oid_by_name(text, id)) << text;
        return text;
    };
    EXPECT_EQ(label(4), "\"VEZUIF-MIB\":ifEntryId");
    auto editable = [&](int entry) {
        for (const auto &p : pieces(part(entry, 3), ",\n\t ")) {
            if (p == "replace") {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> writable;
    for (int i = 5; i < entries.num(); ++i) {
        if (editable(i)) {
            writable.push_back(label(i));
        }
    }
    EXPECT_EQ(writable, (std::vector<std::string>{"\"VEZUIF-MIB\":ifAdminStatus"}));

    // The bare name counts the same attributes.
    Morf bare(mdr_->get_result_syntax(DataUnit("getObjectClass")),
              mdr_->call(DataUnit("getObjectClass"), DataUnit("ifEntry")));
    EXPECT_EQ(bare.split_array()[2].split_array().num(), entries.num());

    // Column syntaxes expand to what the value texts are made from.
    Syntax mac(DataUnit("\"VEZUIF-MIB\":ifPhysAddress"), Platform::def_platform);
    EXPECT_EQ(mac.get(0).str(), "QX-SNMP-ASN1.PhysAddress");
    EXPECT_NE(mac.expansion(0).get(0).str().find("OCTET"), std::string::npos);
    Syntax status(DataUnit("\"VEZUIF-MIB\":ifAdminStatus"), Platform::def_platform);
    EXPECT_NE(status.expansion(0).get(0).str().find("up(1)"), std::string::npos);
    Syntax index(DataUnit("\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntryId"),
                 Platform::def_platform);
    EXPECT_EQ(index.get_member_names(),
              (std::vector<std::string>{"vacmSecurityModel", "vacmSecurityName"}));
}

TEST_F(SnmpDocuments, ReadsAProxyAgentsSupportedMibsAndCommunity) {
    const std::string dn = "/systemId=name:\"mibhost\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 "
                           "9 2 4 1 0}/cmipsnmpProxyAgentId=\"router7_c\"";
    std::string out;
    ASSERT_EQ(
        suite_->mis.misctl({"create", dn, "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                            "snmpGetCommunityString=\"c\"",
                            "supportedMIBs={ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }"},
                           &out),
        0)
        << out;
    Image proxy{DataUnit(dn)};
    ASSERT_EQ(proxy.boot(), 1) << proxy.get_error_string();
    ASSERT_TRUE(proxy.exists());
    EXPECT_EQ(proxy.get_raw(DataUnit("snmpGetCommunityString")).get_str(0).str(), "c");

    // The browser's scan: a piece to ':', a piece to ',', whose second word names a MIB.
    Tokenizer t(proxy.get_raw(DataUnit("supportedMIBs")).get_str(0).str());
    std::vector<std::string> supported;
    for (;;) {
        if (t.next(":").empty()) {
            break;
        }
        std::string member = t.next(",");
        auto words = pieces(member, " \t\n");
        if (member.empty() || words.size() < 2) {
            break;
        }
        if (words[1].find("VEZU") != std::string::npos) {
            supported.push_back(words[1].substr(5, words[1].size() - 6));
        }
    }
    EXPECT_EQ(supported, (std::vector<std::string>{"SNMPv2-MIB", "IF-MIB"}));

    // A proxy agent nobody created is not there.
    Image missing{DataUnit("/systemId=name:\"mibhost\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 "
                           "9 2 4 1 0}/cmipsnmpProxyAgentId=\"nowhere\"")};
    proxy.boot();
    missing.boot();
    EXPECT_FALSE(missing.exists());
}

TEST_F(SnmpDocuments, KeepsRpcAgentsAndListsTheAgentAndMibDocuments) {
    // The object configuration tool's lists: RPC agent and proxy documents, and MIBs.
    std::vector<std::string> rpc, mibs;
    for (const auto &e : answer("getAllDocuments", "getAllDocuments")) {
        auto p = pieces(e.get_str(0).str(), "\"");
        ASSERT_GE(p.size(), 2u);
        if (p[1].find("RPC Agent") != std::string::npos ||
            p[1].find("RPC Proxy") != std::string::npos) {
            rpc.push_back(p[1]);
        }
        if (p[1].find("-MIB") != std::string::npos) {
            mibs.push_back(p[1]);
        }
    }
    EXPECT_EQ(rpc, (std::vector<std::string>{"RPC Agent - agent table", "RPC Proxy - ping"}));
    EXPECT_EQ(mibs.size(), 4u);
    EXPECT_EQ(mibs.back(), "IIMCRFC1213-MIB");

    // An RPC agent entry takes its class's defaults and the schemas written.
    const std::string dn = "agentTableType=\"RPC\"/agentId=id:\"rpc1\"";
    std::string out;
    ASSERT_EQ(suite_->mis.misctl({"create", dn, "\"RPC Agent - agent table\":rpcAgent",
                                  "schemas={ { name \"RPC Proxy - ping\", host \"localhost\" } }",
                                  "administrativeState=unlocked"},
                                 &out),
              0)
        << out;
    Image agent{DataUnit(dn)};
    ASSERT_EQ(agent.boot(), 1) << agent.get_error_string();
    EXPECT_EQ(agent.get_str(DataUnit("getCommunityString")).str(), "vintor");
    // The write community is kept but given back to no reader.
    EXPECT_EQ(agent.get_str(DataUnit("setCommunityString")).str(), "");
    EXPECT_EQ(agent.get_str(DataUnit("schemas")).str(),
              "{ { name \"RPC Proxy - ping\", host \"localhost\" } }");
}

} // namespace
