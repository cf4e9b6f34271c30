// HashImpl: a hash table of untyped keys and values under the caller's hash and comparison.
//
// The caller computes the hash of a key and passes it with every call; the table compares keys
// (only those of equal hash) with the comparison given at construction, which answers 0 when the
// two keys are equal. Optional destructors make the table own its keys and values: they run when
// an entry is replaced, removed or destroyed. Iteration follows the order of first storing, so a
// table filled the same way is always walked the same way; removing the entry that `next` just
// yielded, or any other, during a walk is safe.
#pragma once

#include <cstddef>
#include <vector>

class HashImpl {
public:
    using CompareFn = int (*)(const void* a, const void* b);
    using DestroyFn = void (*)(void* p);

    explicit HashImpl(CompareFn compare, DestroyFn key_destroy = nullptr,
                      DestroyFn value_destroy = nullptr, std::size_t buckets = 64);
    ~HashImpl();
    HashImpl(const HashImpl&) = delete;
    HashImpl& operator=(const HashImpl&) = delete;

    // Stores `value` under `key`. An equal key already present is replaced with its value
    // (destroyed when the table owns them, unless they are the very objects given).
    bool store(void* key, unsigned long hash, void* value);
    // The value stored under a key equal to `key`, or null.
    void* fetch(const void* key, unsigned long hash) const;
    // Like fetch, telling a stored null value apart from a missing key.
    bool fetch(const void* key, unsigned long hash, void*& value) const;
    // Removes the entry of a key equal to `key`, destroying what the table owns; false when absent.
    bool remove(const void* key, unsigned long hash);
    // Removes every entry, destroying what the table owns.
    void destroy();

    // Starts a walk; then next() yields each entry once until it answers false.
    void iterate();
    bool next(void*& key, void*& value, unsigned long& hash);

    std::size_t entries() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    struct Entry {
        void* key;
        void* value;
        unsigned long hash;
        Entry* chain;            // next in the same bucket
        Entry* prev_in_order;
        Entry* next_in_order;
    };

    Entry* find(const void* key, unsigned long hash) const;
    void unlink(Entry* e);
    void release(Entry* e);
    void grow();

    CompareFn compare_;
    DestroyFn key_destroy_;
    DestroyFn value_destroy_;
    std::vector<Entry*> buckets_;
    Entry* first_ = nullptr;
    Entry* last_ = nullptr;
    Entry* cursor_ = nullptr; // the entry next() yields next
    bool walking_ = false;
    std::size_t count_ = 0;
};

// Adapters from typed functions to the table's untyped ones, for example
// HashImpl(hash_compare<DataUnit, DataUnit::equiv>, hash_delete<DataUnit>, hash_delete<Asn1Value>).
template <class K, int (*F)(const K&, const K&)>
int hash_compare(const void* a, const void* b) {
    return F(*static_cast<const K*>(a), *static_cast<const K*>(b));
}

template <class T>
void hash_delete(void* p) {
    delete static_cast<T*>(p);
}
