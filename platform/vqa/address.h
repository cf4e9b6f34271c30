// Address: where a message comes from or goes to: two words and a byte string.
//
// The first word names the kind of party (3 for entities and adapters), the second the form of
// the value (2 an encoded presentation address, 8 the text "{psel,ssel,tsel,nsap}", 24 the same
// with an entity trailer). Equality and hashing look at the byte string only, so that one party
// reached under two forms is still one destination.
#pragma once

#include "vqa/data_unit.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class Address {
public:
    Address() = default;
    Address(std::uint32_t word1, std::uint32_t form, DataUnit value)
        : word1_(word1), form_(form), value_(std::move(value)) {}

    std::uint32_t word1() const { return word1_; }
    std::uint32_t form() const { return form_; }
    const DataUnit &value() const { return value_; }
    DataUnit &value() { return value_; }

    void set_word1(std::uint32_t w) { word1_ = w; }
    void set_form(std::uint32_t f) { form_ = f; }
    void set_value(DataUnit v) { value_ = std::move(v); }

    // The null address has both words 0, whatever its bytes.
    bool is_null() const { return word1_ == 0 && form_ == 0; }

    // The sum of the bytes as unsigned values; the words are not used.
    unsigned long hash() const;
    // Byte strings only.
    bool operator==(const Address &other) const { return value_ == other.value_; }

    // "{word1,form,value}" for debug channels.
    std::string format() const;

private:
    std::uint32_t word1_ = 0;
    std::uint32_t form_ = 0;
    DataUnit value_;
};

std::ostream &operator<<(std::ostream &out, const Address &address);

// Trailers carry routing or entity data behind an address value. Layout, from its start: the
// old kind (1 byte), the new kind (1 byte), the word (4 bytes big-endian), the data length
// (4 bytes big-endian), the data.
inline constexpr std::size_t trailer_header_size = 10;

// Writes a trailer into `buffer` at `offset` (the buffer grows when it is short), as the relay
// trailer of an event report does: a buffer of the data length plus 10 bytes whose first 4 bytes
// the caller set. 1 on success.
int attach_trailer(DataUnit &buffer, const DataUnit &data, std::uint32_t word, std::size_t offset,
                   std::uint32_t kind, std::uint32_t new_kind);
// `out` := `value` followed by a trailer of `data` (`out` may be `value`). 1 on success.
int attach_trailer(const DataUnit &value, const DataUnit &data, DataUnit &out, std::uint32_t word,
                   std::uint32_t kind, std::uint32_t new_kind);

struct Trailer {
    std::uint32_t kind = 0;
    std::uint32_t new_kind = 0;
    std::uint32_t word = 0;
    DataUnit data;
};
// Reads the trailer that starts at `offset`; false when the bytes there do not hold one whole.
bool read_trailer(const DataUnit &bytes, std::size_t offset, Trailer &out);

struct VQAGlobals {
    static const Address null_address;
};

template <> struct std::hash<Address> {
    std::size_t operator()(const Address &a) const noexcept { return a.hash(); }
};
