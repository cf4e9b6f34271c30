// The Xt argument list object.
#include "guikit/arg_obj.h"

#include <algorithm>
#include <cstring>

// Collects Xt arguments in a growing list and turns them into the plain arrays that Xt calls take.
// Searching, counting and removal all rest on this comparison, which takes names as text and
// values as raw numbers, so two pointers to equal strings differ as values. insert fills the list,
// and args() then takes a snapshot that later changes to the list do not touch.
bool ArgNode::operator==(const ArgNode& other) const {
    if (this == &other) {
        return true;
    }
    const char* a = arg_.name;
    const char* b = other.arg_.name;
    bool sameName = (a == b) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
    return sameName && arg_.value == other.arg_.value;
}

ArgObj::ArgObj() {
    nodes_.reserve(capacity_);
}

ArgObj::ArgObj(const ArgObj& other) : nodes_(other.nodes_), capacity_(other.capacity_) {
    // Copying a vector does not carry over its reserved space, so it is reserved again to match
    // capacity_.
    nodes_.reserve(capacity_);
}

ArgObj::~ArgObj() = default;

int ArgObj::index(const ArgNode& node) const {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i] == node) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ArgObj::insert(const ArgNode& node) {
    // The 65th insertion raises the capacity from 64 to 128.
    if (nodes_.size() == capacity_) {
        capacity_ += growth;
        nodes_.reserve(capacity_);
    }
    nodes_.push_back(node);
}

int ArgObj::occurrencesOf(const ArgNode& node) const {
    return static_cast<int>(
        std::count_if(nodes_.begin(), nodes_.end(), [&](const ArgNode& n) { return n == node; }));
}

// Removes the first match only; later duplicates stay.
bool ArgObj::remove(const ArgNode& node) {
    int i = index(node);
    if (i < 0) {
        return false;
    }
    nodes_.erase(nodes_.begin() + i);
    return true;
}

int ArgObj::removeAll(const ArgNode& node) {
    size_t before = nodes_.size();
    std::erase_if(nodes_, [&](const ArgNode& n) { return n == node; });
    return static_cast<int>(before - nodes_.size());
}

Arg* ArgObj::args() {
    // At least one element, so that an empty list still gives a valid pointer.
    auto array = std::make_unique<Arg[]>(std::max<size_t>(nodes_.size(), 1));
    for (size_t i = 0; i < nodes_.size(); ++i) {
        array[i] = nodes_[i].arg();
    }
    // Moving the unique_ptr, or growing arrays_, leaves the array itself in place, so pointers
    // already handed out stay good.
    arrays_.push_back(std::move(array));
    return arrays_.back().get();
}

void ArgObj::clear() {
    arrays_.clear();
    nodes_.clear();
    nodes_.shrink_to_fit();
    capacity_ = growth;
    nodes_.reserve(capacity_);
}
