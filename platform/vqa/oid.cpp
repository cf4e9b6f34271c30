// Oid: OBJECT IDENTIFIER content octets, from and to text and arcs.
#include "vqa/oid.h"

#include <cctype>

namespace {

// These also separate arcs in `parse`, so an identifier may be spread over tabs and line ends.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Writes `v` in base 128, highest group first, with the high bit on all octets but the last: 840
// is 6 * 128 + 72 and gives 0x86 0x48. Ten groups of 7 bits hold any 64-bit value, and the do loop
// gives zero its one octet.
void put_subid(std::vector<std::uint8_t> &out, std::uint64_t v) {
    std::uint8_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<std::uint8_t>(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.push_back(static_cast<std::uint8_t>(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
}

// Splits content octets into arcs; false when they are not a well-formed identifier.
bool split_arcs(const std::uint8_t *p, std::size_t n, std::vector<std::uint32_t> *arcs,
                std::size_t *count) {
    // Either output pointer may be null. `count` is written only on success, but `arcs` may
    // already hold some arcs when the result is false.
    if (n == 0)
        return false;
    std::size_t i = 0;
    std::size_t found = 0;
    bool first = true;
    while (i < n) {
        if (p[i] == 0x80)
            return false; // a subidentifier padded with a leading zero group
        std::uint64_t v = 0;
        for (;;) {
            if (i >= n)
                return false; // the last octet still has its high bit
            std::uint8_t b = p[i++];
            // Checked before the shift, so no high bits are lost and an oversized value cannot
            // wrap round to a small one.
            if (v > (UINT64_MAX >> 7))
                return false;
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80))
                break;
        }
        if (first) {
            // The first subidentifier packs two arcs as 40 * x + y. Since y stays below 40 under 0
            // and 1, everything from 80 up belongs to 2: 42 is 1.2, and 120 is 2.40.
            std::uint32_t x = v < 40 ? 0 : v < 80 ? 1 : 2;
            std::uint64_t y = v - std::uint64_t(40) * x;
            if (y > UINT32_MAX)
                return false;
            if (arcs) {
                arcs->push_back(x);
                arcs->push_back(static_cast<std::uint32_t>(y));
            }
            found += 2;
            first = false;
        } else {
            if (v > UINT32_MAX)
                return false;
            if (arcs)
                arcs->push_back(static_cast<std::uint32_t>(v));
            ++found;
        }
    }
    if (count)
        *count = found;
    return true;
}

} // namespace

// Text that does not parse leaves the identifier empty; use `parse` where the failure must be
// noticed.
Oid::Oid(std::string_view text) {
    if (auto oid = parse(text))
        *this = std::move(*oid);
}

Oid::Oid(const std::vector<std::uint32_t> &arcs) {
    // Arcs that cannot be encoded leave the object empty, which `parse` takes as its failure sign.
    // Under 0 and 1 a second arc of 40 or more would read back as a different pair.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
        return;
    std::vector<std::uint8_t> out;
    // Summed in 64 bits, since 80 plus a large second arc can exceed 32. The arcs 1, 2, 840 give
    // 0x2a 0x86 0x48.
    put_subid(out, std::uint64_t(arcs[0]) * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        put_subid(out, arcs[i]);
    octets_ = DataUnit(std::move(out));
}

// Accepts numbers only, with or without braces: "1.2.840" and "{ 1 2 840 }" give the same
// identifier, while named arcs are refused.
std::optional<Oid> Oid::parse(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            return std::nullopt;
        text = trim(text.substr(1, text.size() - 2));
    }
    std::vector<std::uint32_t> arcs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        std::uint64_t v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            // Tested at each digit, so a long digit run is refused before `v` can overflow.
            if (v > UINT32_MAX)
                return std::nullopt;
            ++i;
        }
        arcs.push_back(static_cast<std::uint32_t>(v));
        if (i == text.size())
            break;
        // One separator: a single dot, or a run of blanks.
        if (text[i] == '.') {
            ++i;
            // A dot must be followed directly by a digit: "1.2." fails here, "1..2" and "1. 2" at
            // the digit test of the next round.
            if (i == text.size())
                return std::nullopt;
        } else if (is_blank(text[i])) {
            while (i < text.size() && is_blank(text[i]))
                ++i;
        } else {
            return std::nullopt;
        }
    }
    Oid oid(arcs);
    if (oid.empty())
        return std::nullopt;
    return oid;
}

