// Byte strings and host variables.
#include "dbkit/value.h"

#include <cstring>

namespace dbkit {

Blob::Blob(const void* data, std::size_t size) {
    assign(data, size);
}

void Blob::assign(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // A null pointer gives an empty blob whatever the size, so assign(nullptr, 5) clears bytes_
    // and never forms the range p to p + 5.
    if (size == 0 || p == nullptr)
        bytes_.clear();
    else
        bytes_.assign(p, p + size);
}

Value HostVar::read() const {
    // The indicator is tested first, so the variable's content does not matter while it is true.
    if (null_indicator_ != nullptr && *null_indicator_)
        return Null{};
    return std::visit(
        [](auto* p) -> Value {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
            // The integer targets all fit a signed 64-bit value, so a uint32_t of 4294967295 stays
            // positive.
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Blob>)
                return *p;
            else if constexpr (std::is_floating_point_v<T>)
                return static_cast<double>(*p);
            else
                return static_cast<std::int64_t>(*p);
        },
        target_);
}

} // namespace dbkit
