// Oid: an OBJECT IDENTIFIER held as its content octets (the encoding without tag and length).
#pragma once

#include "vqa/data_unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Oid {
public:
    Oid() = default;
    // From dotted ("1.3.6.1") or blank-separated ("1 3 6 1", "{ 1 3 6 1 }") text. Malformed text
    // gives the empty Oid; use parse() to tell failure apart.
    explicit Oid(std::string_view text);
    explicit Oid(const char* text) : Oid(std::string_view(text ? text : "")) {}
    explicit Oid(const std::vector<std::uint32_t>& arcs);

    static std::optional<Oid> parse(std::string_view text);
    // From content octets; nullopt when they are not a well-formed identifier.
    static std::optional<Oid> from_octets(const DataUnit& octets);
    static std::optional<Oid> from_octets(DataUnit&& octets);
    // Whether content octets are a well-formed identifier, as from_octets judges, without a copy.
    static bool valid_octets(const std::uint8_t* p, std::size_t n);

    const DataUnit& octets() const { return octets_; }
    bool empty() const { return octets_.empty(); }
    explicit operator bool() const { return !empty(); }

    std::vector<std::uint32_t> arcs() const;
    std::size_t num_arcs() const;
    // Arc i (0-based); 0 when out of range.
    std::uint32_t get_id(std::size_t i) const;

    std::string dotted() const;     // "1.3.6.1"
    std::string blank_text() const; // "1 3 6 1"

    // True when every arc of this identifier begins `other` (an identifier begins itself).
    bool is_prefix_of(const Oid& other) const;

    bool operator==(const Oid& other) const = default;
    auto operator<=>(const Oid& other) const = default;

private:
    DataUnit octets_;
};

unsigned long hashOid(const Oid& oid);
