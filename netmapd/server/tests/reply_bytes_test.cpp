// The reply parts a walk over the whole map assembles in one buffer are, byte for byte, those
// the general encoders give (make_attr_resp_list, topo_add_rdn), at every length form, and an
// independent BER reader reads them.
#include "reply_bytes.h"
#include "topo_server_globals.h"

#include "toolkit/cmis_detail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Asn1Value text(std::size_t n) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, std::string(n, 'x'));
    return v;
}

Asn1Value numbers(std::size_t n) {
    Asn1Value set, item;
    set.start_construct(TAG_SET);
    for (std::size_t i = 0; i < n; ++i) {
        item.clear();
        // The step of 40000 varies the width: 0 takes one octet, 40000 needs a leading zero (00 9C
        // 40), and later numbers reach four octets. The largest count used, 14000, stays well
        // within 32 bits.
        item.encode_unsigned(TAG_INT, static_cast<std::uint32_t>(i * 40000));
        set.add_component(item);
    }
    return set;
}

bool openssl_reads(const Asn1Value& value) {
    char path[] = "/tmp/reply_bytes_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const DataUnit& bytes = value.encoding();
    // A short write counts as a failure, so the reader is not run on a truncated file.
    const bool written =
        write(fd, bytes.data(), bytes.length()) == static_cast<ssize_t>(bytes.length());
    close(fd);
    const std::string cmd =
        std::string("openssl asn1parse -inform DER -in ") + path + " >/dev/null 2>&1";
    // The -1 for a failed write does not decode as a normal exit, so the function returns false
    // for it, after the file has been removed.
    const int status = written ? std::system(cmd.c_str()) : -1;
    unlink(path);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplyBytes, AttributeListsAreTheGeneralEncodersBytes) {
    OidArray ids;
    ids.append(Oid("1.3.6.1.4.1.32473.2.2.2.40.7.12"));
    ids.append(Oid("1.3.6.1.4.1.32473.2.2.2.40.7.3"));
    ids.append(Oid("1.3.6.1.4.1.32473.2.2.2.40.7.21"));
    AttrListBytes bytes(ids);
    ASSERT_TRUE(bytes.ok());
    // Where the tool is not installed the outside check is left out and the byte comparisons still
    // run.
    const bool openssl = std::system("command -v openssl >/dev/null 2>&1") == 0;
    // Short, one-octet and two-octet lengths of the values, the AVAs and the list, and a
    // value left out.
    for (std::size_t n : {0u, 1u, 100u, 127u, 128u, 200u, 255u, 256u, 70000u}) {
        // The three values differ in length for the same n, so the length forms change at
        // different rounds: at n = 200 the first text needs a long form while the third, of 100
        // characters, does not.
        Asn1ValueArray values;
        values.append(text(n));
        values.append(numbers(n / 5));
        // An empty Asn1Value leaves the attribute out, unlike text(0), which is a string of no
        // characters and stays in the list as 19 00.
        values.append(n == 128 ? Asn1Value() : text(n / 2));
        Asn1Value general, assembled;
        ASSERT_TRUE(cmis_detail::make_attr_resp_list(ids, values, general));
        ASSERT_TRUE(bytes.make(values, assembled));
        EXPECT_EQ(assembled.encoding(), general.encoding()) << n;
        // A node's parts written straight in: name, children, type.
        if (n != 128) {
            // make_node writes all its parts and cannot leave one out, so the round with the
            // missing value has no counterpart here. The children repeat the numbers of numbers(n
            // / 5).
            std::vector<unsigned int> children(n / 5);
            for (std::size_t i = 0; i < children.size(); ++i)
                children[i] = static_cast<unsigned int>(i * 40000);
            Asn1Value node;
            using Part = AttrListBytes::NodePart;
            // The parts are listed in the order of the identifiers, while name, type and children
            // keep their fixed argument places. This shows that the order of the output follows
            // `parts`.
            ASSERT_TRUE(bytes.make_node({Part::name, Part::children, Part::type},
                                        std::string(n, 'x'), std::string(n / 2, 'x'), children,
                                        node));
            EXPECT_EQ(node.encoding(), general.encoding()) << n;
        }
        if (openssl) {
            EXPECT_TRUE(openssl_reads(assembled)) << n;
        }
    }
}

