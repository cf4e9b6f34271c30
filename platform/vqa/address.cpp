// Address: hashing, equality and printing on the byte string.
#include "vqa/address.h"

#include <algorithm>
#include <ostream>
#include <vector>

// Hashes and prints addresses, and writes and reads the trailers that follow an address value. The
// first attach_trailer writes in place at an offset; the second uses it to append to a copy of a
// value. read_trailer takes the same layout apart.
const Address VQAGlobals::null_address{};

// The order of the bytes does not count: 1,2 and 2,1 both give 3, and equality tells them apart.
// No bytes give 0.
unsigned long Address::hash() const {
    unsigned long sum = 0;
    for (std::uint8_t b : value_.bytes())
        sum += b;
    return sum;
}

std::string Address::format() const {
    return "{" + std::to_string(word1_) + "," + std::to_string(form_) + "," + value_.format() + "}";
}

std::ostream &operator<<(std::ostream &out, const Address &address) {
    return out << address.format();
}

namespace {

void put_be32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get_be32(const std::uint8_t *p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

} // namespace

int attach_trailer(DataUnit &buffer, const DataUnit &data, std::uint32_t word, std::size_t offset,
                   std::uint32_t kind, std::uint32_t new_kind) {
    // Each kind gets one byte and the length four, so larger values are refused before the buffer
    // is touched.
    if (kind > 0xFF || new_kind > 0xFF || data.length() > 0xFFFFFFFFu)
        return 0;
    // A copy first: `data` may be `buffer` itself.
    std::vector<std::uint8_t> d(data.bytes());
    auto &b = buffer.bytes();
    // With offset 20 and 5 data bytes the buffer must hold 20 + 10 + 5 = 35 bytes; a longer one
    // keeps its size.
    std::size_t need = offset + trailer_header_size + d.size();
    if (b.size() < need)
        b.resize(need, 0);
    // Taken only after the resize, which may move the bytes.
    std::uint8_t *p = b.data() + offset;
    p[0] = static_cast<std::uint8_t>(kind);
    p[1] = static_cast<std::uint8_t>(new_kind);
    put_be32(p + 2, word);
    put_be32(p + 6, static_cast<std::uint32_t>(d.size()));
    std::copy(d.begin(), d.end(), p + trailer_header_size);
    return 1;
}

int attach_trailer(const DataUnit &value, const DataUnit &data, DataUnit &out, std::uint32_t word,
                   std::uint32_t kind, std::uint32_t new_kind) {
    // Working on a copy leaves `out` unchanged on failure.
    DataUnit result = value;
    if (attach_trailer(result, data, word, value.length(), kind, new_kind) != 1)
        return 0;
    out = std::move(result);
    return 1;
}

bool read_trailer(const DataUnit &bytes, std::size_t offset, Trailer &out) {
    if (offset > bytes.length() || bytes.length() - offset < trailer_header_size)
        return false;
    const std::uint8_t *p = bytes.data() + offset;
    std::uint32_t len = get_be32(p + 6);
    // The test above has shown that a whole header fits, so this subtraction cannot wrap.
    if (bytes.length() - offset - trailer_header_size < len)
        return false;
    out.kind = p[0];
    out.new_kind = p[1];
    out.word = get_be32(p + 2);
    out.data = DataUnit(p + trailer_header_size, len);
    return true;
}
