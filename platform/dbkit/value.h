// Values that go into and come out of statements: byte strings, literal values and host
// variables (a caller's variable bound by reference and read when the statement runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dbkit {

// A byte string: SQLite BLOB, PostgreSQL bytea.
class Blob {
public:
    Blob() = default;
    Blob(const void* data, std::size_t size);
    explicit Blob(std::string_view bytes) : Blob(bytes.data(), bytes.size()) {}
    explicit Blob(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t length() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void clear() { bytes_.clear(); }
    void assign(const void* data, std::size_t size);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    friend bool operator==(const Blob&, const Blob&) = default;

private:
    std::vector<std::uint8_t> bytes_;
};

struct Null {
    friend bool operator==(Null, Null) { return true; }
};

// One value: NULL, an integer (every integer width), a double, a text or a blob.
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// A caller's variable, bound by address. The statement reads it each time it executes, so the
// variable must outlive every statement it is bound into. With a null indicator, the value
// sent is NULL while *null_indicator is true.
class HostVar {
public:
    using Target = std::variant<const std::int16_t*, const std::uint16_t*, const std::int32_t*,
                                const std::uint32_t*, const std::int64_t*, const float*,
                                const double*, const std::string*, const Blob*>;

    explicit HostVar(Target target, const bool* null_indicator = nullptr)
        : target_(target), null_indicator_(null_indicator) {}

    // The variable's current value.
    Value read() const;

private:
    Target target_;
    const bool* null_indicator_;
};

// bind(x) binds the variable x itself, not its current value.
inline HostVar bind(const std::int16_t& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const std::uint16_t& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const std::int32_t& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const std::uint32_t& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const std::int64_t& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const float& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const double& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const std::string& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
inline HostVar bind(const Blob& v, const bool* null_ind = nullptr) {
    return HostVar(&v, null_ind);
}
// Temporaries would dangle: binding one is refused at compile time.
template <typename T> HostVar bind(const T&&, const bool* = nullptr) = delete;

} // namespace dbkit
