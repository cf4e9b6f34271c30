// TopoNodeCache and TopoReverseCache: the bounded least-recently-used caches of TopoDB.
// A hash index finds an entry by key; an intrusive list orders the entries from least to most
// recently used. Only add and make_current change the order. Elements come from a pool of
// fixed-size blocks so that the churn of a full cache avoids the general allocator.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class TopoNode;

// The list link of a cache element.
struct TopoCacheLink {
    TopoCacheLink* prev = nullptr;
    TopoCacheLink* next = nullptr;
};

struct TopoNodeCacheElem : TopoCacheLink {
    TopoNode* _node = nullptr;
};

struct TopoReverseCacheElem : TopoCacheLink {
    std::list<unsigned int>* _ids = nullptr;
    int _key = 0;
    // Same key, and the same ids (tested in this element's list order) in lists of one length.
    bool operator==(const TopoReverseCacheElem& other) const;
};

namespace topo_cache_detail {

// Fixed-size blocks for one element type, handed out and taken back on one thread.
template <typename Elem> class Pool {
public:
    Elem* get() {
        if (free_.empty()) {
            chunks_.push_back(std::make_unique<Elem[]>(chunk_size));
            for (std::size_t i = 0; i < chunk_size; ++i)
                free_.push_back(&chunks_.back()[i]);
        }
        Elem* e = free_.back();
        free_.pop_back();
        *e = Elem{};
        return e;
    }
    void put(Elem* e) { free_.push_back(e); }

private:
    static constexpr std::size_t chunk_size = 256;
    std::vector<std::unique_ptr<Elem[]>> chunks_;
    std::vector<Elem*> free_;
};

// Intrusive doubly linked list, least recently used first.
class LruList {
public:
    void push_back(TopoCacheLink* e);
    void unlink(TopoCacheLink* e);
    TopoCacheLink* first() const { return head_; }
    std::size_t entries() const { return count_; }

private:
    TopoCacheLink* head_ = nullptr;
    TopoCacheLink* tail_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace topo_cache_detail

class TopoNodeCache {
public:
    explicit TopoNodeCache(int max_size);
    TopoNodeCache(const TopoNodeCache&) = delete;
    TopoNodeCache& operator=(const TopoNodeCache&) = delete;
    ~TopoNodeCache();

    void make_current(unsigned int id);
    // Takes the node over; on a full cache first destroys the least recently used entry.
    void add(TopoNode* node);
    // Hands the node back to the caller.
    TopoNode* remove(unsigned int id);
    void removeAndDestroy(unsigned int id);
    void removeAndDestroyAll();
    void set_max_size(int max_size);

    bool contains(unsigned int id) const { return _dict.count(id) != 0; }
    TopoNodeCacheElem* findValue(unsigned int id) const;
    // The cached node of an id, or null; leaves the recency order alone.
    TopoNode* find(unsigned int id) const;
    std::size_t entries() const { return _lru.entries(); }
    int max_size() const { return _max_size; }
    // Ids from least to most recently used.
    std::vector<unsigned int> ids_in_order() const;

private:
    void evict_first();
    void drop(TopoNodeCacheElem* e, bool destroy_node);

    std::unordered_map<unsigned int, TopoNodeCacheElem*> _dict;
    topo_cache_detail::LruList _lru;
    int _max_size;
    topo_cache_detail::Pool<TopoNodeCacheElem> _pool;
};

class TopoReverseCache {
public:
    explicit TopoReverseCache(int max_size);
    TopoReverseCache(const TopoReverseCache&) = delete;
    TopoReverseCache& operator=(const TopoReverseCache&) = delete;
    ~TopoReverseCache();

    void make_current(int key);
    // Takes the list over; on a full cache first drops the least recently used entry.
    void add(int key, std::list<unsigned int>* ids);
    std::list<unsigned int>* remove(int key);
    void removeAndDestroy(int key);
    void removeAndDestroyAll();
    void set_max_size(int max_size);

    bool contains(int key) const { return _dict.count(key) != 0; }
    TopoReverseCacheElem* findValue(int key) const;
    // The cached list of a key, edited in place by the users, or null.
    std::list<unsigned int>* find(int key) const;
    std::size_t entries() const { return _lru.entries(); }
    int max_size() const { return _max_size; }
    std::vector<int> keys_in_order() const;

private:
    void evict_first();
    void drop(TopoReverseCacheElem* e, bool destroy_list);

    std::unordered_map<int, TopoReverseCacheElem*> _dict;
    topo_cache_detail::LruList _lru;
    int _max_size;
    topo_cache_detail::Pool<TopoReverseCacheElem> _pool;
};
