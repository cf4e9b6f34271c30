// The transfer buffer of filter subtrees.
#include "bit_stream.h"

#include <cstring>
#include <limits>
#include <new>

// Throughout, m_read <= m_length <= m_capacity: bytes taken, bytes written, bytes allocated.
BitStream::BitStream() : m_data(new char[STEP]), m_capacity(STEP) {}

// Copies the bytes, ready to be read, with STEP bytes to spare. A null pointer or a negative count
// gives an empty stream.
BitStream::BitStream(const char* bytes, int n) {
    if (n < 0 || !bytes)
        n = 0;
    // Added in 64 bits, so a huge n cannot overflow; such an n also gives an empty stream.
    const int64_t cap = static_cast<int64_t>(n) + STEP;
    if (cap > std::numeric_limits<int32_t>::max())
        n = 0;
    m_capacity = n + STEP;
    m_data.reset(new char[static_cast<size_t>(m_capacity)]);
    if (n)
        std::memcpy(m_data.get(), bytes, static_cast<size_t>(n));
    m_length = n;
}

void BitStream::clear() {
    m_data.reset(new char[STEP]);
    m_capacity = STEP;
    m_length = 0;
    m_read = 0;
}

bool BitStream::allocate(int32_t extra) {
    const int64_t need = static_cast<int64_t>(m_length) + extra;
    if (need <= m_capacity)
        return true;
    // Rounds up to whole steps. Capacity 200, length 190 and 250 more bytes: need is 440, (440 -
    // 200 + 199) / 200 is 2, the new capacity 600.
    const int64_t steps = (need - m_capacity + m_step - 1) / m_step;
    const int64_t cap = m_capacity + steps * m_step;
    if (cap > std::numeric_limits<int32_t>::max())
        return false;
    // Without an exception, so a failed allocation returns false and leaves the old buffer in
    // place.
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[static_cast<size_t>(cap)]);
    if (!bigger)
        return false;
    if (m_length)
        std::memcpy(bigger.get(), m_data.get(), static_cast<size_t>(m_length));
    m_data = std::move(bigger);
    m_capacity = static_cast<int32_t>(cap);
    return true;
}

bool BitStream::append(const char* bytes, int32_t n) {
    if (!allocate(n))
        return false;
    std::memcpy(m_data.get() + m_length, bytes, static_cast<size_t>(n));
    m_length += n;
    return true;
}

bool BitStream::store(const char& c) {
    return append(&c, 1);
}

bool BitStream::store(const int& i) {
    // Shifted as unsigned; 258 is written as 0, 0, 1, 2.
    const auto u = static_cast<uint32_t>(i);
    const char bytes[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                           static_cast<char>(u >> 8), static_cast<char>(u)};
    return append(bytes, 4);
}

bool BitStream::store(const CMISFilterTreeNodeType& t) {
    return store(static_cast<int>(t));
}

bool BitStream::store(const char* s) {
    // Nothing marks the skipped string, so a reader must not expect one here.
    if (!s)
        return true;
    const size_t n = std::strlen(s) + 1;
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return append(s, static_cast<int32_t>(n));
}

bool BitStream::get(char& c) {
    if (remaining() < 1)
        return false;
    c = m_data[static_cast<size_t>(m_read++)];
    return true;
}

bool BitStream::get(int& i) {
    if (remaining() < 4)
        return false;
    // Read as unsigned bytes, or a byte above 127 would be sign-extended and spoil the higher
    // ones.
    const auto* p = reinterpret_cast<const unsigned char*>(m_data.get() + m_read);
    const uint32_t u =
        (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    i = static_cast<int>(u);
    m_read += 4;
    return true;
}

bool BitStream::get(CMISFilterTreeNodeType& t) {
    int i = 0;
    if (!get(i))
        return false;
    t = static_cast<CMISFilterTreeNodeType>(i);
    return true;
}

bool BitStream::get(std::string& s) {
    const char* start = m_data.get() + m_read;
    const void* nul = std::memchr(start, '\0', static_cast<size_t>(remaining()));
    if (!nul)
        return false;
    const auto n = static_cast<int32_t>(static_cast<const char*>(nul) - start);
    s.assign(start, static_cast<size_t>(n));
    // The NUL is stepped over but not put into the string.
    m_read += n + 1;
    return true;
}
