// Reply parts in one buffer: headers of definite minimal length around parts encoded already.
#include "reply_bytes.h"

#include "vqa/wire.h"

#include <algorithm>
#include <utility>

namespace {

// The identifier octet and contents of a constructed encoding of a low tag number (what the
// codec writes), or false.
bool split(const Asn1Value& value, std::uint8_t& tag, const std::uint8_t*& contents,
           std::size_t& length) {
    const DataUnit& e = value.encoding();
    // Two octets, identifier and length, are the least an encoding can have. Low five bits all set
    // would mean that the tag number goes on in further octets, which the single octet handed back
    // could not carry.
    if (e.length() < 2 || (e.data()[0] & 0x1F) == 0x1F)
        return false;
    tag = e.data()[0];
    std::size_t at = 1, n = e.data()[at++];
    // A high bit marks the long form, whose low seven bits count the length octets that follow.
    // For 82 01 2C that is two octets, and the loop gathers 0x012C, a length of 300.
    if (n & 0x80) {
        const std::size_t bytes = n & 0x7F;
        // A count of zero is the indefinite form, which states no length, and more octets than a
        // size_t holds would overflow `n`. The last test keeps the loop from reading past the end
        // of the encoding.
        if (bytes == 0 || bytes > sizeof(std::size_t) || at + bytes > e.length())
            return false;
        n = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            n = (n << 8) | e.data()[at++];
    }
    // The contents must end exactly where the encoding ends, so a truncated value and one with
    // octets behind it are both refused.
    if (at + n != e.length())
        return false;
    // Nothing is copied: the pointer leads into the encoding of `value`.
    contents = e.data() + at;
    length = n;
    return true;
}

using qxwire::ber_header_size;

void put_header(std::vector<std::uint8_t>& out, std::uint8_t tag, std::size_t length) {
    qxwire::put_ber_header(out, tag, length);
}

void put(std::vector<std::uint8_t>& out, const DataUnit& d) {
    out.insert(out.end(), d.data(), d.data() + d.length());
}

// The identifier octet of an empty constructed value of `tag`.
bool tag_octet(Asn1Tag tag, std::uint8_t& out) {
    Asn1Value v;
    const std::uint8_t* contents = nullptr;
    std::size_t n = 0;
    // The codec builds the empty value and its first octet is read back, so class and constructed
    // bits are the ones the codec itself writes for this tag.
    return v.start_construct(tag) && split(v, out, contents, n);
}

} // namespace

namespace {

// Universal tags as whole identifier octets; SEQUENCE and SET include the constructed bit 0x20.
constexpr std::uint8_t kInteger = 0x02, kGraphicString = 0x19, kSequence = 0x30, kSet = 0x31;

// The contents of an unsigned INTEGER: minimal, with a zero octet before a high bit.
int unsigned_octets(std::uint32_t v, std::uint8_t (&be)[5]) {
    // Four octets hold any 32-bit number and the fifth is for the leading zero, so neither array
    // can overflow.
    std::uint8_t le[5];
    int n = 0;
    // The test comes after the first octet is stored, so 0 still yields one octet, as an INTEGER
    // may not be empty.
    do {
        le[n++] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    } while (v != 0);
    // INTEGER contents are signed, so a set top bit would read as negative. 128 is collected as 80
    // and becomes 00 80, while 127 stays 7F.
    if (le[n - 1] & 0x80)
        le[n++] = 0;
    for (int i = 0; i < n; ++i)
        be[i] = le[n - 1 - i];
    return n;
}

std::size_t number_size(unsigned int v) {
    std::uint8_t be[5];
    // The 2 is the tag and one length octet, enough because the contents are at most five octets.
    // 300 has the contents 01 2C and takes four octets in all.
    return 2 + static_cast<std::size_t>(unsigned_octets(v, be));
}

void put_number(std::vector<std::uint8_t>& out, unsigned int v) {
    std::uint8_t be[5];
    const int n = unsigned_octets(v, be);
    out.push_back(kInteger);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), be, be + n);
}

std::size_t numbers_size(const std::vector<unsigned int>& numbers) {
    std::size_t n = 0;
    for (unsigned int v : numbers)
        n += number_size(v);
    return n;
}

