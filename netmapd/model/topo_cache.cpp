// TopoNodeCache and TopoReverseCache.
#include "model/topo_cache.h"

#include "model/topo_node.h"

#include <algorithm>

namespace topo_cache_detail {

// The tail is the most recently used end. In an empty list the element becomes both head and tail.
// It must not be linked already, because its old neighbours are not updated.
void LruList::push_back(TopoCacheLink* e) {
    e->prev = tail_;
    e->next = nullptr;
    if (tail_)
        tail_->next = e;
    else
        head_ = e;
    tail_ = e;
    ++count_;
}

// The element must be in this list: a null prev is taken to mean that it is the head, and a null
// next that it is the tail. Unlinking the only element leaves both ends null.
void LruList::unlink(TopoCacheLink* e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        head_ = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        tail_ = e->prev;
    e->prev = e->next = nullptr;
    --count_;
}

} // namespace topo_cache_detail

namespace {

// A maximum below 1 would make the cache grow without bound (or never hold a new entry): the
// smallest cache holds one entry.
int sane_max(int max_size) {
    return std::max(max_size, 1);
}

} // namespace

// Compares the keys and then the ids without regard to their order, so 1, 2 equals 2, 1. A null
// list counts as an empty one.
bool TopoReverseCacheElem::operator==(const TopoReverseCacheElem& other) const {
    if (_key != other._key)
        return false;
    const std::list<unsigned int> empty;
    const std::list<unsigned int>& mine = _ids ? *_ids : empty;
    const std::list<unsigned int>& theirs = other._ids ? *other._ids : empty;
    for (unsigned int id : mine)
        if (std::find(theirs.begin(), theirs.end(), id) == theirs.end())
            return false;
    return mine.size() == theirs.size();
}

// ---- TopoNodeCache ----

TopoNodeCache::TopoNodeCache(int max_size) : _max_size(sane_max(max_size)) {}

// The cache owns its nodes and deletes those still in it. A node taken out with remove belongs to
// the caller.
TopoNodeCache::~TopoNodeCache() {
    removeAndDestroyAll();
}

// Moves the entry to the end that is evicted last. find does not do this, so a mere lookup does
// not protect a node from eviction. An unknown id is ignored.
void TopoNodeCache::make_current(unsigned int id) {
    auto it = _dict.find(id);
    if (it == _dict.end())
        return;
    _lru.unlink(it->second);
    _lru.push_back(it->second);
}

// Does not touch the index: callers erase the entry from _dict themselves, or it would point to an
// element that is back in the pool.
void TopoNodeCache::drop(TopoNodeCacheElem* e, bool destroy_node) {
    _lru.unlink(e);
    if (destroy_node)
        delete e->_node;
    _pool.put(e);
}

void TopoNodeCache::evict_first() {
    auto* e = static_cast<TopoNodeCacheElem*>(_lru.first());
    // The key is read from the node, so the index entry has to go before drop deletes the node.
    // For the same reason a node's _id must not change while it is cached. The list must not be
    // empty here.
    _dict.erase(e->_node->_id);
    drop(e, true);
}

void TopoNodeCache::add(TopoNode* node) {
    if (!node)
        return;
    // A second copy of a cached id replaces the first, so index and list stay one-to-one.
    if (contains(node->_id))
        removeAndDestroy(node->_id);
    // The check comes after the replacement above, so renewing an entry in a full cache evicts
    // nobody: with a maximum of 2 and nodes 1 and 2 cached, a new copy of 2 leaves 1 in place.
    if (_lru.entries() >= static_cast<std::size_t>(_max_size))
        evict_first();
    TopoNodeCacheElem* e = _pool.get();
    e->_node = node;
    _lru.push_back(e);
    _dict.emplace(node->_id, e);
}

// Hands the node over to the caller without deleting it, or returns null if the id is not cached.
TopoNode* TopoNodeCache::remove(unsigned int id) {
    auto it = _dict.find(id);
    if (it == _dict.end())
        return nullptr;
    TopoNodeCacheElem* e = it->second;
    _dict.erase(it);
    TopoNode* node = e->_node;
    drop(e, false);
    return node;
}

void TopoNodeCache::removeAndDestroy(unsigned int id) {
    // Deleting a null pointer has no effect, so an unknown id needs no check.
    delete remove(id);
}

