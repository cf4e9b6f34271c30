// The outline over XmOutline.
#include "kits/outline.h"

#include <Xm/Hierarchy.h>
#include <Xm/Outline.h>

// Gives Motif's outline widget a plain function interface. The functions on nodes first ask
// is_node, so null, or a widget that is not a direct child of an outline, gets an empty, null or
// hidden answer, or no effect. States pass between the header's enum and Motif unconverted, which
// works only while these asserts hold.
static_assert(int{kits::outline_always_open} == int{XmAlwaysOpen} &&
                  int{kits::outline_open} == int{XmOpen} &&
                  int{kits::outline_closed} == int{XmClosed} &&
                  int{kits::outline_hidden} == int{XmHidden},
              "the outline's node states are Motif's");
static_assert(sizeof(kits::OutlineNodeStateData) == sizeof(XmHierarchyNodeStateData),
              "the call data is Motif's");

namespace kits {

namespace {

bool is_node(Widget node) {
    return node != nullptr && XtParent(node) != nullptr && is_outline(XtParent(node));
}

} // namespace

Widget create_outline(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    return XtCreateWidget(name, xmOutlineWidgetClass, parent, args, num_args);
}

bool is_outline(Widget w) { return w != nullptr && XtIsSubclass(w, xmOutlineWidgetClass); }

std::vector<Widget> outline_child_nodes(Widget node) {
    std::vector<Widget> out;
    if (!is_node(node))
        return out;
    // Motif hands out a null-terminated copy.
    WidgetList kids = XmHierarchyGetChildNodes(node);
    for (WidgetList k = kids; k != nullptr && *k != nullptr; ++k)
        out.push_back(*k);
    // Frees only the array; the widgets in it stay in the outline.
    XtFree(reinterpret_cast<char *>(kids));
    return out;
}

Widget outline_parent_node(Widget node) {
    if (!is_node(node))
        return nullptr;
    Widget parent = nullptr;
    XtVaGetValues(node, XmNparentNode, &parent, nullptr);
    return parent;
}

int outline_node_state(Widget node) {
    if (!is_node(node))
        return outline_hidden;
    // Motif's own type, since XtVaGetValues stores exactly the resource's size through this
    // pointer.
    XmHierarchyNodeState state = XmOpen;
    XtVaGetValues(node, XmNnodeState, &state, nullptr);
    return state;
}

void outline_set_node_state(Widget node, int state) {
    // States outside 0 to 3 are dropped without a word to the caller.
    if (is_node(node) && state >= outline_always_open && state <= outline_hidden)
        XtVaSetValues(node, XmNnodeState, state, nullptr);
}

void outline_open_ancestors(Widget node) {
    if (is_node(node))
        XmHierarchyOpenAllAncestors(node);
}

} // namespace kits
