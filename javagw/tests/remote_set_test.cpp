// The set's and create's own steps: add and remove on a multi-valued attribute, the reading
// of a modification list, and the encodings of the reply list and of the invalid-operator
// refusal, read back by openssl.
#include "remote_reply.h"
#include "remote_set.h"

#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace javagw {
namespace {

using Texts = ToJava::TextList;

// What openssl asn1parse makes of an encoding.
std::string asn1parse(const Asn1Value& v) {
    char path[] = "/tmp/remote_set_test_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "";
    const DataUnit bytes = v.encoding();
    const bool written =
        ::write(fd, bytes.data(), bytes.length()) == static_cast<ssize_t>(bytes.length());
    ::close(fd);
    std::string out;
    if (written) {
        const std::string command = "openssl asn1parse -inform DER -in " + std::string(path);
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
    }
    ::unlink(path);
    return out;
}

TEST(RemoteSetValues, AddAndRemoveWorkOnTheValuesTheObjectHas) {
    const struct {
        const char* type;
        std::int32_t op;
        Texts current, given, expected;
    } cases[] = {
        // A set of values: what is there already is not added again, order is kept.
        {"JavaStringArray", MOD_ADD, {"a", "b"}, {"c", "a"}, {"a", "b", "c"}},
        {"JavaStringArray", MOD_REMOVE, {"a", "b", "c"}, {"a", "x"}, {"b", "c"}},
        {"JavaStringArray", MOD_ADD, {}, {"a", "a"}, {"a"}},
        // Numbers are compared as the values they stand for.
        {"JavaDoubleArray", MOD_REMOVE, {"1.0", "2.5"}, {"1"}, {"2.5"}},
        {"JavaIntegerArray", MOD_ADD, {"1", "3"}, {"03", "2"}, {"1", "3", "2"}},
        {"JavaLongArray", MOD_REMOVE, {"9000000000", "1"}, {"9000000000"}, {"1"}},
        {"JavaBooleanArray", MOD_REMOVE, {"true", "false"}, {"false"}, {"true"}},
    };
    for (const auto& c : cases) {
        Texts out;
        ASSERT_TRUE(modify_values(c.type, c.op, c.current, c.given, out)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type << " " << c.op;
    }
    Texts out;
    // A single value has nothing to add to or remove from; replace is no modifier.
    EXPECT_FALSE(modify_values("JavaInteger", MOD_ADD, {"1"}, {"2"}, out));
    EXPECT_FALSE(modify_values("JavaStringArray", MOD_REPLACE, {"a"}, {"b"}, out));
    EXPECT_TRUE(is_array_type("JavaExternalArray"));
    EXPECT_FALSE(is_array_type("Array"));
    EXPECT_FALSE(is_array_type("JavaString"));
}

Asn1Value modification(std::int32_t op, const Oid& id, const Asn1Value& value) {
    Asn1Value m, o;
    m.start_construct(TAG_SEQ);
    if (op >= 0) {
        o.encode_int(TAG_CONT(2), op);
        m.add_component(o);
    }
    Asn1Value attr;
    attr.encode_oid(TAG_CONT(0), id);
    m.add_component(attr);
    if (value)
        m.add_component(value);
    return m;
}

TEST(RemoteSetList, ReadsOperatorsIdentifiersAndValues) {
    const Oid count("1.3.6.1.4.1.32473.2.2.2.134.7.2");
    const Oid tags("1.3.6.1.4.1.32473.2.2.2.134.7.7");
    Asn1Value five, tag, no_tags, list;
    five.encode_int(5);
    tag.start_construct(TAG_SEQ);
    Asn1Value a;
    a.encode_string(TAG_GRAPHSTR, "a");
    tag.add_component(a);
    no_tags.start_construct(TAG_SEQ);
    list.start_construct(TAG_SET);
    list.add_component(modification(-1, count, five));
    list.add_component(modification(MOD_ADD, tags, tag));
    list.add_component(modification(MOD_REPLACE, tags, no_tags));
    list.add_component(modification(MOD_DEFAULT, count, Asn1Value()));
    const Asn1Value none;
    RemoteSet set(none, none, none, none);
    ASSERT_TRUE(set.make_set_attr_list(list));
    ASSERT_EQ(set.mods.size(), 4u);
    EXPECT_EQ(set.attr_ids, (std::vector<Oid>{count, tags, tags, count}));
    EXPECT_EQ(set.mods[0].op, MOD_REPLACE);
    EXPECT_EQ(set.mods[0].texts, Texts{"5"});
    EXPECT_EQ(set.mods[1].op, MOD_ADD);
    EXPECT_EQ(set.mods[1].texts, Texts{"a"});
    // An empty array is a value without elements, not a failure.
    EXPECT_TRUE(set.mods[2].texts.empty());
    EXPECT_EQ(set.mods[3].op, MOD_DEFAULT);

    Asn1Value empty, broken;
    empty.start_construct(TAG_SET);
    EXPECT_FALSE(set.make_set_attr_list(empty));
    EXPECT_FALSE(set.make_set_attr_list(Asn1Value()));
    // A modification that needs a value and has none spoils the list.
    broken.start_construct(TAG_SET);
    broken.add_component(modification(MOD_REPLACE, count, Asn1Value()));
    EXPECT_FALSE(set.make_set_attr_list(broken));
}

TEST(RemoteSetReplies, ListAndRefusalEncodings) {
    const Oid count("1.3.6.1.4.1.32473.2.2.2.134.7.2");
    const Oid label("1.3.6.1.4.1.32473.2.2.2.134.7.3");
    Asn1ValueArray values;
    Asn1Value five;
    five.encode_int(5);
    values.append(five);
    values.append(Asn1Value()); // an attribute without a value is left out
    Asn1Value list;
    ASSERT_TRUE(make_resp_list({count, label}, values, list));
    EXPECT_EQ(list.tag(), TAG_CONT(6));
    EXPECT_EQ(list.num_comps(), 1);
    const std::string parsed = asn1parse(list);
    EXPECT_NE(parsed.find("cont [ 6 ]"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("INTEGER           :05"), std::string::npos) << parsed;

    // setListError's information: attributeError { invalidOperator, the operator, the id }.
    Asn1Value info;
    ASSERT_TRUE(invalid_operator_info(count, MOD_ADD, info));
    const std::string refusal = asn1parse(info);
    EXPECT_NE(refusal.find("ENUMERATED        :19"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("cont [ 2 ]"), std::string::npos) << refusal;

    // What a set sent comes back for its reply; an empty text is the empty string or octets.
    Asn1ValueArray echoed;
    ASSERT_TRUE(echo_values({"JavaString", "JavaSerialized", "JavaStringArray", "JavaInteger"},
                            {{}, {}, {}, {"7"}}, echoed));
    ASSERT_EQ(echoed.size(), 4u);
    EXPECT_EQ(echoed[0].tag(), TAG_GRAPHSTR);
    EXPECT_EQ(echoed[1].tag(), TAG_OCTSTR);
    EXPECT_EQ(echoed[2].num_comps(), 0);
    std::int32_t seven = 0;
    EXPECT_TRUE(echoed[3].decode_int(seven) && seven == 7);
    {
        ExceptionFrame frame; // lists out of step fail with a record
        EXPECT_FALSE(echo_values({"JavaString"}, {}, echoed));
        EXPECT_TRUE(frame.pending());
        frame.close();
    }

    // The remote failures carry the gateway's error and its text; other codes go as they are.
    Asn1Value remote;
    EXPECT_EQ(error_reply_of(201, remote), PROCESSING_FAILURE_ERR);
    const std::string lost = asn1parse(remote);
    EXPECT_NE(lost.find(":1.3.6.1.4.1.32473.2.2.2.133.5.2"), std::string::npos) << lost;
    EXPECT_NE(lost.find("GRAPHICSTRING"), std::string::npos) << lost;
    EXPECT_EQ(error_reply_of(16, remote), 16);
    EXPECT_TRUE(remote.empty());
}

} // namespace
} // namespace javagw
