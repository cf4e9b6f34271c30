// A node whose persistence only records what the unit of work asked of it: enough to test the
// unit of work, the node cache and the object base before node persistence exists.
#pragma once

#include "model/topo_node.h"

#include <string>
#include <vector>

inline std::vector<std::string>& stub_log() {
    static std::vector<std::string> log;
    return log;
}

class StubNode : public TopoNode {
public:
    explicit StubNode(unsigned int id, Class c = TOPO_NODE) : TopoNode(c, id) {}
    StubNode(const StubNode&) = default;
    ~StubNode() override { ++destroyed(); }

    void create() override { stub_log().push_back("create " + std::to_string(_id)); }
    void remove() override { stub_log().push_back("remove " + std::to_string(_id)); }
    void restore(const BitVec&) override {}
    void store(const BitVec&) override { stub_log().push_back("store " + std::to_string(_id)); }

    // Puts the node in the working set, which owns it, and returns it.
    static StubNode* make(unsigned int id, Class c = TOPO_NODE) {
        auto* n = new StubNode(id, c);
        TopoNode::_cache[id] = n;
        return n;
    }
    static int& destroyed() {
        static int count = 0;
        return count;
    }
};
