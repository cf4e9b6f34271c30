// The root object's own answers: its filter on its three attributes.
#include "root_table.h"

#include "mpa_globals.h"
#include "torq_agent.h"
#include "vqa/asn1_type.h"

#include <gtest/gtest.h>

namespace javagw {
namespace {

Asn1Value filter_text(const char* text) {
    Asn1Type type("CMIP-1", "CMISFilter");
    return type.parse_value(DataUnit("CMIP-1"), DataUnit(text));
}

TEST(RootFilter, EvaluatesItemsOnTheRootsAttributes) {
    globals.init();
    std::unique_ptr<LogicalOi> root(create_root_table("host"));
    ASSERT_TRUE(root);
    auto* table = static_cast<RootTable*>(root.get());
    struct Case {
        const char* text;
        FilterResult expected;
    } cases[] = {
        {"item:equality:{attributeId globalForm:{2 9 3 2 7 65}, attributeValue "
         "Attribute-ASN1Module.ObjectClass:globalForm:{1 3 6 1 4 1 32473 2 2 2 10 3 1}}",
         FILTER_TRUE},
        {"item:equality:{attributeId globalForm:{2 9 3 2 7 65}, attributeValue "
         "Attribute-ASN1Module.ObjectClass:globalForm:{1 3 6 1 4 1 32473 2 2 2 10 3 2}}",
         FILTER_FALSE},
        {"item:present:globalForm:{1 3 6 1 4 1 32473 2 2 2 10 7 4}", FILTER_TRUE},
        {"item:present:globalForm:{2 9 3 2 7 99}", FILTER_FALSE},
        {"not:item:present:globalForm:{2 9 3 2 7 99}", FILTER_TRUE},
        // Known and without a value: false; a rule the attribute does not have: invalid.
        {"item:present:globalForm:{2 9 3 2 7 66}", FILTER_FALSE},
        {"item:substrings:{initialString:{attributeId globalForm:{2 9 3 2 7 65}, string "
         "GraphicString:\"a\"}}",
         FILTER_INVALID},
        // The local form names no attribute of the root.
        {"item:present:localForm:65", FILTER_FALSE},
    };
    for (const Case& c : cases) {
        const Asn1Value f = filter_text(c.text);
        ASSERT_TRUE(f) << c.text;
        MsgFilter filter(f, table->attr_oids, table->attr_values);
        ASSERT_TRUE(filter.start_filter()) << c.text;
        EXPECT_EQ(filter.result, c.expected) << c.text;
    }
}

} // namespace
} // namespace javagw
