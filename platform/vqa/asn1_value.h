// Asn1Value: one owned BER encoding (definite lengths), built and walked component by component.
//
// The empty value holds no bytes at all; it is distinct from an encoded NULL, and a constructed
// value without components is not empty. Walking a constructed value is first_component, then
// next_component until the component returned is empty: the end of the components is a
// successful step. A step fails only when the encoding cannot be read.
#pragma once

#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

enum Asn1Class : std::uint8_t {
    CLASS_UNIV = 0,
    CLASS_APPL = 1,
    CLASS_CONT = 2,
    CLASS_PRIV = 3,
};

// A tag: class and number. Whether the value is constructed is a property of the value.
struct Asn1Tag {
    std::uint8_t tclass = CLASS_UNIV;
    std::uint32_t number = 0;
    constexpr bool operator==(const Asn1Tag&) const = default;
};

constexpr Asn1Tag TAG_CONT(std::uint32_t n) { return Asn1Tag{CLASS_CONT, n}; }
constexpr Asn1Tag TAG_APPL(std::uint32_t n) { return Asn1Tag{CLASS_APPL, n}; }
constexpr Asn1Tag TAG_PRIV(std::uint32_t n) { return Asn1Tag{CLASS_PRIV, n}; }
constexpr Asn1Tag TAG_UNIV(std::uint32_t n) { return Asn1Tag{CLASS_UNIV, n}; }

inline constexpr Asn1Tag TAG_NONE{CLASS_UNIV, 0}; // the tag of the empty value
inline constexpr Asn1Tag TAG_BOOL{CLASS_UNIV, 1};
inline constexpr Asn1Tag TAG_INT{CLASS_UNIV, 2};
inline constexpr Asn1Tag TAG_BITSTR{CLASS_UNIV, 3};
inline constexpr Asn1Tag TAG_OCTSTR{CLASS_UNIV, 4};
inline constexpr Asn1Tag TAG_NULL{CLASS_UNIV, 5};
inline constexpr Asn1Tag TAG_OID{CLASS_UNIV, 6};
inline constexpr Asn1Tag TAG_OBJDESC{CLASS_UNIV, 7};
inline constexpr Asn1Tag TAG_EXTERNAL{CLASS_UNIV, 8};
inline constexpr Asn1Tag TAG_REAL{CLASS_UNIV, 9};
inline constexpr Asn1Tag TAG_ENUM{CLASS_UNIV, 10};
inline constexpr Asn1Tag TAG_UTF8STR{CLASS_UNIV, 12};
inline constexpr Asn1Tag TAG_SEQ{CLASS_UNIV, 16};
inline constexpr Asn1Tag TAG_SET{CLASS_UNIV, 17};
inline constexpr Asn1Tag TAG_NUMSTR{CLASS_UNIV, 18};
inline constexpr Asn1Tag TAG_PRINTSTR{CLASS_UNIV, 19};
inline constexpr Asn1Tag TAG_T61STR{CLASS_UNIV, 20};
inline constexpr Asn1Tag TAG_VIDEOSTR{CLASS_UNIV, 21};
inline constexpr Asn1Tag TAG_IA5STR{CLASS_UNIV, 22};
inline constexpr Asn1Tag TAG_UTCTIME{CLASS_UNIV, 23};
inline constexpr Asn1Tag TAG_GENTIME{CLASS_UNIV, 24};
inline constexpr Asn1Tag TAG_GRAPHSTR{CLASS_UNIV, 25};
inline constexpr Asn1Tag TAG_VISIBLESTR{CLASS_UNIV, 26};
inline constexpr Asn1Tag TAG_GENERALSTR{CLASS_UNIV, 27};
inline constexpr Asn1Tag TAG_UNIVSTR{CLASS_UNIV, 28};
inline constexpr Asn1Tag TAG_BMPSTR{CLASS_UNIV, 30};

// True for OCTET STRING and the universal character-string types: the values whose contents
// decode_string reads as text.
bool is_string_tag(Asn1Tag tag);
// Appends `len` as a definite length, in its shortest form.
void asn1_put_length(std::vector<std::uint8_t>& out, std::size_t len);

// A component seen in place by Asn1Value::next_span, without a copy: its whole encoding.
// Valid while the value it was seen in is unchanged.
struct Asn1Span {
    const std::uint8_t* data = nullptr; // identifier, length and contents
    std::size_t size = 0;
    std::size_t header = 0; // bytes of identifier and length
    bool constructed = false;
    const std::uint8_t* contents() const { return data + header; }
    std::size_t content_size() const { return size - header; }
};

class Asn1Value {
public:
    // Deepest nesting a value may have when it is checked (check, from_encoding).
    static constexpr int max_depth = 64;

    Asn1Value() = default;

    // Takes a whole encoding as it stands, without checking it (walk steps check as they go).
    explicit Asn1Value(DataUnit encoding);
    // Takes exactly one complete, well-formed encoding (every nested length inside its parent,
    // nesting at most max_depth, no bytes left over); false and `out` empty otherwise.
    static bool from_encoding(const DataUnit& encoding, Asn1Value& out);
    // True when the bytes are one complete, well-formed encoding as from_encoding requires.
    static bool check(const std::uint8_t* bytes, std::size_t length);
    // The same checks; on failure `why` says what is wrong and at which offset.
    static bool check(const std::uint8_t* bytes, std::size_t length, std::string& why);
    static bool from_encoding(const DataUnit& encoding, Asn1Value& out, std::string& why);

