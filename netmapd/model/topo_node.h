// TopoNode: the persistent network-map node. This unit holds what the unit of work, the node
// cache and the database layer need of it: the class with its id, the attribute bits, the
// severity codes, the change tracking fields and the node working set. The node's attributes,
// setters, relations and persistence build on it.
#pragma once

#include "model/topo_object.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

class TopoNode : public TopoPersist {
public:
    // One number per attribute: its load bit, its change bit and its before-image mark.
    enum Attr {
        NODE_RECORD = 0,
        NAME = 1,
        TYPE_NAME = 2,
        LAYER = 3,
        STATE = 4,
        SEVERITY = 5,
        PROPAGATED_SEVERITY = 6,
        ALARM_COUNT = 7,
        PROPAGATE_UP = 8,
        USER_DATA = 9,
        MO_SET = 10,
        GEO_LOCATION = 11,
        DISPLAY_STATUS = 12,
        PARENTS = 13,
        PEERS = 14,
        PROP_PEERS = 15,
        CHILDREN = 16,
        CHILD_POSITIONS = 17,
        BACKGROUND_IMAGE = 18,
        MAP_CONFIG = 19,
        VIEW_CONFIG_DATA = 20,
        INITIAL_GEO_AREA = 21,
        MONITOR_CHILDREN = 22,
        MONITOR_ROTATION = 23,
        ARRAY_CHILDREN = 24,
        ARRAY_ORIENTATION = 25,
        ARRAY_NUM_COLUMNS = 26,
        ARRAY_CELL_SIZE = 27,
        BUS_POINTS = 28,
        BUS_CONTAINER_POINTS = 29,
    };
    static constexpr std::size_t NUM_ATTRS = 30;
    static constexpr unsigned int NO_ID = 4294967295u;

    enum Severity {
        INDETERMINATE = 0,
        CRITICAL = 1,
        MAJOR = 2,
        MINOR = 3,
        WARNING = 4,
        CLEARED = 5,
    };

    TopoNode() : TopoNode(TOPO_NODE, NO_ID) {}
    explicit TopoNode(unsigned int id) : TopoNode(TOPO_NODE, id) {}
    // Copies every field except the before-image.
    TopoNode(const TopoNode& other);
    TopoNode& operator=(const TopoNode&) = delete;
    ~TopoNode() override;

    const BitVec& changed_bits() const override { return _change_bits; }
    // Pending operation NONE, change bits clear, before-image dropped; load bits stay.
    void reset() override;

    unsigned int get_id() const { return _id; }

    // Destroys every node of the working set and empties it (end of every transaction).
    static void static_reset();

    // The node working set of the running transaction, by id; it owns its nodes.
    static std::unordered_map<unsigned int, TopoNode*> _cache;

    int _has_alarm_info = 0;
    unsigned int _id;
    BitVec _load_bits;
    BitVec _change_bits;
    std::unique_ptr<TopoNode> _before_image;

protected:
    // For the view and bus classes, which carry their own class codes.
    TopoNode(Class c, unsigned int id);
};