TEST(ReplyBytes, NodeNamesAreTheGeneralEncodersBytes) {
    // The host is set before initialize() runs, and the node superior used further down is read
    // after it.
    TopoServerGlobals::mis_host = "mis.example";
    ASSERT_TRUE(TopoServerGlobals::initialize());
    // The long host pushes the superior past 127 octets, so its header has a long-form length that
    // must be parsed and then written anew.
    for (const std::string& host : {std::string("h"), std::string(200, 'h')}) {
        Asn1Value superior, name;
        superior.start_construct(TAG_CONT(2));
        name.encode_string(TAG_GRAPHSTR, host);
        ASSERT_TRUE(topo_add_rdn(superior, topo_oids::systemId, name));
        NumberedNameBytes bytes(superior, topo_oids::topoNodeId);
        ASSERT_TRUE(bytes.ok());
        // These sit where the INTEGER changes width: 127 takes one octet, 128 and 255 need a
        // leading zero, 256 is 01 00, and from 2147483648 on all five octets are used.
        for (std::uint32_t n : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 2147483648u, 4294967295u}) {
            // topo_add_rdn extends the name it is given, so each number starts from a fresh copy
            // of the superior.
            Asn1Value general = superior, number, assembled;
            ASSERT_TRUE(number.encode_unsigned(TAG_INT, n));
            ASSERT_TRUE(topo_add_rdn(general, topo_oids::topoNodeId, number));
            ASSERT_TRUE(bytes.make(n, assembled));
            EXPECT_EQ(assembled.encoding(), general.encoding()) << n;
        }
    }
    // The same comparison on the superior the server itself holds for its nodes; 4242 is encoded
    // as 02 02 10 92.
    NumberedNameBytes nodes(TopoServerGlobals::partial_toponode_oi, topo_oids::topoNodeId);
    Asn1Value general = TopoServerGlobals::partial_toponode_oi, number, assembled;
    number.encode_unsigned(TAG_INT, 4242);
    ASSERT_TRUE(topo_add_rdn(general, topo_oids::topoNodeId, number));
    ASSERT_TRUE(nodes.make(4242, assembled));
    EXPECT_EQ(assembled.encoding(), general.encoding());
    if (std::system("command -v openssl >/dev/null 2>&1") == 0) {
        EXPECT_TRUE(openssl_reads(assembled));
    }
    // What is not one constructed encoding is no superior.
    EXPECT_FALSE(NumberedNameBytes(Asn1Value(), topo_oids::topoNodeId).ok());
}

// What the report and a get of children send: records and sets of numbers as the general
// encoder builds them, number by number and part by part.
TEST(ReplyBytes, NumberSetsAndNodeRecordsAreTheGeneralEncodersBytes) {
    // Both sides of the points where an INTEGER gains an octet, for instance 32767 as 7F FF and
    // 32768 as 00 80 00.
    const std::vector<unsigned int> edges = {0, 1, 127, 128, 255, 256, 32767, 32768,
                                             65535, 8388608, 2147483647u, 2147483648u,
                                             4294967295u};
    // 300 numbers of at least three octets each take the set beyond 255 octets, so its length
    // needs two octets after the 82.
    std::vector<unsigned int> many(300);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<unsigned int>(i * 977);
    // Both collections grow through all rounds and are compared once at the end, which also checks
    // that appending leaves earlier records intact.
    std::vector<std::uint8_t> records;
    Asn1Value general_records;
    ASSERT_TRUE(general_records.start_construct(TAG_SET));
    for (const auto& numbers : {std::vector<unsigned int>{}, edges, many}) {
        Asn1Value general, item, assembled;
        ASSERT_TRUE(general.start_construct(TAG_SET));
        for (unsigned int n : numbers) {
            item.clear();
            ASSERT_TRUE(item.encode_unsigned(TAG_INT, n));
            ASSERT_TRUE(general.add_component(item));
        }
        ASSERT_TRUE(encode_number_set(numbers, assembled));
        EXPECT_EQ(assembled.encoding(), general.encoding()) << numbers.size();
        // An empty, a short and a 300-character name give the name and the record around it
        // different length forms.
        for (const std::string& name : {std::string(), std::string("lab"), std::string(300, 'n')}) {
            // An empty list has no last number to borrow, so the largest id stands in and covers
            // the five-octet form.
            const unsigned int id = numbers.empty() ? 4294967295u : numbers.back();
            Asn1Value record, number, text, type;
            // `general`, already compared as a set of its own, serves here as the children part of
            // the record.
            ASSERT_TRUE(record.start_construct(TAG_SEQ) && number.encode_unsigned(TAG_INT, id) &&
                        text.encode_string(TAG_GRAPHSTR, name) &&
                        type.encode_string(TAG_GRAPHSTR, "Device") &&
                        record.add_component(number) && record.add_component(text) &&
                        record.add_component(type) && record.add_component(general));
            ASSERT_TRUE(general_records.add_component(record));
            append_node_record(records, id, name, "Device", numbers);
        }
    }
    // Nine records, three names for each of three lists, wrapped in one set in the order they were
    // appended.
    const Asn1Value assembled = set_of_records(records);
    EXPECT_EQ(assembled.encoding(), general_records.encoding());
    if (std::system("command -v openssl >/dev/null 2>&1") == 0) {
        EXPECT_TRUE(openssl_reads(assembled));
    }
}

} // namespace
