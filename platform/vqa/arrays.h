// Counted arrays of the management API: OidArray, Asn1ValueArray, I32Array.
//
// Callers fill parallel arrays by index after a resize, so a resize discards the old contents
// and leaves n default elements (empty ids, empty values, zeros).
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T> class VqaArray {
public:
    VqaArray() = default;
    explicit VqaArray(std::size_t n) : items_(n) {}

    void resize(std::size_t n) {
        items_.clear();
        items_.resize(n);
    }
    int num() const { return static_cast<int>(items_.size()); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    T &operator[](std::size_t i) {
        assert(i < items_.size());
        return items_[i];
    }
    const T &operator[](std::size_t i) const {
        assert(i < items_.size());
        return items_[i];
    }

    void append(const T &item) { items_.push_back(item); }
    void append(T &&item) { items_.push_back(std::move(item)); }
    void clear() { items_.clear(); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool operator==(const VqaArray &) const = default;

private:
    std::vector<T> items_;
};

using OidArray = VqaArray<Oid>;
using Asn1ValueArray = VqaArray<Asn1Value>;
using I32Array = VqaArray<std::int32_t>;
