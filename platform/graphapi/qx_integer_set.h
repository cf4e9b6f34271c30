// QXIntegerSet: a set of small non-negative integers (node ids, attribute numbers).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <set>

class QXIntegerSet {
public:
    // The capacity is a hint of the largest member expected; the set grows past it.
    explicit QXIntegerSet(unsigned long capacity = 0) : capacity_(capacity) {}
    QXIntegerSet(std::initializer_list<long> members) {
        for (long m : members)
            insert(m);
    }

    // Negative numbers are not members of any set; inserting one does nothing.
    void insert(long member) {
        if (member >= 0)
            members_.insert(member);
    }
    void remove(long member) { members_.erase(member); }
    bool contains(long member) const { return members_.count(member) != 0; }
    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void clear() { members_.clear(); }
    unsigned long capacity() const { return capacity_; }

    std::set<long>::const_iterator begin() const { return members_.begin(); }
    std::set<long>::const_iterator end() const { return members_.end(); }
    bool operator==(const QXIntegerSet& other) const { return members_ == other.members_; }

private:
    unsigned long capacity_ = 0;
    std::set<long> members_;
};
