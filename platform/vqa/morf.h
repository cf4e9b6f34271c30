// Morf: one value together with its syntax, read from and written to text, and split into its
// elements. MorfArray: a counted array of them.
//
// Text flags of get_str and set_str:
//   0        value notation, the outermost CHOICE alternative left out; a string or octet string
//            at the top is its characters or octets as they are (no quotes), an OBJECT
//            IDENTIFIER at the top its registered label when it has one
//   0x02     (without 0x10) the outermost CHOICE alternative written too
//   0x10     value notation throughout: strings quoted, the outermost alternative left out
//   4        (the whole low byte) octets as backslash-decimal text ("\10\1\2\3")
//   36       (the whole low byte) octets as "0x" and hexadecimal digits
//   65536    set_str: strict reading: the text must be value notation of the syntax
#pragma once

#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/syntax.h"

#include <string>
#include <vector>

class Morf;
using MorfArray = VqaArray<Morf>;

inline constexpr unsigned long MORF_CHOICE_LABEL = 0x02;
inline constexpr unsigned long MORF_NOTATION = 0x10;
inline constexpr unsigned long MORF_OCTETS_DECIMAL = 4;
inline constexpr unsigned long MORF_OCTETS_HEX = 36;
inline constexpr unsigned long MORF_STRICT = 65536;

class Morf : public Error {
public:
    Morf() = default;
    explicit Morf(const Syntax& syntax) : syntax_(syntax) {}
    // The value of `text` read with the syntax (through its declared coder, if any). An empty
    // text gives no value; a text that does not read gives no value and an error record.
    Morf(const Syntax& syntax, const DataUnit& text);
    // A list value of the syntax from its members, in order.
    Morf(const Syntax& syntax, const MorfArray& members);
    // A value as it came; `retagged` when its outermost tag is its container's (a component).
    Morf(const Syntax& syntax, const Asn1Value& value, bool retagged = false);

    bool has_value() const { return !value_.empty(); }
    const Asn1Value& get_value() const { return value_; }
    // Takes an encoding as the value (a coder hands its result over here).
    bool set_value(const Asn1Value& value);
    const Syntax& get_syntax() const { return syntax_; }

    // A SEQUENCE, SET, SEQUENCE OF or SET OF value (through a CHOICE to its alternative).
    bool is_list() const;
    bool is_set() const;
    bool is_choice() const;
    // The elements of a list value, each with its member name; empty for other values.
    MorfArray split_array() const;
    // Names of the components the value holds (of the syntax when there is no value).
    std::vector<std::string> get_member_names() const;
    // The member name this value had in the list it was split from (empty otherwise).
    DataUnit get_member_name() const { return DataUnit(member_name_); }
    // The chosen alternative of a CHOICE value (empty otherwise).
    DataUnit get_choice() const;

    // The value's text (flags above); empty when there is no value or it does not decode.
    DataUnit get_str(unsigned long flags = 0) const;
    DataUnit get(unsigned long flags = 0) const { return get_str(flags); }
    // Reads the text as the new value; false with an error record when it does not read.
    bool set_str(const DataUnit& text, unsigned long flags = 0);

    // The reading and writing the default coder does, without the declared coder.
    bool set_str_notation(const DataUnit& text, unsigned long flags);
    DataUnit get_str_notation(unsigned long flags) const;

private:
    friend class Image;
    bool decode(Asn1Decoded& out, std::string& error) const;

    Syntax syntax_;
    Asn1Value value_;
    bool retagged_ = false;
    std::string member_name_;
};