void TopoNodeCache::removeAndDestroyAll() {
    while (_lru.first())
        evict_first();
}

void TopoNodeCache::set_max_size(int max_size) {
    max_size = sane_max(max_size);
    // Shrinking evicts the least recently used nodes first: going from five entries to a maximum
    // of 2 deletes the three oldest.
    while (_lru.entries() > static_cast<std::size_t>(max_size))
        evict_first();
    _max_size = max_size;
}

TopoNodeCacheElem* TopoNodeCache::findValue(unsigned int id) const {
    auto it = _dict.find(id);
    return it == _dict.end() ? nullptr : it->second;
}

TopoNode* TopoNodeCache::find(unsigned int id) const {
    TopoNodeCacheElem* e = findValue(id);
    return e ? e->_node : nullptr;
}

// Lists the ids from the next one to be evicted to the most recently used.
std::vector<unsigned int> TopoNodeCache::ids_in_order() const {
    std::vector<unsigned int> ids;
    for (TopoCacheLink* l = _lru.first(); l; l = l->next)
        ids.push_back(static_cast<TopoNodeCacheElem*>(l)->_node->_id);
    return ids;
}

// ---- TopoReverseCache ----

TopoReverseCache::TopoReverseCache(int max_size) : _max_size(sane_max(max_size)) {}

TopoReverseCache::~TopoReverseCache() {
    removeAndDestroyAll();
}

void TopoReverseCache::make_current(int key) {
    auto it = _dict.find(key);
    if (it == _dict.end())
        return;
    _lru.unlink(it->second);
    _lru.push_back(it->second);
}

// As in the node cache, the caller has already removed the index entry. With destroy_list false
// the list lives on and belongs to whoever asked for it.
void TopoReverseCache::drop(TopoReverseCacheElem* e, bool destroy_list) {
    _lru.unlink(e);
    if (destroy_list)
        delete e->_ids;
    _pool.put(e);
}

void TopoReverseCache::evict_first() {
    auto* e = static_cast<TopoReverseCacheElem*>(_lru.first());
    _dict.erase(e->_key);
    drop(e, true);
}

// Takes ownership of the list. Unlike a null node, a null list is not turned away: it gets an
// entry under its key like any other.
void TopoReverseCache::add(int key, std::list<unsigned int>* ids) {
    if (contains(key))
        removeAndDestroy(key);
    if (_lru.entries() >= static_cast<std::size_t>(_max_size))
        evict_first();
    TopoReverseCacheElem* e = _pool.get();
    e->_ids = ids;
    e->_key = key;
    _lru.push_back(e);
    _dict.emplace(key, e);
}

// A null result means either that the key is unknown or that its entry holds a null list. The
// entry is gone in both cases.
std::list<unsigned int>* TopoReverseCache::remove(int key) {
    auto it = _dict.find(key);
    if (it == _dict.end())
        return nullptr;
    TopoReverseCacheElem* e = it->second;
    _dict.erase(it);
    std::list<unsigned int>* ids = e->_ids;
    drop(e, false);
    return ids;
}

void TopoReverseCache::removeAndDestroy(int key) {
    delete remove(key);
}

void TopoReverseCache::removeAndDestroyAll() {
    while (_lru.first())
        evict_first();
}

void TopoReverseCache::set_max_size(int max_size) {
    max_size = sane_max(max_size);
    while (_lru.entries() > static_cast<std::size_t>(max_size))
        evict_first();
    _max_size = max_size;
}

TopoReverseCacheElem* TopoReverseCache::findValue(int key) const {
    auto it = _dict.find(key);
    return it == _dict.end() ? nullptr : it->second;
}

// Returns null for an unknown key and for an entry with a null list alike; findValue tells the two
// apart. The list still belongs to the cache, and the order of use does not change.
std::list<unsigned int>* TopoReverseCache::find(int key) const {
    TopoReverseCacheElem* e = findValue(key);
    return e ? e->_ids : nullptr;
}

std::vector<int> TopoReverseCache::keys_in_order() const {
    std::vector<int> keys;
    for (TopoCacheLink* l = _lru.first(); l; l = l->next)
        keys.push_back(static_cast<TopoReverseCacheElem*>(l)->_key);
    return keys;
}
