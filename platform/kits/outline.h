// The outline of the tools' browsers and filter editor on Motif 2.3's own outline widget: every
// child is a node, placed under the node its "parentNode" names and before the node that
// "insertBefore" names; "nodeState" opens and closes it and "nodeStateCallback" tells of the
// user's changes (call data: the node widget and its new state).
#pragma once

#include <X11/Intrinsic.h>

#include <vector>

namespace kits {

// Node states as the constraint "nodeState" takes them.
enum OutlineNodeState : unsigned char {
    outline_always_open = 0,
    outline_open = 1,
    outline_closed = 2,
    outline_hidden = 3,
};

// The call data of "nodeStateCallback".
struct OutlineNodeStateData {
    Widget widget;
    int state;
};

// Created unmanaged.
Widget create_outline(Widget parent, const char *name, ArgList args = nullptr,
                      Cardinal num_args = 0);
bool is_outline(Widget w);
// The nodes directly under `node` (a node of an outline), in their order.
std::vector<Widget> outline_child_nodes(Widget node);
Widget outline_parent_node(Widget node);
int outline_node_state(Widget node);
void outline_set_node_state(Widget node, int state);
// Opens every node above `node`, so that it is shown.
void outline_open_ancestors(Widget node);

} // namespace kits
