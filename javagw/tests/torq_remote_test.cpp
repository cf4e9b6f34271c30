// The remote operation base's pure steps: class names from Java object names, the reply types
// and texts of error codes, and the agent's address taken from its record.
#include "torq_remote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javagw {
namespace {

using Names = std::vector<std::string>;

TEST(RemoteBase, ClassNamesFromJavaObjectNames) {
    const struct {
        Names names;
        Names classes;
    } cases[] = {
        {{"D:p.A.id=1", "D:p.A.id=2", "D:p.B.id=1"}, {"p.A", "p.B"}},
        {{"no-colon", "D:x.vosk.reference.R.id=1"}, {}},
        {{"D:A"}, {"A"}},
        // A single object of a packaged class is all class; a dot in a key's value is not.
        {{"qxtest:pkg.Gauge", "qxtest:pkg.Widget.id=1.5"}, {"pkg.Gauge", "pkg.Widget"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Remote::get_classes_from_objects(c.names), c.classes) << c.names.front();
}

TEST(RemoteBase, ErrorCodesGiveTheirReplyTypesAndTexts) {
    const struct {
        std::int32_t code;
        MessType type;
        const char* text;
    } cases[] = {
        {200, 24, "Connect to Agent Failed"},
        {201, 24, "Lost Connection to Agent"},
        {202, 24, "Cannot translate, CLASSPATH does not contain correct stubs files"},
        {204, 24, "No Such Method Name: check GDMO action name "},
        {0, 24, "Unknown Error"},
        {205, 24, "Unknown Error"},
        {15, 15, ""},
        {19, 19, ""},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Remote::error_type_of(c.code, text), c.type) << c.code;
        EXPECT_EQ(text, c.text) << c.code;
    }
}

TEST(RemoteBase, TakesTheAgentsAddressFromItsRecord) {
    const Asn1Value none;
    auto text = [](Asn1Tag tag, const char* t) {
        Asn1Value v;
        v.encode_string(tag, t);
        return v;
    };
    Asn1Value addr, port, classes, record;
    ASSERT_TRUE(port.encode_int(8082));
    ASSERT_TRUE(addr.start_construct(TAG_SEQ) && addr.add_component(text(TAG_OCTSTR, "h1")) &&
                addr.add_component(port) && addr.add_component(text(TAG_OCTSTR, "rmi")) &&
                addr.add_component(text(TAG_OCTSTR, "d")));
    ASSERT_TRUE(classes.start_construct(TAG_SEQ) &&
                classes.add_component(text(TAG_GRAPHSTR, "c1")) &&
                classes.add_component(text(TAG_GRAPHSTR, "c2")));
    ASSERT_TRUE(record.start_construct(TAG_SEQ) && record.add_component(addr) &&
                record.add_component(classes));
    Remote a(none, none, none, none, none, record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.host.data()), a.host.length()), "h1");
    EXPECT_EQ(a.port, 8082);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.domain.data()), a.domain.length()), "d");
    EXPECT_EQ(a.supported_classes(), (Names{"c1", "c2"}));
    EXPECT_EQ(a.agent_key, agent_key(addr));
    // A record that cannot be read still builds the operation, with what it could read.
    Remote b(none, none, none, none, none, none);
    EXPECT_EQ(b.port, 0);
    EXPECT_TRUE(b.supported_classes().empty());
}

} // namespace
} // namespace javagw
