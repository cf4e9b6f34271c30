// ArgObj: a growing list of Xt arguments collected before a widget is created or changed.
#pragma once

#include <X11/Intrinsic.h>

#include <memory>
#include <vector>

class ArgNode {
public:
    ArgNode() = default;
    ArgNode(const ArgNode&) = default;
    ArgNode(const Arg& a) : arg_(a) {}
    ArgNode& operator=(const ArgNode&) = default;

    // Same names as text and same values.
    bool operator==(const ArgNode& other) const;

    const Arg& arg() const { return arg_; }
    void arg(const Arg a) { arg_ = a; }
    operator Arg() const { return arg_; }

private:
    Arg arg_{}; // the name is not copied
};

class ArgObj {
public:
    static constexpr size_t growth = 64;

    ArgObj();
    // Copies the nodes; the copy builds its own argument arrays.
    ArgObj(const ArgObj& other);
    ArgObj& operator=(const ArgObj&) = delete;
    virtual ~ArgObj();

    virtual int index(const ArgNode& node) const;
    virtual void insert(const ArgNode& node);
    virtual int occurrencesOf(const ArgNode& node) const;
    virtual bool remove(const ArgNode& node);
    virtual int removeAll(const ArgNode& node);

    int entries() const { return static_cast<int>(nodes_.size()); }
    size_t capacity() const { return capacity_; }
    const ArgNode& operator[](int i) const { return nodes_[static_cast<size_t>(i)]; }

    // A new array of the nodes in order, valid until clear() or destruction (arrays of earlier
    // calls stay valid too); pass entries() as its count.
    Arg* args();
    // Frees the argument arrays, empties the list, capacity back to 64.
    void clear();

private:
    std::vector<ArgNode> nodes_;
    size_t capacity_ = growth;
    std::vector<std::unique_ptr<Arg[]>> arrays_;
};
