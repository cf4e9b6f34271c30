// TopoObject and TopoPersist.
#include "model/topo_object.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"

#include <string>

// Bit selections here tolerate positions past the end of a vector, and an object's class code and
// pending operation follow fixed rules. Assignment carries the operation across but refuses an
// object of another class, while set_operation leaves a pending creation or deletion standing.
// TopoPersist adds the database pointer to that state.
bool any_bit(const BitVec& bits, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to && i < bits.size(); ++i)
        if (bits[i])
            return true;
    return false;
}

BitVec all_bits(std::size_t n) {
    return BitVec(n, true);
}

BitVec bits_of(std::size_t n, std::initializer_list<std::size_t> set) {
    BitVec bits(n, false);
    for (std::size_t i : set)
        if (i < n)
            bits[i] = true;
    return bits;
}

TopoObject& TopoObject::operator=(const TopoObject& other) {
    if (this == &other)
        return *this;
    if (_class != other._class)
        throw TopoException("TopoObject", "operator =",
                            "Illegal assignment: cannot cast " +
                                std::to_string(static_cast<int>(other._class)) + " to " +
                                std::to_string(static_cast<int>(_class)));
    _operation = other._operation;
    return *this;
}

void TopoObject::set_operation(Operation op) {
    // CREATE followed by UPDATE stays CREATE, so the write pass calls create() and not store().
    if (_operation == CREATE || _operation == DELETE)
        return;
    _operation = op;
}

bool TopoObject::instance_of(Class c) const {
    switch (c) {
    case TOPO_OBJECT:
        return true;
    case TOPO_NODE:
        return _class == TOPO_NODE || _class == TOPO_CONTAINER || _class == TOPO_BUS ||
               _class == TOPO_ARRAY || _class == TOPO_MONITOR || _class == TOPO_BUS_CONTAINER;
    case TOPO_CONTAINER:
        return _class == TOPO_CONTAINER || _class == TOPO_ARRAY || _class == TOPO_MONITOR ||
               _class == TOPO_BUS_CONTAINER;
    default:
        // Exact match: a TOPO_BUS_CONTAINER counts as node and container, but not as TOPO_BUS.
        return _class == c;
    }
}

TopoPersist::TopoPersist(Class c) : TopoObject(c, NONE), _db(TopoDB::get_instance()) {}

TopoPersist& TopoPersist::operator=(const TopoPersist& other) {
    // Runs first, so a class mismatch throws before _db changes.
    TopoObject::operator=(other);
    _db = other._db;
    return *this;
}
