// DataUnit: a counted byte string, used for names, texts, property keys and encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class DataUnit {
public:
    DataUnit() = default;
    // The bytes of a C string, without its terminating NUL; a null pointer gives the empty unit.
    DataUnit(const char* text);
    DataUnit(const void* bytes, std::size_t length);
    DataUnit(std::string_view text);
    DataUnit(const std::string& text) : DataUnit(std::string_view(text)) {}
    explicit DataUnit(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t length() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // The bytes as text (they may hold NULs, which are kept).
    std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }
    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }

    void append(const void* bytes, std::size_t length);
    void clear() { bytes_.clear(); }

    bool operator==(const DataUnit& other) const = default;
    auto operator<=>(const DataUnit& other) const = default;

    // For HashImpl: a hash of the bytes, and a comparison that answers 0 when equal.
    static unsigned long hash(const DataUnit& unit);
    static int equiv(const DataUnit& a, const DataUnit& b);

    // Printable form: the text when every byte is printable, otherwise hex octets.
    std::string format() const;

private:
    std::vector<std::uint8_t> bytes_;
};

std::ostream& operator<<(std::ostream& out, const DataUnit& unit);

// Frees a unit handed out by pointer (kept for callers written against the platform's C form).
void deldu(DataUnit* unit);