void put_numbers(std::vector<std::uint8_t>& out, const std::vector<unsigned int>& numbers) {
    // A definite length stands before the contents, so the numbers are measured first and encoded
    // afterwards. {1, 128} measures 3 + 4 and gives 31 07 02 01 01 02 02 00 80; an empty list
    // gives 31 00.
    const std::size_t contents = numbers_size(numbers);
    put_header(out, kSet, contents);
    for (unsigned int v : numbers)
        put_number(out, v);
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    put_header(out, kGraphicString, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The same parts written at a position with room for them (the sizes are reckoned first), for
// the parts made once per node.
std::uint8_t* write_bytes(std::uint8_t* at, const DataUnit& d) {
    // Like the other write functions, this returns the position behind its last octet for the next
    // part to start at, and checks no bounds: the caller must have sized the buffer.
    return std::copy(d.data(), d.data() + d.length(), at);
}

std::uint8_t* write_number(std::uint8_t* at, unsigned int v) {
    std::uint8_t be[5];
    const int n = unsigned_octets(v, be);
    *at++ = kInteger;
    *at++ = static_cast<std::uint8_t>(n);
    return std::copy(be, be + n, at);
}

std::uint8_t* write_numbers(std::uint8_t* at, const std::vector<unsigned int>& numbers,
                            std::size_t contents) {
    // `contents` must equal numbers_size(numbers). It is passed in because the caller has already
    // worked it out, which spares another pass over the list.
    at = qxwire::write_ber_header(at, kSet, contents);
    for (unsigned int v : numbers)
        at = write_number(at, v);
    return at;
}

std::uint8_t* write_text(std::uint8_t* at, std::string_view text) {
    at = qxwire::write_ber_header(at, kGraphicString, text.size());
    return std::copy(text.begin(), text.end(), at);
}

} // namespace

AttrListBytes::AttrListBytes(const OidArray& ids) {
    ok_ = tag_octet(TAG_CONT(6), list_tag_) && tag_octet(TAG_SEQ, ava_tag_);
    // The loop ends at the first identifier that fails, and `ok_` then makes the make functions
    // refuse, so a partly filled `ids_` is not used.
    for (std::size_t i = 0; ok_ && i < ids.size(); ++i) {
        Asn1Value id;
        ok_ = id.encode_oid(TAG_CONT(0), ids[i]);
        ids_.push_back(id.encoding());
    }
}

bool AttrListBytes::make(const Asn1ValueArray& values, Asn1Value& out) {
    if (!ok_)
        return false;
    // One pass measures and a second writes. Both must skip the same attributes, or the length in
    // the list header would not match what follows it.
    std::size_t contents = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        // A values array shorter than the identifiers counts as having its missing entries left
        // out.
        if (i >= values.size() || values[i].empty())
            continue;
        const std::size_t ava = ids_[i].length() + values[i].size();
        // The header grows with what it covers: an AVA of 127 octets adds 129 to the list, one of
        // 128 adds 131, as its length then takes two octets.
        contents += ber_header_size(ava) + ava;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(ber_header_size(contents) + contents);
    put_header(bytes, list_tag_, contents);
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (i >= values.size() || values[i].empty())
            continue;
        put_header(bytes, ava_tag_, ids_[i].length() + values[i].size());
        put(bytes, ids_[i]);
        put(bytes, values[i].encoding());
    }
    out = Asn1Value(DataUnit(std::move(bytes)));
    return true;
}

bool AttrListBytes::make_node(const std::vector<NodePart>& parts, std::string_view name,
                              std::string_view type, const std::vector<unsigned int>& children,
                              Asn1Value& out) {
    std::vector<std::uint8_t> bytes;
    // On failure `out` keeps what it held.
    if (!make_node(parts, name, type, children, bytes))
        return false;
    out = Asn1Value(DataUnit(std::move(bytes)));
    return true;
}

