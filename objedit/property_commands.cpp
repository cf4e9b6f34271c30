// The property window's commands: Apply writes the selected node (or creates the prepared
// one), the name commands keep node_list and the name list in step, and the member, layout,
// background and coordinate controls keep their pages' values and changed flags.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "main_callbacks.h"

#include "property_commands.h"

#include "agent_apply.h"
#include "agent_page.h"
#include "busy_cursor.h"
#include "fchooser.h"
#include "forms/form_util.h"
#include "graphapi/qx_topo_type.h"
#include "header.h"
#include "node.h"
#include "node_loading.h"
#include "pages.h"
#include "topo_names.h"
#include "topo_routines.h"

#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

// Moves what the pages hold into the selected or newly created node, and keeps the rows of the
// name list matched to node_list by index: row 1 is node_list[0]. Most controls on the display
// page just edit their widgets and set its changed flag; apply_button_cb later uses that flag and
// the access rights to decide what is written. Apply passes its outcome to OK through
// exit_objedit, and the names dialog ends the wait in add_name_button_cb through answer. Reports
// can run nested event loops, so apply_running keeps a second Apply from starting inside the
// first.
int exit_objedit = 1;
// Set by the OK and Cancel handlers of the names dialog, and cleared by the loop in
// add_name_button_cb that waits for it, so the next question starts unanswered.
bool answer = false;

