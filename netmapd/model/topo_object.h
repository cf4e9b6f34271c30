// TopoObject and TopoPersist: the class code and pending operation of every persistent topology
// object, and the four persistence operations the unit of work drives.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

class TopoDB;

// Attribute bits of a persistent object: load, change and restore/store selections.
using BitVec = std::vector<bool>;

// True when any bit in [from, to] is set.
bool any_bit(const BitVec& bits, std::size_t from, std::size_t to);
inline bool test_bit(const BitVec& bits, std::size_t i) {
    return i < bits.size() && bits[i];
}
BitVec all_bits(std::size_t n);
// n bits with only the listed ones set.
BitVec bits_of(std::size_t n, std::initializer_list<std::size_t> set);

class TopoObject {
public:
    enum Class {
        TOPO_OBJECT = 0,
        TOPO_NODE = 1,
        TOPO_TYPE = 2,
        TOPO_CONTAINER = 3,
        TOPO_BUS = 4,
        TOPO_ARRAY = 5,
        TOPO_MONITOR = 6,
        TOPO_BUS_CONTAINER = 7,
        TOPO_NODE_DB = 8,
        TOPO_VIEW_DB = 9,
        TOPO_TYPE_DB = 10,
    };
    enum Operation { CREATE = 0, NONE = 1, UPDATE = 2, DELETE = 3 };

    TopoObject(Class c, Operation op) : _class(c), _operation(op) {}
    TopoObject(const TopoObject&) = default;
    // Between objects of one class only; copies the pending operation, never the class code.
    TopoObject& operator=(const TopoObject& other);
    virtual ~TopoObject() = default;

    virtual const BitVec& changed_bits() const = 0;
    virtual void reset() { _operation = NONE; }

    Class get_class() const { return _class; }
    Operation get_operation() const { return _operation; }
    // A pending CREATE or DELETE is kept whatever is asked.
    void set_operation(Operation op);
    bool instance_of(Class c) const;

    Class _class;
    Operation _operation;
};

class TopoPersist : public TopoObject {
public:
    explicit TopoPersist(Class c);
    TopoPersist(const TopoPersist&) = default;
    TopoPersist& operator=(const TopoPersist& other);

    virtual void create() = 0;
    virtual void remove() = 0;
    virtual void restore(const BitVec& bits) = 0;
    virtual void store(const BitVec& bits) = 0;

    TopoDB* _db;
};