bool AttrListBytes::make_node(const std::vector<NodePart>& parts, std::string_view name,
                              std::string_view type, const std::vector<unsigned int>& children,
                              std::vector<std::uint8_t>& bytes) {
    // `parts` runs parallel to the identifiers and is indexed with them below, so the counts must
    // agree.
    if (!ok_ || parts.size() != ids_.size())
        return false;
    // Measured once per node, since value_size is called in both passes and would otherwise walk
    // the children each time.
    const std::size_t set = numbers_size(children);
    auto value_size = [&](NodePart part) {
        switch (part) {
        case NodePart::name:
            return ber_header_size(name.size()) + name.size();
        case NodePart::type:
            return ber_header_size(type.size()) + type.size();
        case NodePart::children:
            break;
        }
        return ber_header_size(set) + set;
    };
    std::size_t contents = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        const std::size_t ava = ids_[i].length() + value_size(parts[i]);
        contents += ber_header_size(ava) + ava;
    }
    // Clearing first means a buffer that has to grow need not carry the old octets over, and one
    // that is large enough keeps its storage from node to node.
    bytes.clear();
    bytes.resize(ber_header_size(contents) + contents);
    std::uint8_t* at = qxwire::write_ber_header(bytes.data(), list_tag_, contents);
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        // The unchecked writes below fit because this length comes from the same value_size that
        // sized the buffer.
        at = qxwire::write_ber_header(at, ava_tag_, ids_[i].length() + value_size(parts[i]));
        at = write_bytes(at, ids_[i]);
        switch (parts[i]) {
        case NodePart::name:
            at = write_text(at, name);
            break;
        case NodePart::type:
            at = write_text(at, type);
            break;
        case NodePart::children:
            at = write_numbers(at, children, set);
            break;
        }
    }
    return true;
}

NumberedNameBytes::NumberedNameBytes(const Asn1Value& superior, const Oid& attribute) {
    const std::uint8_t* contents = nullptr;
    std::size_t n = 0;
    Asn1Value id;
    // The superior's own tag is kept for the new name, whatever it is. The attribute takes the
    // universal OBJECT IDENTIFIER tag here, not the [0] of an attribute list.
    ok_ = split(superior, dn_tag_, contents, n) && tag_octet(TAG_SET, set_tag_) &&
          tag_octet(TAG_SEQ, seq_tag_) && id.encode_oid(TAG_OID, attribute);
    if (ok_) {
        // The superior's header is dropped, as its length changes with the added RDN and make
        // writes a new one.
        superior_contents_ = DataUnit(contents, n);
        attribute_ = id.encoding();
    }
}

bool NumberedNameBytes::make(std::uint32_t n, Asn1Value& out) {
    std::vector<std::uint8_t> bytes;
    if (!make(n, bytes))
        return false;
    out = Asn1Value(DataUnit(std::move(bytes)));
    return true;
}

bool NumberedNameBytes::make(std::uint32_t n, std::vector<std::uint8_t>& bytes) {
    if (!ok_)
        return false;
    // dn { superior's RDNs, SET { SEQUENCE { attribute, n } } }
    const std::size_t ava = attribute_.length() + number_size(n);
    const std::size_t rdn = ber_header_size(ava) + ava;
    const std::size_t dn = superior_contents_.length() + ber_header_size(rdn) + rdn;
    bytes.clear();
    bytes.resize(ber_header_size(dn) + dn);
    std::uint8_t* at = qxwire::write_ber_header(bytes.data(), dn_tag_, dn);
    at = write_bytes(at, superior_contents_);
    at = qxwire::write_ber_header(at, set_tag_, rdn);
    at = qxwire::write_ber_header(at, seq_tag_, ava);
    at = write_bytes(at, attribute_);
    // The number is the last part, so the position returned is the end of the buffer and is not
    // needed.
    write_number(at, n);
    return true;
}


bool encode_number_set(const std::vector<unsigned int>& numbers, Asn1Value& out) {
    std::vector<std::uint8_t> bytes;
    const std::size_t contents = numbers_size(numbers);
    bytes.reserve(ber_header_size(contents) + contents);
    put_numbers(bytes, numbers);
    out = Asn1Value(DataUnit(std::move(bytes)));
    return true;
}

void append_node_record(std::vector<std::uint8_t>& out, unsigned int id, std::string_view name,
                        std::string_view type, const std::vector<unsigned int>& children) {
    const std::size_t set = numbers_size(children);
    // For id 7, name "lab", type "Device" and no children this is 3 + 5 + 8 + 2 = 18, so the
    // record starts 30 12. Earlier records in `out` stay in front of it.
    const std::size_t contents = number_size(id) + ber_header_size(name.size()) + name.size() +
                                 ber_header_size(type.size()) + type.size() + ber_header_size(set) + set;
    put_header(out, kSequence, contents);
    put_number(out, id);
    put_text(out, name);
    put_text(out, type);
    put_numbers(out, children);
}

Asn1Value set_of_records(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> bytes;
    // The records are complete encodings, so one header in front of them finishes the set; an
    // empty buffer gives 31 00.
    bytes.reserve(ber_header_size(records.size()) + records.size());
    put_header(bytes, kSet, records.size());
    bytes.insert(bytes.end(), records.begin(), records.end());
    return Asn1Value(DataUnit(std::move(bytes)));
}
