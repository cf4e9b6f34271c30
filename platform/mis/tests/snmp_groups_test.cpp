// The groups and tables below an SNMP proxy agent as an album derived at the agent lists them:
// one object per naming attribute of the agent's supported MIB documents, none for documents
// the repository does not hold, none deeper than the first level.
#include "mis_login.h"
#include "vqa/album.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string proxies =
    "/systemId=name:\"grouphost\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}";

class SnmpGroups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = std::make_unique<e2e::SuiteLogin>("grouphost", "qx_objedit");
    }
    static void TearDownTestSuite() { suite_.reset(); }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(suite_->check()); }

    // A proxy agent for a device nobody answers at, supporting `mibs` (value notation).
    std::string make_proxy(const std::string& id, const std::string& mibs) {
        const std::string dn = proxies + "/cmipsnmpProxyAgentId=\"" + id + "\"";
        std::string out;
        EXPECT_EQ(suite_->mis.misctl({"create", dn, "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                                      "transportAddress=\"127.0.0.1:9\"", "supportedMIBs=" + mibs},
                                     &out),
                  0)
            << out;
        return dn;
    }

    // The names and classes an album of `derivation` holds, names sorted.
    std::vector<std::string> derived(const std::string& derivation,
                                     std::vector<std::string>* classes = nullptr) {
        Album album(DataUnit("groups"));
        EXPECT_TRUE(album.set_derivation(DataUnit(derivation))) << album.get_error_string();
        EXPECT_TRUE(album.derive(20.0)) << derivation << ": " << album.get_error_string();
        std::vector<std::pair<std::string, std::string>> found;
        for (AlbumImage* i = album.first_image(); i != nullptr; i = i->next_image())
            found.emplace_back(i->get_objname().str(), i->get_class().str());
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        for (const auto& [name, cls] : found) {
            names.push_back(name.substr(name.rfind('/') + 1));
            if (classes)
                classes->push_back(cls);
        }
        return names;
    }

    static std::unique_ptr<e2e::SuiteLogin> suite_;
};
std::unique_ptr<e2e::SuiteLogin> SnmpGroups::suite_;

TEST_F(SnmpGroups, FirstLevelListsTheGroupsAndTablesOfTheSupportedMibs) {
    using Names = std::vector<std::string>;
    const Names system_and_if{"ifTableId=NULL", "interfacesId=NULL", "sysGroupId=NULL"};
    const struct {
        const char* id;
        const char* mibs;
        Names names;
    } cases[] = {
        {"two", "{ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }", system_and_if},
        // The same groups through another document: one object each.
        {"same", "{ name : \"IIMCRFC1213-MIB\", name : \"VEZUIF-MIB\" }", system_and_if},
        {"acm", "{ name : \"VEZUSNMP-VIEW-BASED-ACM-MIB\" }", {"vacmSecurityToGroupTableId=NULL"}},
        {"none", "{}", {}},
        {"unknown", "{ name : \"NO-SUCH-MIB\" }", {}},
    };
    for (const auto& c : cases) {
        const std::string dn = make_proxy(c.id, c.mibs);
        EXPECT_EQ(derived(dn + "/*"), c.names) << c.mibs;
    }
}

TEST_F(SnmpGroups, GroupsCarryTheClassOfTheirDocumentAndStayAtTheFirstLevel) {
    const std::string dn = make_proxy("rfc1213", "{ name : \"IIMCRFC1213-MIB\" }");
    std::vector<std::string> classes;
    EXPECT_EQ(derived(dn + "/*", &classes),
              (std::vector<std::string>{"ifTableId=NULL", "interfacesId=NULL", "sysGroupId=NULL"}));
    for (const std::string& cls : classes)
        EXPECT_NE(cls.find("rfc1213"), std::string::npos) << cls;

    // Below the first level the device would be walked: nothing is added there, and the
    // agent's own superior does not list them either.
    EXPECT_EQ(derived(dn + "/LV(2)"), std::vector<std::string>{});
    const std::vector<std::string> above = derived(proxies + "/*");
    EXPECT_NE(std::find(above.begin(), above.end(), "cmipsnmpProxyAgentId=\"rfc1213\""),
              above.end());
    EXPECT_EQ(std::find(above.begin(), above.end(), "sysGroupId=NULL"), above.end());
}

} // namespace
