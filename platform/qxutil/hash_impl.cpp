// HashImpl: chained buckets for lookup, one list in storing order for walks.
#include "qxutil/hash_impl.h"

// Keeps each entry in two structures at once: a bucket chain for lookup by hash, and a doubly
// linked list in storing order for walks and for rehashing. store and unlink must update both
// together, along with the count and the walk's cursor. Removal goes through unlink and then
// release, so an entry has left the table before its key and value are destroyed.
HashImpl::HashImpl(CompareFn compare, DestroyFn key_destroy, DestroyFn value_destroy,
                   std::size_t buckets)
    : compare_(compare), key_destroy_(key_destroy), value_destroy_(value_destroy),
      buckets_(buckets < 8 ? 8 : buckets, nullptr) {}

HashImpl::~HashImpl() { destroy(); }

HashImpl::Entry* HashImpl::find(const void* key, unsigned long hash) const {
    for (Entry* e = buckets_[hash % buckets_.size()]; e; e = e->chain) {
        if (e->hash == hash && compare_(e->key, key) == 0)
            return e;
    }
    return nullptr;
}

bool HashImpl::store(void* key, unsigned long hash, void* value) {
    // Replacing keeps the entry, so it stays at its old place in the walking order.
    if (Entry* e = find(key, hash)) {
        if (key_destroy_ && e->key != key)
            key_destroy_(e->key);
        if (value_destroy_ && e->value != value)
            value_destroy_(e->value);
        e->key = key;
        e->value = value;
        return true;
    }
    // Allows two entries per bucket on average: 64 buckets grow to 128 when the 129th entry is
    // stored. This must come before the bucket is chosen, as growing changes it.
    if (count_ + 1 > buckets_.size() * 2)
        grow();
    Entry*& head = buckets_[hash % buckets_.size()];
    Entry* e = new Entry{key, value, hash, head, last_, nullptr};
    head = e;
    if (last_)
        last_->next_in_order = e;
    else
        first_ = e;
    last_ = e;
    ++count_;
    // A walk that has passed its last entry still meets entries stored after it.
    if (walking_ && !cursor_)
        cursor_ = e;
    return true;
}

void* HashImpl::fetch(const void* key, unsigned long hash) const {
    Entry* e = find(key, hash);
    return e ? e->value : nullptr;
}

bool HashImpl::fetch(const void* key, unsigned long hash, void*& value) const {
    Entry* e = find(key, hash);
    if (!e)
        return false;
    value = e->value;
    return true;
}

void HashImpl::unlink(Entry* e) {
    Entry** p = &buckets_[e->hash % buckets_.size()];
    while (*p != e)
        p = &(*p)->chain;
    *p = e->chain;
    if (e->prev_in_order)
        e->prev_in_order->next_in_order = e->next_in_order;
    else
        first_ = e->next_in_order;
    if (e->next_in_order)
        e->next_in_order->prev_in_order = e->prev_in_order;
    else
        last_ = e->prev_in_order;
    // A walk about to yield this entry moves on to its successor.
    if (cursor_ == e)
        cursor_ = e->next_in_order;
    --count_;
}

void HashImpl::release(Entry* e) {
    // The entry is out of the table before its destructors run, so they may use the table.
    void* key = e->key;
    void* value = e->value;
    delete e;
    if (key_destroy_)
        key_destroy_(key);
    if (value_destroy_)
        value_destroy_(value);
}

bool HashImpl::remove(const void* key, unsigned long hash) {
    Entry* e = find(key, hash);
    if (!e)
        return false;
    unlink(e);
    release(e);
    return true;
}

void HashImpl::destroy() {
    // first_ is read afresh each round, because the destructors run by release may change the
    // table.
    while (first_) {
        Entry* e = first_;
        unlink(e);
        release(e);
    }
    cursor_ = nullptr;
    walking_ = false;
}

void HashImpl::iterate() {
    cursor_ = first_;
    walking_ = true;
}

bool HashImpl::next(void*& key, void*& value, unsigned long& hash) {
    // Ending the walk here keeps a later store from reviving it.
    if (!walking_ || !cursor_) {
        walking_ = false;
        return false;
    }
    Entry* e = cursor_;
    // Moves on before the entry is handed out, so the caller may remove that entry.
    cursor_ = e->next_in_order;
    key = e->key;
    value = e->value;
    hash = e->hash;
    return true;
}

void HashImpl::grow() {
    std::vector<Entry*> bigger(buckets_.size() * 2, nullptr);
    // Relinks the existing entries by their stored hashes; pointers to them, the cursor included,
    // stay valid.
    for (Entry* e = first_; e; e = e->next_in_order) {
        Entry*& head = bigger[e->hash % bigger.size()];
        e->chain = head;
        head = e;
    }
    buckets_.swap(bigger);
}