namespace {

// True from the start of the writing until each exit of apply_button_cb; an exit that left it set
// would block every later Apply.
bool apply_running = false;
// The file chooser shell is built on first use and then reused for both the image and the map
// file.
bool first_fchooser = true;

// Also handed as a function to Node's writers and to get_topo_pathnames, so that their errors
// appear in the same dialog as those raised here.
void report(const std::string& text) {
    error_dialog(object_config_tool.objedit_dialog, text.c_str(), cancel_error, cancel_error);
}

// Motif returns an allocated copy of the text, which is freed here once the string holds its own;
// a null result reads as an empty field.
std::string field_text(Widget w) {
    char* t = XmTextFieldGetString(w);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

void clear_field(Widget w) {
    XmTextFieldSetString(w, const_cast<char*>(""));
}

// The first selected 1-based position of a list; 0 when none is selected.
int selected_position(Widget list) {
    int* positions = nullptr;
    int count = 0;
    // Motif allocates the position array only when it returns True, so the early return has
    // nothing to free.
    if (!XmListGetSelectedPos(list, &positions, &count) || count <= 0)
        return 0;
    const int first = positions[0];
    XtFree(reinterpret_cast<char*>(positions));
    return first;
}

int item_count(Widget list) {
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    return count;
}

// Position 0 means the end of the list in Motif. The list copies the compound string, so ours is
// freed straight away.
void append_item(Widget list, const std::string& text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
}

void mark_display_changed() {
    if (display_page)
        display_page->changed = 1;
}

// The selected position's items of the two lists change places with the neighbour `step` away.
void move_selected(Widget list, int step) {
    const int p = selected_position(list);
    // With step -1 the first row gives q = 0, and with step 1 the last of 4 rows gives q = 5;
    // item_at refuses both, so a row at the edge stays where it is.
    const int q = p + step;
    std::string a, b;
    if (p == 0 || !item_at(list, p, a) || !item_at(list, q, b))
        return;
    // Both texts were copied out before either row is replaced, so the second replacement does not
    // read what the first one wrote. Selecting q without notification lets the user press the same
    // button again to move the item further.
    XmString sa = XmStringCreateLocalized(const_cast<char*>(a.c_str()));
    XmString sb = XmStringCreateLocalized(const_cast<char*>(b.c_str()));
    XmString at_p[] = {sb};
    XmString at_q[] = {sa};
    XmListReplaceItemsPos(list, at_p, 1, p);
    XmListReplaceItemsPos(list, at_q, 1, q);
    XmListSelectPos(list, q, False);
    XmStringFree(sa);
    XmStringFree(sb);
    mark_display_changed();
}

// A text field's value read as a decimal number; 0 for none.
long field_number(Widget w) {
    // Trailing text is ignored and a field without a leading number gives 0: "12ab" reads as 12,
    // "ab" as 0, "-3" as -3.
    return std::strtol(field_text(w).c_str(), nullptr, 10);
}

// Puts the number in place of the first "%d" by text replacement instead of printf, so a
// translated message lacking the placeholder is simply shown as it is. With value 5, "Can only
// show %d" becomes "Can only show 5".
std::string with_number(int number, const char* text, long value) {
    std::string out = oe_message(number, text);
    if (const auto at = out.find("%d"); at != std::string::npos)
        out.replace(at, 2, std::to_string(value));
    return out;
}

bool show_limit_reached() {
    if (!display_page)
        return false;
    // The limit counts rows already shown: with a maximum of 4, a list of 3 rows takes one more
    // and a list of 4 takes none. A maximum of 0 refuses every addition.
    const long max = display_page->get_max_visible();
    if (item_count(object_config_tool.show_members_list) < max)
        return false;
    report(with_number(201, "Can only show %d", max));
    return true;
}

// The pages and the header show `node`; the types and the user data only `whole`.
void show_entry(Node& node, bool whole) {
    std::string type;
    node.topo().get_type_name(type);
    // The header's type must be updated before show_node runs, because the pages are read as the
    // header's current type decides.
    if (whole && header) {
        header->set_types_sensitivity(1);
        header->update_types(type);
    }
    show_node(node, whole);
    objedit_trace("shown", node.name());
}

// What the display page holds for writing.
DisplayEdit display_edit() {
    DisplayEdit edit;
    if (!display_page)
        return edit;
    edit.propagate = display_page->get_propagate() != 0;
    // Receives the hidden members, which the getters hand out but which are not part of the edit;
    // only the visible ones are written.
    std::vector<std::string> hidden;
    display_page->get_monitor(edit.monitor_visible, hidden, edit.rotation);
    // The array's fields are read only for an array: a bad cell width is then reported.
    if (header && QXTopoType::is_array(header->get_current_type_name()))
        display_page->get_array(edit.array_visible, hidden, edit.orientation, edit.columns,
                                edit.cell);
    return edit;
}

void write_coordinates(Node& node) {
    if (!coord_page)
        return;
    // Passes both what was shown and what the fields hold now, in plain and geographic form, so
    // that the node can tell which of them the user edited.
    node.set_coordinates(coord_page->shown_location(), coord_page->shown_geo(),
                         coord_page->get_coord(), coord_page->get_geo());
}

void write_background(Node& node) {
    if (!display_page)
        return;
    std::string image, map;
    display_page->get_background(image, map);
    node.set_background_properties(image, map, report);
}

void write_object_desc(Node& node) {
    // When the node's own user data could not be read, the editors do not reflect what is stored,
    // and writing them would overwrite it.
    if (object_page && !object_page->unreadable)
        node.set_object_desc(object_page->edits(), report);
}

// A name with a double quote cannot be looked up or written: message 221, the field emptied.
bool refuse_quoted_name() {
    const std::string typed = field_text(object_config_tool.name_text_field);
    if (typed.find('"') == std::string::npos)
        return false;
    report(oe_message(221, "Can't handle double quotes in name field."));
    clear_field(object_config_tool.name_text_field);
    return true;
}

// Writes the node at the selected entry of the name list, each attribute only under its right.
Node* write_selected(bool several) {
    // List positions count from 1, node_list from 0. With nothing selected the subtraction gives
    // -1, and the first node is written instead.
    int index = selected_position(object_config_tool.name_list) - 1;
    if (index < 0)
        index = 0;
    if (static_cast<std::size_t>(index) >= node_list.size())
        return nullptr;
    Node& node = node_list[static_cast<std::size_t>(index)];
    const std::string type = header ? header->get_current_type_name() : std::string();
    // The type goes into the node before the display settings below, which are written for that
    // same type.
    if (modify_desc_agent_type_status_access && header) {
        node.set_name(header->get_current_name());
        node.set_type(type);
    }
    if (coord_page) {
        // Brings the changed flag up to date from the fields before it is tested.
        coord_page->coord_changed();
        if (coord_page->changed && modify_coordinates_access)
            write_coordinates(node);
    }
    if (modify_desc_agent_type_status_access)
        node.set_display_status(type, display_edit(), report);
    // With several nodes in the list the background is written even if the display page was not
    // touched; with one node the changed flag decides. The user data below follow the same rule
    // with their own page's flag.
    if (modify_bg_img_access && (several || (display_page && display_page->changed)))
        write_background(node);
    if (modify_desc_agent_type_status_access && (several || (object_page && object_page->changed)))
        write_object_desc(node);
    if (modify_desc_agent_type_status_access)
        node.set_agents();
    // The setters above only prepare the node; this stores everything in one request. On failure
    // exit_objedit is cleared so that OK keeps the window open, but the node is still returned and
    // its agents are still applied.
    const QXStatus s = node.topo().store_all_attributes();
    if (!s) {
        report(get_error_str(s));
        exit_objedit = 0;
    }
    return &node;
}

// Creates the prepared node; null when the creation failed (reported).
Node* create_first() {
    // Apply may come before any name was added; the entry is then made from the name in the
    // header. If the list is still empty after that, there is nothing to create.
    if (node_list.empty())
        add_new_node_to_list(header ? header->get_current_name() : std::string());
    if (node_list.empty())
        return nullptr;
    Node& node = node_list.front();
    const std::string type = header ? header->get_current_type_name() : std::string();
    node.set_name(header ? header->get_current_name() : std::string());
    node.set_type(type);
    // Unlike write_selected, creation writes the pages without looking at changed flags or access
    // rights, since a new node has no earlier values to keep.
    write_coordinates(node);
    node.set_display_status(type, display_edit(), report);
    write_object_desc(node);
    node.set_agents();
    // A node that an earlier Apply created is stored, not created a second time.
    const bool created = node.topo().get_dn().id() >= 0;
    QXStatus s =
        created ? node.topo().store_all_attributes() : node.topo().create_with_all_attributes();
    if (!s) {
        report(get_error_str(s));
        return nullptr;
    }
    if (!created) {
        const bool monitor = QXTopoType::is_monitor(type), array = QXTopoType::is_array(type);
        if (monitor || array) {
            // The visible children get the new node as an additional parent, which needs its DN
            // and so can only follow a successful creation. A child that fails is reported and the
            // others are still tried.
            node.topo().load_all_attributes();
            std::vector<QXTopoNodeDn> children;
            if (monitor)
                node.topo().get_monitor_visible_children(children);
            else
                node.topo().get_array_visible_children(children);
            for (const QXTopoNodeDn& child : children)
                if (!add_parent_to_node(child, node.topo().get_dn()))
                    report(oe_message(213, "Adding parent failed."));
        }
    }
    // Read back before the path names are fetched, so the list row can show the name under which
    // the node now exists.
    s = node.topo().load_some_attributes(QXTopoNode::get_valid_attributes(0, 0));
    if (!s)
        report(get_error_str(s));
    const std::vector<std::string> paths = get_topo_pathnames(node.topo(), report);
    const int count = item_count(object_config_tool.name_list);
    // The last row is the one replaced: with 3 rows, position 3 receives the first path. Without a
    // path or a row the list stays as it is.
    if (!paths.empty() && count > 0) {
        XmString s1 = XmStringCreateLocalized(const_cast<char*>(paths.front().c_str()));
        XmString items[] = {s1};
        XmListReplaceItemsPos(object_config_tool.name_list, items, 1, count);
        XmStringFree(s1);
    }
    return &node;
}

} // namespace

bool item_at(Widget list, int position, std::string& text) {
    XmStringTable items = nullptr;
    int count = 0;
    // The item table belongs to the list widget and must not be freed; only the text extracted
    // from one item below is ours.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    // Covers the 0 that selected_position returns for no selection, so callers can pass its result
    // on unchecked. On false, text is left untouched.
    if (position < 1 || position > count)
        return false;
    char* t = nullptr;
    if (!XmStringGetLtoR(items[position - 1], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &t) || !t)
        return false;
    text = t;
    XtFree(t);
    return true;
}

void ObjectConfig::apply_button_cb(Widget, XtPointer) {
    // A nested event loop (a report, the busy cursor) delivered a second Apply.
    if (apply_running) {
        // If the second call came from OK, this keeps it from ending the process while the first
        // Apply is still writing.
        exit_objedit = 0;
        return;
    }
    if (derive_in_progress) {
        report(oe_message(212, "Cannot save data while browser derive is in progress."));
        exit_objedit = 0;
        objedit_trace("applied", "refused");
        return;
    }
    apply_running = true;
    // exit_objedit is left as it was here, so an OK with no nodes in the list ends the tool unless
    // an earlier Apply had cleared the flag.
    if (node_list.empty()) {
        apply_running = false;
        objedit_trace("applied", "nothing");
        return;
    }
    // Assume success; the steps below clear the flag when something is refused or cannot be
    // stored.
    exit_objedit = 1;
    Widget window = xd_rootwidget();
    set_busy_cursor(window);
    // A typed name with a quote is never written, whatever the number of nodes.
    refuse_quoted_name();
    if (node_list.size() == 1) {
        // Only a lone node is checked. It is refused when neither the node nor the header has a
        // name; a name in either one is enough to go on.
        if (node_list.front().name().empty() && header && header->get_current_name().empty()) {
            report(oe_message(210, "Object has no name.\nEnter new name in name field to rename."));
            exit_objedit = 0;
            apply_running = false;
            reset_busy_cursor(window);
            objedit_trace("applied", "refused");
            return;
        }
    }
    // Coordinates that would be written but cannot be: nothing is written, the fields keep
    // what was typed.
    if (coord_page) {
        coord_page->coord_changed();
        // Creation writes the coordinates whether or not they changed, so they are checked then as
        // well. The check stands before every write, so a refusal leaves the node untouched.
        if (create_node || (coord_page->changed && modify_coordinates_access)) {
            if (const std::string why = coord_page->refusal(); !why.empty()) {
                report(why);
                exit_objedit = 0;
                apply_running = false;
                reset_busy_cursor(window);
                objedit_trace("applied", "refused");
                return;
            }
        }
    }
    const bool several = node_list.size() > 1;
    Node* written = nullptr;
    if (!create_node) {
        written = write_selected(several);
    } else {
        written = create_first();
        if (!written) {
            exit_objedit = 0;
            apply_running = false;
            reset_busy_cursor(window);
            objedit_trace("applied", "failed");
            return;
        }
    }
    // Agents are applied after the node has been stored or created. The result is null when the
    // selected row has no entry in node_list.
    if (written)
        apply_agents(*this, *written);
    if (header)
        header->type_changed = false;
    if (coord_page)
        coord_page->changed = 0;
    if (display_page)
        display_page->changed = 0;
    if (agent_page)
        agent_page->changed = 0;
    apply_running = false;
    reset_busy_cursor(window);
    objedit_trace("applied", exit_objedit ? "ok" : "failed");
}

void ObjectConfig::ok_button_cb(Widget w, XtPointer call) {
    // Apply runs to its end first and exit_objedit carries its verdict. After a refusal the window
    // stays open and the flag is set back to 1 for the next attempt.
    apply_button_cb(w, call);
    if (exit_objedit)
        std::exit(0);
    exit_objedit = 1;
}

void ObjectConfig::exit_cb(Widget w, XtPointer) {
    exit_callback(w, nullptr);
}

void ObjectConfig::help_button_cb(Widget, XtPointer) {
    show_help(1290);
}

void ObjectConfig::add_name_button_cb(Widget, XtPointer) {
    Widget window = xd_rootwidget();
    set_busy_cursor(window);
    const std::string text = field_text(name_text_field);
    // The field is read before the check, because refusing a quoted name also empties the field.
    if (text.empty() || refuse_quoted_name()) {
        reset_busy_cursor(window);
        return;
    }
    QXStatus status;
    const std::vector<QXTopoNodeDn> found = find_topo_nodes(text, status);
    if (found.empty() && !create_node) {
        report(oe_message(203, "Object not found"));
        reset_busy_cursor(window);
        return;
    }
    // In create mode the typed name becomes a new entry whether or not the search found nodes, and
    // the names dialog is not used.
    if (create_node) {
        add_new_node_to_list(text);
        reset_busy_cursor(window);
        return;
    }
    XmListDeleteAllItems(names_dialog.names_list);
    for (const QXTopoNodeDn& dn : found) {
        QXTopoNode node(dn);
        const std::vector<std::string> paths = get_topo_pathnames(node, report);
        // A unique match needs no question. Each of its paths gets a row and a matching
        // add_node_to_list call, which keeps row numbers and node_list indexes in step.
        if (found.size() == 1) {
            for (const std::string& path : paths) {
                append_item(name_list, path);
                clear_field(name_text_field);
                add_node_to_list(dn);
            }
        } else {
            display_pathnames(paths);
        }
    }
    if (found.size() > 1) {
        XtAppContext app = XtWidgetToApplicationContext(name_list);
        // Events are processed here until the names dialog is answered, so the callback returns
        // only after the choice is made. The name field keeps its text meanwhile, since
        // names_ok_cb searches with it again.
        while (!answer)
            XtAppProcessEvent(app, XtIMAll);
        answer = false;
    }
    reset_busy_cursor(window);
}

void ObjectConfig::name_changed_cb(Widget w, XtPointer call) {
    add_name_button_cb(w, call);
    // Position 0 is the last item in Motif, which is where additions go. Notification is on, so
    // the list's selection callback runs as if the user had clicked the row.
    if (item_count(name_list) > 0)
        XmListSelectPos(name_list, 0, True);
}

void ObjectConfig::name_selected_cb(Widget, XtPointer) {
    // A prepared node is not stored yet, so there is nothing to load, and showing it again would
    // replace what the user has typed.
    if (create_node)
        return;
    Widget window = xd_rootwidget();
    set_busy_cursor(window);
    const int position = selected_position(name_list);
    // Position p belongs to node_list[p - 1]: with 3 nodes, positions 1 to 3 are valid, and
    // anything beyond has no node.
    if (position == 0 || static_cast<std::size_t>(position) > node_list.size()) {
        reset_busy_cursor(window);
        return;
    }
    Node& node = node_list[static_cast<std::size_t>(position - 1)];
    const QXStatus s = node.topo().load_some_attributes(QXTopoNode::get_valid_attributes(0, 0));
    if (!s)
        error_dialog(XtParent(name_list), get_error_str(s).c_str(), cancel_error, cancel_error);
    show_entry(node, true);
    // Removing a name needs both the right and a selected row; delete_name_button_cb disables the
    // button again because deletion takes the selection away.
    if (modify_desc_agent_type_status_access)
        XtSetSensitive(delete_name_button, True);
    reset_busy_cursor(window);
}

void ObjectConfig::delete_name_button_cb(Widget, XtPointer) {
    const int position = selected_position(name_list);
    if (position == 0)
        return;
    // The node and its row are removed together, index 0 with position 1, so that later rows still
    // point at their own nodes.
    remove_node_from_list(position - 1);
    XmListDeletePos(name_list, position);
    XtSetSensitive(delete_name_button, False);
    if (node_list.empty())
        return;
    // The first remaining node is shown. Its types and user data are included if it is the only
    // one left, or if the header does not report a mixed state.
    show_entry(node_list.front(), node_list.size() == 1 || !header || !header->is_mixed_state());
}

void NamesSelection::names_selection_cb(Widget, XtPointer) {
    XtSetSensitive(name_ok_button, selected_position(names_list) != 0 ? True : False);
}

void NamesSelection::names_ok_cb(Widget, XtPointer) {
    std::string chosen;
    if (!item_at(names_list, selected_position(names_list), chosen))
        return;
    ObjectConfig& window = object_config_tool;
    append_item(window.name_list, chosen);
    QXStatus status;
    // The dialog's rows are plain text without a DN, so the search is repeated with the typed name
    // and the first node having the chosen path is taken.
    for (const QXTopoNodeDn& dn : find_topo_nodes(field_text(window.name_text_field), status)) {
        QXTopoNode node(dn);
        bool has = false;
        for (const std::string& path : get_topo_pathnames(node, report))
            has = has || path == chosen;
        if (has) {
            add_node_to_list(dn);
            break;
        }
    }
    clear_field(window.name_text_field);
    XtUnmanageChild(names_template);
    answer = true;
}

void NamesSelection::names_cancel_cb(Widget, XtPointer) {
    // Cancel must set answer too, or the loop in add_name_button_cb would go on waiting.
    XtUnmanageChild(names_template);
    answer = true;
}

void ObjectConfig::monitor_add_cb(Widget, XtPointer) {
    if (show_limit_reached()) {
        mark_display_changed();
        return;
    }
    const int p = selected_position(hide_members_list);
    std::string item;
    if (!item_at(hide_members_list, p, item))
        return;
    // item is a copy of the text, so deleting the source row afterwards is harmless. The moved
    // member lands at the end of the shown list, whatever its place was before.
    append_item(show_members_list, item);
    XmListDeletePos(hide_members_list, p);
    mark_display_changed();
}

void ObjectConfig::monitor_remove_cb(Widget, XtPointer) {
    const int p = selected_position(show_members_list);
    std::string item;
    if (!item_at(show_members_list, p, item))
        return;
    append_item(hide_members_list, item);
    XmListDeletePos(show_members_list, p);
    mark_display_changed();
}

void ObjectConfig::array_show_cb(Widget, XtPointer) {
    const int p = selected_position(array_hide_list);
    std::string item;
    if (!item_at(array_hide_list, p, item))
        return;
    append_item(array_show_list, item);
    XmListDeletePos(array_hide_list, p);
    mark_display_changed();
}

void ObjectConfig::array_hide_cb(Widget, XtPointer) {
    const int p = selected_position(array_show_list);
    std::string item;
    if (!item_at(array_show_list, p, item))
        return;
    append_item(array_hide_list, item);
    XmListDeletePos(array_show_list, p);
    mark_display_changed();
}

void ObjectConfig::monitor_move_up_cb(Widget, XtPointer) {
    move_selected(show_members_list, -1);
}
void ObjectConfig::monitor_move_down_cb(Widget, XtPointer) {
    move_selected(show_members_list, 1);
}
void ObjectConfig::array_move_up_cb(Widget, XtPointer) {
    move_selected(array_show_list, -1);
}
void ObjectConfig::array_move_down_cb(Widget, XtPointer) {
    move_selected(array_show_list, 1);
}

void ObjectConfig::array_orientation_changed_cb(Widget, XtPointer) {
    XmString s = XmStringCreateLocalized(
        const_cast<char*>(XmToggleButtonGetState(array_orient_horiz) ? oe_message(910, "Rows")
                                                                     : oe_message(911, "Columns")));
    XtVaSetValues(layout_label, XmNlabelString, s, nullptr);
    XmStringFree(s);
    mark_display_changed();
}

void ObjectConfig::array_num_col_changed_cb(Widget, XtPointer) {
    // The column count can be typed only while the square layout is off.
    XtSetSensitive(array_num_col_chars,
                   XmToggleButtonGetState(array_num_col_square) ? False : True);
    mark_display_changed();
}

void ObjectConfig::array_cell_changed_cb(Widget, XtPointer) {
    XtSetSensitive(array_cell_chars, XmToggleButtonGetState(array_cell_fit) ? False : True);
    mark_display_changed();
}

void ObjectConfig::array_num_col_chars_cb(Widget, XtPointer) {
    // The number is only checked and reported here; the field keeps what was typed.
    if (field_number(array_num_col_chars) < 0)
        report(oe_message(220, "Cannot enter negative row/column."));
}

void ObjectConfig::array_cell_chars_cb(Widget, XtPointer) {
    if (field_number(array_cell_chars) < 0)
        report(oe_message(219, "Cannot enter negative cell width."));
}

int bitmap_text_set(void* file) {
    // Setting the text from the program carries no event, so bg_changed_cb does not mark the page
    // and it has to be marked here.
    XmTextFieldSetString(object_config_tool.bg_bitmap_text, static_cast<char*>(file));
    mark_display_changed();
    fchooser_unmanage();
    return 0;
}

int geo_text_set(void* file) {
    XmTextFieldSetString(object_config_tool.bg_geo_text, static_cast<char*>(file));
    mark_display_changed();
    fchooser_unmanage();
    return 0;
}

namespace {

void open_chooser(int (*handler)(void*)) {
    // fchooser_setup runs on every opening, because the handler decides which of the two fields
    // receives the file.
    if (first_fchooser) {
        create_file_chooser_shell(object_config_tool.objedit_dialog);
        first_fchooser = false;
    }
    fchooser_setup(GET_FILENAME_ONLY, handler);
}

} // namespace

void ObjectConfig::bg_bitmap_cb(Widget, XtPointer) {
    open_chooser(bitmap_text_set);
}

void ObjectConfig::bg_geo_cb(Widget, XtPointer) {
    open_chooser(geo_text_set);
    std::string directory;
    // QX_MAPPATH is used as given. Otherwise QX_HOME gets "/mapdata/" appended: "/opt/qx" gives
    // "/opt/qx/mapdata/". An empty variable counts as unset, and with neither set the chooser
    // keeps its own directory.
    if (const char* maps = std::getenv("QX_MAPPATH"); maps && *maps)
        directory = maps;
    else if (const char* home = std::getenv("QX_HOME"); home && *home)
        directory = std::string(home) + "/mapdata/";
    if (!directory.empty())
        fchooser_default_file(directory.data(), const_cast<char*>(""));
    mark_display_changed();
}

// The user's edits mark the page; what the tool itself puts into a field (no event) does not.
void ObjectConfig::bg_changed_cb(Widget, XtPointer call) {
    const auto* cb = static_cast<const XmAnyCallbackStruct*>(call);
    if (cb && cb->event)
        mark_display_changed();
}

void ObjectConfig::propagate_status_cb(Widget, XtPointer) {
    mark_display_changed();
}

void ObjectConfig::rotation_change_cb(Widget, XtPointer) {
    mark_display_changed();
}

void ObjectConfig::coord_button_change_cb(Widget, XtPointer) {
    if (coord_page)
        coord_page->changed = 1;
}

// Typing inserts only digits and '.'; the tool's own texts (a negative x, no event) pass.
void ObjectConfig::coord_change_cb(Widget, XtPointer call) {
    auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
    // Deletions carry no inserted text and pass here as well.
    if (!cb || !cb->event || !cb->text || !cb->text->ptr)
        return;
    for (int i = 0; i < cb->text->length; ++i) {
        const unsigned char c = static_cast<unsigned char>(cb->text->ptr[i]);
        if (!std::isdigit(c) && c != '.') {
            // Rejects the whole insertion, not just the bad character: pasting "12a" leaves the
            // field unchanged.
            cb->doit = False;
            return;
        }
    }
}