// The octets are checked but kept exactly as given, with no re-encoding.
std::optional<Oid> Oid::from_octets(const DataUnit &octets) {
    if (!valid_octets(octets.data(), octets.length()))
        return std::nullopt;
    Oid oid;
    oid.octets_ = octets;
    return oid;
}

std::optional<Oid> Oid::from_octets(DataUnit &&octets) {
    // The check comes before the move, so refused octets stay with the caller.
    if (!valid_octets(octets.data(), octets.length()))
        return std::nullopt;
    Oid oid;
    oid.octets_ = std::move(octets);
    return oid;
}

bool Oid::valid_octets(const std::uint8_t *p, std::size_t n) {
    // A high bit on the last octet means a subidentifier was cut short. Testing it first lets the
    // loop below ignore unfinished ones.
    if (n == 0 || (p[n - 1] & 0x80))
        return false;
    // Subidentifiers of up to four octets hold 28 bits and fit whatever arc they encode; only a
    // longer one needs the full reading of its value.
    unsigned run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (b & 0x80) {
            if (run == 0 && b == 0x80)
                return false; // a subidentifier padded with a leading zero group
            // Four high bits in a row mean at least five octets, 35 bits, so the value must be
            // known. 0x90 0x80 0x80 0x80 0x00 is 2^32: too large for a later arc, yet valid in
            // first place, where 80 is taken off.
            if (++run == 4)
                return split_arcs(p, n, nullptr, nullptr);
        } else {
            run = 0;
        }
    }
    return true;
}

std::vector<std::uint32_t> Oid::arcs() const {
    std::vector<std::uint32_t> out;
    // Drops the arcs gathered before a failure; an empty identifier gives an empty list.
    if (!split_arcs(octets_.data(), octets_.length(), &out, nullptr))
        out.clear();
    return out;
}

// Counts without building the list; the first subidentifier counts as two arcs.
std::size_t Oid::num_arcs() const {
    std::size_t n = 0;
    return split_arcs(octets_.data(), octets_.length(), nullptr, &n) ? n : 0;
}

// Zero may be a real arc or an index past the end; num_arcs tells them apart. Each call decodes
// the whole identifier, so a loop does better with one arcs() result.
std::uint32_t Oid::get_id(std::size_t i) const {
    auto a = arcs();
    return i < a.size() ? a[i] : 0;
}

// Empty for an empty identifier; otherwise `parse` reads the text back to the same arcs.
std::string Oid::dotted() const {
    std::string out;
    for (std::uint32_t a : arcs()) {
        if (!out.empty())
            out += '.';
        out += std::to_string(a);
    }
    return out;
}

std::string Oid::blank_text() const {
    std::string out;
    for (std::uint32_t a : arcs()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(a);
    }
    return out;
}

// Octets can be compared without decoding because padded subidentifiers are refused, which leaves
// one encoding per identifier. An identifier is a prefix of itself; an empty one is a prefix of
// nothing.
bool Oid::is_prefix_of(const Oid &other) const {
    const std::size_t n = octets_.length();
    if (n == 0 || n > other.octets_.length())
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (octets_.data()[i] != other.octets_.data()[i])
            return false;
    // The prefix ends where a subidentifier of the other ends (its last octet has no high bit).
    return !(octets_.data()[n - 1] & 0x80);
}

// Hashes the content octets directly, which works because equal arcs have equal octets.
unsigned long hashOid(const Oid &oid) {
    return DataUnit::hash(oid.octets());
}
