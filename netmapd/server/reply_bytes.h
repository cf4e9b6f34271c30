// Parts of the replies of a walk over the whole map, assembled from encodings made once per
// walk: the same bytes as make_attr_resp_list and topo_add_rdn give, without building every
// part again for every node.
#pragma once

#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The attribute list of a reply ([6] SET OF SEQUENCE { [0] id, value }) for fixed identifiers.
class AttrListBytes {
public:
    explicit AttrListBytes(const OidArray& ids);
    // False when an identifier could not be encoded; the list is not made then.
    bool ok() const { return ok_; }
    // The list for values[i] of ids[i]; an empty value leaves its attribute out.
    bool make(const Asn1ValueArray& values, Asn1Value& out);
    // The list of a node's reply where ids[i] is the part parts[i] of the node, each encoded
    // as the node's getters encode it: a GraphicString, or a SET OF INTEGER.
    enum class NodePart { name, type, children };
    bool make_node(const std::vector<NodePart>& parts, std::string_view name,
                   std::string_view type, const std::vector<unsigned int>& children,
                   Asn1Value& out);
    // The same list written into `out` in place of what it held (a buffer kept across nodes).
    bool make_node(const std::vector<NodePart>& parts, std::string_view name,
                   std::string_view type, const std::vector<unsigned int>& children,
                   std::vector<std::uint8_t>& out);

private:
    std::vector<DataUnit> ids_; // each [0] OBJECT IDENTIFIER
    std::uint8_t list_tag_ = 0, ava_tag_ = 0;
    bool ok_ = true;
};

// A distinguished name of one more RDN { attribute = INTEGER n } under a fixed superior.
class NumberedNameBytes {
public:
    NumberedNameBytes(const Asn1Value& superior, const Oid& attribute);
    bool ok() const { return ok_; }
    bool make(std::uint32_t n, Asn1Value& out);
    // The same name written into `out` in place of what it held.
    bool make(std::uint32_t n, std::vector<std::uint8_t>& out);

private:
    std::uint8_t dn_tag_ = 0, set_tag_ = 0, seq_tag_ = 0;
    DataUnit superior_contents_, attribute_;
    bool ok_ = true;
};

// SET OF INTEGER of the numbers in the order given, as a SET built with add_component is.
bool encode_number_set(const std::vector<unsigned int>& numbers, Asn1Value& out);

// Appends SEQUENCE { INTEGER id, GraphicString name, GraphicString type, SET OF INTEGER
// children } (the record of the node report) to a buffer of records.
void append_node_record(std::vector<std::uint8_t>& out, unsigned int id, std::string_view name,
                        std::string_view type, const std::vector<unsigned int>& children);
// SET OF the records in the buffer.
Asn1Value set_of_records(const std::vector<std::uint8_t>& records);