    bool empty() const { return enc_.empty(); }
    bool operator!() const { return empty(); }
    explicit operator bool() const { return !empty(); }

    Asn1Tag tag() const;     // TAG_NONE for the empty value or an unreadable header
    bool constructed() const;
    int num_comps() const;   // components of a constructed value; -1 when primitive or unreadable
    std::size_t size() const { return enc_.length(); } // bytes of the whole encoding

    const DataUnit& encoding() const { return enc_; }
    explicit operator DataUnit() const { return enc_; }
    void clear();

    // Building. Each returns true when done; false also for a universal tag of the other form
    // (a primitive SEQUENCE or SET, a constructed BOOLEAN, INTEGER, NULL, OID, REAL, ENUMERATED).
    bool start_construct(Asn1Tag tag); // an empty constructed value under `tag`
    bool add_component(const Asn1Value& component); // appended as it stands, not re-encoded
    // start_construct(tag) and add_component of each in turn, written at once: a value built
    // from known parts needs no header rewrite per part. False when a part cannot be read (it
    // is left out, as add_component leaves it); false and empty when the whole is too long.
    bool construct_of(Asn1Tag tag, std::initializer_list<const Asn1Value*> parts);
    bool construct_of(Asn1Tag tag, const std::vector<Asn1Value>& parts);
    // Removes `component` (found by its position when it came from a walk of this value,
    // otherwise the first equal one) and yields the component that followed it, or empty.
    bool delete_component(const Asn1Value& component, Asn1Value& next);

    bool encode_octets(Asn1Tag tag, const DataUnit& content); // primitive with these contents
    bool encode_int(std::int32_t v) { return encode_int(TAG_INT, v); }
    bool encode_int(Asn1Tag tag, std::int32_t v);
    bool encode_short(Asn1Tag tag, std::int16_t v);
    bool encode_unsigned(Asn1Tag tag, std::uint32_t v); // 4294967295 stays non-negative
    bool encode_boolean(Asn1Tag tag, bool v);
    bool encode_null(Asn1Tag tag = TAG_NULL);
    bool encode_real(Asn1Tag tag, double v);
    bool encode_enum(Asn1Tag tag, std::int32_t v);
    bool encode_oid(Asn1Tag tag, const Oid& oid);
    // A character string; the text stops at its first NUL.
    bool encode_string(Asn1Tag tag, std::string_view text);
    // GeneralizedTime "YYYYMMDDhhmmss.0Z" (UTC) of a calendar time.
    bool encode_gentime(Asn1Tag tag, std::time_t when);

    // Decoding; false when the value is not of that form (a constructed value has no octets).
    bool decode_octets(DataUnit& content) const;
    bool decode_int(std::int32_t& v) const;
    bool decode_short(std::int16_t& v) const;
    bool decode_unsigned(std::uint32_t& v) const;
    bool decode_boolean(bool& v) const;
    bool decode_real(double& v) const;
    bool decode_enum(std::int32_t& v) const;
    bool decode_oid(Oid& oid) const; // content octets of a primitive, whatever its tag
    bool decode_string(std::string& text) const;
    bool decode_gentime(std::time_t& when) const;

    // Walking a constructed value.
    bool first_component(Asn1Value& out) const;
    // The component after `prev`, which must have come from a walk of this value; `prev` and
    // `out` may be the same object. Past the last component: true with `out` empty.
    bool next_component(const Asn1Value& prev, Asn1Value& out) const;

    // Walking in place, for values read once: `at` starts at 0, and each call gives the next
    // component in `out` and moves `at` past it. False past the last component, at one that
    // cannot be read (as next_component fails there) and when the value is not constructed.
    bool next_span(std::size_t& at, Asn1Span& out) const;
    static bool next_span(const Asn1Span& whole, std::size_t& at, Asn1Span& out);

    // Implicit retagging: the tag changes, the constructed flag and the contents stay.
    bool retag(Asn1Tag tag);
    // Explicit tagging: the value becomes the one component of a constructed [tag] value.
    bool make_explicit_tagged(Asn1Tag tag);

    bool operator==(const Asn1Value& other) const { return enc_ == other.enc_; }

    // A readable dump of the encoding (tag, length, contents, nested), for debug channels.
    std::string dump() const;

private:
    // Replaces the encoding by one TLV; `content` must not point into this value.
    bool set_tlv(Asn1Tag tag, bool constructed, const std::uint8_t* content, std::size_t n);
    // `out` becomes the component of `n` bytes at `offset` of this encoding (n = 0: the end).
    void take_component(std::size_t offset, std::size_t n, Asn1Value& out) const;

    DataUnit enc_;
    // Where this value was found in the encoding it was walked from, to step to the next one.
    std::size_t walk_offset_ = SIZE_MAX;
};

std::ostream& operator<<(std::ostream& out, const Asn1Value& value);

void delasn1val(Asn1Value* value);

// The components of a constructed value, in order; false when it is empty, primitive or a
// component cannot be read (`out` then holds those read before it).
bool components_of(const Asn1Value& value, std::vector<Asn1Value>& out);
