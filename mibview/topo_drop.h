// Topology nodes in the browser: the topology library started on the program's MIS session, a
// node's name, and the Device field as a drop site for dragged nodes (target NODE_TYPE).
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include <X11/Intrinsic.h>

#include <cstddef>
#include <string>

class GUIMisViewerApp;

// Starts the topology library on `platform`; its result is not looked at.
void init_topo(Platform& platform);
// The name of a topology node; empty when the node cannot be read.
std::string get_name(const char* systemName, long nodeId);

// The first node of NODE_TYPE data: a 4-byte count, a 32-byte MIS name ended by a NUL, the
// node's 4-byte id.
struct NodeTypeData {
    int count = 0;
    std::string mis;
    long id = 0;
};
inline constexpr std::size_t node_type_size = 40;
// False for data too short for one node, a count below 1 or a name without its NUL.
bool readNodeType(const void* data, unsigned long length, NodeTypeData& out);

// Makes the Device field a drop site for topology nodes.
void register_drop_site(Widget field, GUIMisViewerApp* app);
