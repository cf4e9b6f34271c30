// TopoNode: construction, copy, reset and the node working set.
#include "model/topo_node.h"

std::unordered_map<unsigned int, TopoNode*> TopoNode::_cache;

TopoNode::TopoNode(Class c, unsigned int id)
    : TopoPersist(c), _id(id), _load_bits(NUM_ATTRS, false), _change_bits(NUM_ATTRS, false) {}

TopoNode::TopoNode(const TopoNode& other)
    : TopoPersist(other), _has_alarm_info(other._has_alarm_info), _id(other._id),
      _load_bits(other._load_bits), _change_bits(other._change_bits) {}

TopoNode::~TopoNode() = default;

void TopoNode::reset() {
    TopoObject::reset();
    _before_image.reset();
    _change_bits.assign(NUM_ATTRS, false);
}

void TopoNode::static_reset() {
    auto nodes = std::move(_cache);
    _cache.clear();
    for (auto& [id, node] : nodes)
        delete node;
}
