// BitStream: the growable byte buffer that carries a filter subtree through the clipboard and
// drag and drop; integers most significant byte first. Every read is bounded by the bytes
// written: a read past them fails and leaves the read position where it was.
#pragma once

#include "cmis_filter_tree.h"

#include <cstdint>
#include <memory>
#include <string>

class BitStream {
public:
    static constexpr int32_t STEP = 200;

    BitStream();
    BitStream(const char* bytes, int n);
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Each store is false, writing nothing, when the buffer cannot grow.
    bool store(const char& c);
    bool store(const int& i);
    bool store(const CMISFilterTreeNodeType& t);
    // The string and its NUL; a null string stores nothing.
    bool store(const char* s);

    bool get(char& c);
    bool get(int& i);
    bool get(CMISFilterTreeNodeType& t);
    // Up to and including the next NUL, which must lie within the written bytes.
    bool get(std::string& s);

    const char* data() const { return m_data.get(); }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }
    // Bytes written and not yet read.
    int remaining() const { return m_length - m_read; }
    void clear();

private:
    // Grows by whole steps until `extra` more bytes fit.
    bool allocate(int32_t extra);
    bool append(const char* bytes, int32_t n);

    std::unique_ptr<char[]> m_data;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    int32_t m_step = STEP;
    int32_t m_read = 0;
};
