// DataUnit: counted byte strings, their hash and their printable form.
#include "vqa/data_unit.h"

#include <cstring>
#include <ostream>

// Builds byte strings from C strings, raw memory or views, copying the bytes in, and offers a hash
// and a printable form of them. A null pointer or a zero length gives the empty unit or appends
// nothing, so callers need no check of their own.
DataUnit::DataUnit(const char *text) {
    if (text)
        bytes_.assign(text, text + std::strlen(text));
}

DataUnit::DataUnit(const void *bytes, std::size_t length) {
    if (bytes && length) {
        auto p = static_cast<const std::uint8_t *>(bytes);
        bytes_.assign(p, p + length);
    }
}

DataUnit::DataUnit(std::string_view text) : bytes_(text.begin(), text.end()) {}

void DataUnit::append(const void *bytes, std::size_t length) {
    if (!bytes || !length)
        return;
    auto p = static_cast<const std::uint8_t *>(bytes);
    bytes_.insert(bytes_.end(), p, p + length);
}

unsigned long DataUnit::hash(const DataUnit &unit) {
    // FNV-1a: cheap, and spreads names that differ only in their last bytes.
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : unit.bytes_) {
        h ^= b;
        h *= 1099511628211ull;
    }
    // Where unsigned long has 32 bits, this keeps the low half of the hash.
    return static_cast<unsigned long>(h);
}

int DataUnit::equiv(const DataUnit &a, const DataUnit &b) {
    return a == b ? 0 : 1;
}

// The bytes 41 0a give "41 0a", because 0a is not printable; the text "41 0a" looks the same, so
// the result cannot be turned back into bytes.
std::string DataUnit::format() const {
    bool printable = true;
    for (std::uint8_t b : bytes_) {
        if (b < 0x20 || b > 0x7e) {
            printable = false;
            break;
        }
    }
    if (printable)
        return str();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Room for two digits and a blank for each byte.
    out.reserve(bytes_.size() * 3);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0x0f];
    }
    return out;
}

std::ostream &operator<<(std::ostream &out, const DataUnit &unit) {
    return out << unit.format();
}

void deldu(DataUnit *unit) {
    delete unit;
}
