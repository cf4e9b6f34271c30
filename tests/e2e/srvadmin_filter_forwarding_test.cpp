// The filter editor's printed text as the connection engine hands it on: a filter built as a
// tree and printed in the editor's multi-line form becomes the remote MIS's forwarding
// discriminator, read back there as the same filter.
#include "cmis_filter_parser.h"
#include "joined_mis.h"

#include <gtest/gtest.h>

namespace {

using e2e::JoinedMis;

TEST(FilterForwarding, ThePrintedFilterBecomesTheRemoteDiscriminator) {
    if (!JoinedMis::hosts_file_workable())
        GTEST_SKIP() << "needs root, mount namespaces and the user nobody";
    e2e::TempDir dir;
    JoinedMis mis{dir};
    ASSERT_TRUE(mis.start());

    // As the editor shows it after "Create": parsed, then printed over several lines.
    const std::unique_ptr<CMISFilterTreeNode> tree = read_cmis_filter(
        "or:{item:equality:{objectClass,\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":log},"
        "not:item:present:administrativeState}");
    ASSERT_NE(tree, nullptr);
    std::string printed;
    tree->print_data(printed, 0);
    ASSERT_NE(printed.find('\n'), std::string::npos);

    const JoinedMis::Run run = mis.srvadmin({"-host", "mis-l", "-remote", "mis-r", "-port",
                                             std::to_string(mis.port()), "-discrim", printed});
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.text.find("Successfully connected to remote MIS mis-r."), std::string::npos)
        << run.text;
    std::string r;
    mis.misctl(JoinedMis::r_address,
               {"-scope", "1", "1", "get", "/systemId=name:\"mis-r\"", "discriminatorConstruct"},
               &r);
    const std::size_t at = r.find("discriminatorConstruct = ");
    ASSERT_NE(at, std::string::npos) << r;
    std::string held = r.substr(at + std::string("discriminatorConstruct = ").size());
    held = held.substr(0, held.find('\n'));
    // The remote writes its identifiers in their global form; the editor reads that text back
    // into the same tree.
    const std::unique_ptr<CMISFilterTreeNode> back = read_cmis_filter(held);
    ASSERT_NE(back, nullptr) << held;
    ASSERT_EQ(back->get_type(), CMISFILTER_OR) << held;
    ASSERT_EQ(back->get_num_children(), 2) << held;
    const std::string& item = back->get_child(0)->data();
    EXPECT_EQ(item.rfind("item : equality : { attributeId globalForm:", 0), 0u) << item;
    EXPECT_NE(item.find(":objectClass, attributeValue globalForm:"), std::string::npos) << item;
    EXPECT_NE(item.find(":log }"), std::string::npos) << item;
    CMISFilterTreeNode* negation = back->get_child(1);
    ASSERT_EQ(negation->get_type(), CMISFILTER_NOT);
    ASSERT_EQ(negation->get_num_children(), 1);
    EXPECT_EQ(negation->get_child(0)->data(),
              "item : present : globalForm:\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":"
              "administrativeState");
}

} // namespace
