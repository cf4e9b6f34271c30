// The property pages' widgets and values.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "pages.h"

#include "agent_page.h"

#include "forms/form_util.h"
#include "geo.h"
#include "header.h"
#include "main_callbacks.h"
#include "name_converters.h"
#include "user_data.h"

#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

// Any of these may be null: show_node and trace_pages test each pointer before using it, so a
// window can run without some of its pages. New code has to make the same test.
std::unique_ptr<CoordPage> coord_page;
std::unique_ptr<DisplayPage> display_page;
std::unique_ptr<ObjectPage> object_page;

namespace {

// Motif hands back an allocated copy, which the caller must release. It is copied into the
// std::string first, and XtFree takes a null pointer without harm.
std::string text_of(Widget w) {
    char* t = XmTextFieldGetString(w);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}
// The cast serves Motif's non-const prototype; the widget takes its own copy, so a temporary
// string may be passed.
void set_text(Widget w, const std::string& text) {
    XmTextFieldSetString(w, const_cast<char*>(text.c_str()));
}
// A decimal number as "%d" reads it: leading blanks and a sign, up to the first other
// character; 0 for none. Out of int's range: nothing (the array fields take that as 0, the
// coordinates refuse it).
std::optional<long> read_long(const std::string& text) {
    // strtol reports overflow through errno but does not clear it on success, so a stale ERANGE
    // would otherwise make a good number look out of range.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits, strtol reads "3000000000" without an error, so int's limits need
    // their own test. "12ab" passes as 12 and an empty text as 0.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return std::nullopt;
    return v;
}
bool toggled(Widget w) {
    return XmToggleButtonGetState(w) == True;
}
// The last argument, False, keeps the button's value-changed callbacks from running while a page
// is filled. Callers set both buttons of a pair themselves.
void toggle(Widget w, bool on) {
    XmToggleButtonSetState(w, on ? True : False, False);
}
void fill_list(Widget list, const std::vector<std::string>& items) {
    XmListDeleteAllItems(list);
    for (const std::string& item : items) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(item.c_str()));
        // Position 0 appends at the end, which keeps the vector's order. The list copies the
        // XmString, so it can be freed at once.
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
}
// Gives the items in list order, the counterpart of fill_list.
std::vector<std::string> list_items(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    // The table returned here belongs to the list widget, so neither it nor its strings may be
    // freed. Only the text extracted from each item is ours.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char* text = nullptr;
        if (XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) {
            out.emplace_back(text);
            XtFree(text);
        } else {
            // An item whose text cannot be extracted still takes its place as an empty string, so
            // the result has as many entries as the list.
            out.emplace_back();
        }
    }
    return out;
}
void set_label(Widget w, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    // The label widget copies the string on XtVaSetValues, hence the free right after it.
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}
// Null widgets are skipped, so a caller may name widgets that were not built.
void sensitive(std::initializer_list<Widget> widgets, bool on) {
    for (Widget w : widgets)
        if (w)
            XtSetSensitive(w, on ? True : False);
}
// Unmanaging takes a widget off the screen but keeps it and its contents. trace_pages later asks
// XtIsManaged to tell which sections are on show.
void manage(std::initializer_list<Widget> widgets, bool on) {
    for (Widget w : widgets)
        if (w) {
            if (on)
                XtManageChild(w);
            else
                XtUnmanageChild(w);
        }
}

} // namespace

// Fields are greyed out only when an existing node is edited without the coordinates right; a node
// being created can be given coordinates in any case. Greyed fields still accept set_coord and can
// still be read.
CoordPage::CoordPage(ObjectConfig* w) : w_(w) {
    page_form = w->coord_form;
    if (!create_node && !modify_coordinates_access)
        sensitive({w->xvaltextfield, w->yvaltextfield, w->nsdd, w->nsmm, w->nsssss, w->northbutton,
                   w->southbutton, w->ewdd, w->ewmm, w->ewssss, w->eastbutton, w->westbutton},
                  false);
}

// Besides filling the fields, this keeps the location as the baseline that coord_changed compares
// with, so it must run for each node loaded.
void CoordPage::set_coord(const QXTopoNode::Location& location) {
    set_text(w_->xvaltextfield, std::to_string(location.x));
    set_text(w_->yvaltextfield, std::to_string(location.y));
    location_ = location;
}

// Splits each angle into degrees, minutes and seconds plus a flag, where true means north or east.
// The opposite button gets the negated flag, so exactly one of each pair is on. The angles are
// also kept as coord_changed's baseline.
void CoordPage::set_coord(const QXTopoNode::GeoLocation& geo) {
    const GeoFields ns = geo_fields(geo.latitude), ew = geo_fields(geo.longitude);
    set_text(w_->nsdd, ns.degrees);
    set_text(w_->nsmm, ns.minutes);
    set_text(w_->nsssss, ns.seconds);
    toggle(w_->northbutton, ns.first_toggle);
    toggle(w_->southbutton, !ns.first_toggle);
    set_text(w_->ewdd, ew.degrees);
    set_text(w_->ewmm, ew.minutes);
    set_text(w_->ewssss, ew.seconds);
    toggle(w_->eastbutton, ew.first_toggle);
    toggle(w_->westbutton, !ew.first_toggle);
    geo_ = geo;
}

// A number outside int's range comes back as 0 with no sign of the failure. refusal is the method
// that tells such a text from a real 0.
QXTopoNode::Location CoordPage::get_coord() const {
    return {read_long(text_of(w_->xvaltextfield)).value_or(0),
            read_long(text_of(w_->yvaltextfield)).value_or(0), 0};
}

// Collects every complaint instead of stopping at the first, so the user sees all bad fields
// together. An empty result means the coordinates are acceptable; for "3000000000" in x the text
// names x and int's two limits.
std::string CoordPage::refusal() const {
    std::string why;
    for (auto [field, name] : {std::pair{w_->xvaltextfield, "x"}, {w_->yvaltextfield, "y"}})
        if (!read_long(text_of(field)))
            why += std::string("Logical ") + name + ": from " + std::to_string(INT_MIN) + " to " +
                   std::to_string(INT_MAX) + " pixels.\n";
    // The limits are the greatest degrees of latitude and, below, longitude. The buttons are not
    // read here: a fixed true fills the flag's place.
    why += geo_refusal({text_of(w_->nsdd), text_of(w_->nsmm), text_of(w_->nsssss), true}, 90,
                       "North-south");
    why += geo_refusal({text_of(w_->ewdd), text_of(w_->ewmm), text_of(w_->ewssss), true}, 180,
                       "East-west");
    // The heading goes in front and the last character, a closing newline, is cut off so that the
    // message does not end in a blank line.
    if (!why.empty())
        why =
            "Nothing was written: a coordinate is out of range.\n" + why.substr(0, why.size() - 1);
    return why;
}

// Only the north and east buttons are read, so a pair with neither button on counts as south or
// west.
QXTopoNode::GeoLocation CoordPage::get_geo() const {
    QXTopoNode::GeoLocation geo;
    geo.latitude = geo_from_fields(
        {text_of(w_->nsdd), text_of(w_->nsmm), text_of(w_->nsssss), toggled(w_->northbutton)});
    geo.longitude = geo_from_fields(
        {text_of(w_->ewdd), text_of(w_->ewmm), text_of(w_->ewssss), toggled(w_->eastbutton)});
    return geo;
}

// Compares the fields with the values the two set_coord methods stored. It can set the changed
// mark but does not clear it, so an edit that is undone later leaves the mark standing.
void CoordPage::coord_changed() {
    // A number too large to read differs from every location, whatever get_coord makes of it.
    const bool unreadable =
        !read_long(text_of(w_->xvaltextfield)) || !read_long(text_of(w_->yvaltextfield));
    // With a loaded x of 0, the text "3000000000" would be read by get_coord as 0 and seem
    // untouched; the unreadable test catches that case before the comparison.
    if (unreadable || !(get_coord() == location_) || !(get_geo() == geo_))
        changed = 1;
}

// Without the right, an existing node's display settings are greyed out. The member lists
// themselves are not among these widgets, so their contents can still be looked through.
DisplayPage::DisplayPage(ObjectConfig* w) : w_(w) {
    page_form = w->display_form;
    if (!create_node && !modify_desc_agent_type_status_access)
        sensitive({w->propagate_status_on,
                   w->propagate_status_off,
                   w->bg_bitmap_label,
                   w->bg_bitmap_text,
                   w->bg_bitmap_file,
                   w->bg_geo_label,
                   w->bg_geo_text,
                   w->bg_geo_file,
                   w->monitor_add_button,
                   w->monitor_remove_button,
                   w->monitor_move_up_button,
                   w->monitor_move_down_button,
                   w->rotation_scale,
                   w->array_show_members,
                   w->array_hide_members,
                   w->array_move_up_button,
                   w->array_move_down_button,
                   w->array_orient_horiz,
                   w->array_orient_vert,
                   w->array_num_col_square,
                   w->array_num_col_custom,
                   w->array_num_col_chars,
                   w->array_cell_fit,
                   w->array_cell_custom,
                   w->array_cell_chars,
                   w->array_height_value},
                  false);
}

void DisplayPage::set_propagate(char on) {
    toggle(w_->propagate_status_on, on != 0);
    toggle(w_->propagate_status_off, on == 0);
}

char DisplayPage::get_propagate() const {
    return toggled(w_->propagate_status_on) ? 1 : 0;
}

// Fills the monitor section and brings it on screen. The rotation may be altered on the way, as
// the scale holds only values in its own range.
void DisplayPage::set_monitor(const std::vector<std::string>& visible,
                              const std::vector<std::string>& hidden, long max_visible,
                              long rotation) {
    int lo = 0, hi = 0;
    XtVaGetValues(w_->rotation_scale, XmNminimum, &lo, XmNmaximum, &hi, nullptr);
    // The limits are asked of the widget, so this follows whatever range the scale was built with.
    // On a scale from 1 to 60, a rotation of 75 is shown as 60, and get_monitor then returns 60.
    const long shown = rotation < lo ? lo : rotation > hi ? hi : rotation;
    XmScaleSetValue(w_->rotation_scale, static_cast<int>(shown));
    fill_list(w_->show_members_list, visible);
    fill_list(w_->hide_members_list, hidden);
    // Kept in a member because none of the widgets filled here displays it.
    max_visible_ = max_visible;
    manage({w_->monitor_form}, true);
}

void DisplayPage::get_monitor(std::vector<std::string>& visible, std::vector<std::string>& hidden,
                              long& rotation) const {
    int value = 0;
    XmScaleGetValue(w_->rotation_scale, &value);
    rotation = value;
    visible = list_items(w_->show_members_list);
    hidden = list_items(w_->hide_members_list);
}

// Fills the array section and brings it on screen. Any orientation other than ROWS is shown as
// columns.
void DisplayPage::set_array(const std::vector<std::string>& visible,
                            const std::vector<std::string>& hidden,
                            QXTopoNode::ArrayOrientation orientation, unsigned long columns,
                            const QXTopoNode::ArrayCellSize& cell) {
    fill_list(w_->array_show_list, visible);
    fill_list(w_->array_hide_list, hidden);
    const bool rows = orientation == QXTopoNode::ROWS;
    toggle(w_->array_orient_horiz, rows);
    toggle(w_->array_orient_vert, !rows);
    set_label(w_->layout_label, rows ? oe_message(910, "Rows") : oe_message(911, "Columns"));
    // Zero columns stands for a square layout: the number field then shows "1" and is greyed out.
    // With 4 columns the custom button is on and the field holds an editable "4".
    toggle(w_->array_num_col_square, columns == 0);
    toggle(w_->array_num_col_custom, columns != 0);
    set_text(w_->array_num_col_chars, columns == 0 ? "1" : std::to_string(columns));
    sensitive({w_->array_num_col_chars}, columns != 0);
    // The same convention for the cell: width 0 means fit, and a nonzero width turns on the custom
    // button and opens its field.
    toggle(w_->array_cell_fit, cell.width == 0);
    toggle(w_->array_cell_custom, cell.width != 0);
    set_text(w_->array_cell_chars, cell.width == 0 ? "1" : std::to_string(cell.width));
    sensitive({w_->array_cell_chars}, cell.width != 0);
    set_text(w_->array_height_value, std::to_string(cell.height));
    manage({w_->array_form}, true);
}

// Reading has side effects, which is why this is not const: the layout label is brought in line
// with the orientation button, and a bad cell width is corrected on the page.
void DisplayPage::get_array(std::vector<std::string>& visible, std::vector<std::string>& hidden,
                            QXTopoNode::ArrayOrientation& orientation, unsigned long& columns,
                            QXTopoNode::ArrayCellSize& cell) {
    visible = list_items(w_->array_show_list);
    hidden = list_items(w_->array_hide_list);
    const bool rows = toggled(w_->array_orient_horiz);
    orientation = rows ? QXTopoNode::ROWS : QXTopoNode::COLUMNS;
    set_label(w_->layout_label, rows ? oe_message(910, "Rows") : oe_message(911, "Columns"));
    const long custom_columns = read_long(text_of(w_->array_num_col_chars)).value_or(0);
    // Square, a negative number and an unreadable one all give 0, which set_array shows as square.
    // The sign is tested before the cast, as -3 would otherwise turn into a huge unsigned count.
    columns = toggled(w_->array_num_col_square) || custom_columns < 0
                  ? 0
                  : static_cast<unsigned long>(custom_columns);
    cell.width = 0;
    // Width stays 0, meaning fit, unless custom is on and fit is off. A custom text of "0" or
    // "abc" raises the dialog, and both the field and the returned width become 1.
    if (toggled(w_->array_cell_custom) && !toggled(w_->array_cell_fit)) {
        cell.width = read_long(text_of(w_->array_cell_chars)).value_or(0);
        if (cell.width < 1) {
            error_dialog(w_->objedit_dialog,
                         oe_message(912, "Custom cell width must be greater than 0!\nResetting "
                                         "to 1.."),
                         cancel_error, cancel_error);
            set_text(w_->array_cell_chars, "1");
            cell.width = 1;
        }
    }
    cell.height = read_long(text_of(w_->array_height_value)).value_or(0);
}

// Leaves the settings that set_array would show for ROWS, 0 columns, cell width 0 and height 25.
// The member lists and the section's visibility are not touched.
void DisplayPage::set_array_defaults() {
    toggle(w_->array_orient_horiz, true);
    toggle(w_->array_orient_vert, false);
    set_label(w_->layout_label, oe_message(910, "Rows"));
    toggle(w_->array_num_col_square, true);
    toggle(w_->array_num_col_custom, false);
    set_text(w_->array_num_col_chars, "1");
    sensitive({w_->array_num_col_chars}, false);
    toggle(w_->array_cell_fit, true);
    toggle(w_->array_cell_custom, false);
    set_text(w_->array_cell_chars, "1");
    sensitive({w_->array_cell_chars}, false);
    set_text(w_->array_height_value, "25");
}

void DisplayPage::set_background(const std::string& image, const std::string& map) {
    set_text(w_->bg_bitmap_text, image);
    set_text(w_->bg_geo_text, map);
}

void DisplayPage::get_background(std::string& image, std::string& map) const {
    image = text_of(w_->bg_bitmap_text);
    map = text_of(w_->bg_geo_text);
}

// True hides a section; false leaves it as it is and does not bring it back. The background labels
// are listed along with their forms because they are separate widgets.
void DisplayPage::hide_sections(bool monitor, bool array, bool view) {
    if (monitor)
        manage({w_->monitor_form}, false);
    if (array)
        manage({w_->array_form}, false);
    if (view)
        manage({w_->bg_bitmap_label, w_->bg_bitmap_form, w_->bg_geo_label, w_->bg_geo_form}, false);
}

// The monitor flag is tested before the array flag, so it wins if both are set. A node that is
// neither loses both sections, and its background section too when it has no view.
void DisplayPage::show(const NodeDisplay& d) {
    set_propagate(d.propagate ? 1 : 0);
    if (d.monitor) {
        set_monitor(d.visible, d.hidden, d.max_visible, d.rotation);
    } else if (d.array) {
        set_array(d.visible, d.hidden, d.orientation, d.columns, d.cell);
    } else {
        if (!d.view)
            hide_sections(false, false, true);
        hide_sections(true, true, false);
    }
}

ObjectPage::ObjectPage(ObjectConfig* w) : w_(w) {
    page_form = w->object_desc_form;
}

// Goes through clear_page so that the delete dialog and current_user_data are not left referring
// to editors that are being destroyed.
ObjectPage::~ObjectPage() {
    clear_page();
}

// Builds one editor for a user data entry, headed by the converted name, or by the raw name when
// the converter returns null. The page owns the editor from then on, until clear_page.
void ObjectPage::add_user_data(const std::string& name,
                               const std::vector<std::string>& member_names,
                               const std::vector<std::string>& values, int groups, char is_set) {
    auto editor = std::make_unique<UserData>();
    const char* shown = cvt_qxname2kvn(name.c_str());
    editor->create(w_->user_data_row_col, shown ? shown : name.c_str());
    editor->create_data(member_names, values, groups, is_set);
    // On a page already realized, the new widgets have to be realized here before the height is
    // fitted. Before that, they are left to be realized along with the page.
    if (XtIsRealized(w_->object_desc_form)) {
        XtRealizeWidget(w_->user_data_row_col);
        editor->fit_height();
    }
    editors_.push_back(std::move(editor));
}

void ObjectPage::clear_page() {
    // The delete dialog must not act on an editor that goes.
    if (current_user_data && del_obj_desc_dialog.del_template) {
        XtUnmanageChild(del_obj_desc_dialog.del_template);
        if (del_obj_desc_dialog.del_list)
            XmListDeleteAllItems(del_obj_desc_dialog.del_list);
    }
    // Each editor is taken out of the vector before it is torn down, and its data is cleared while
    // its widgets still exist. An empty page passes straight through, so repeated calls do no
    // harm.
    while (!editors_.empty()) {
        std::unique_ptr<UserData> editor = std::move(editors_.back());
        editors_.pop_back();
        editor->clear_data();
        editor->delete_widget();
    }
    current_user_data = nullptr;
}

// Results follow the order in which add_user_data was called, each editor's title paired with its
// current values.
std::vector<UserDataEdit> ObjectPage::edits() const {
    std::vector<UserDataEdit> out;
    for (const std::unique_ptr<UserData>& editor : editors_)
        out.push_back({editor->title(), editor->get_userdata()});
    return out;
}

// Loads the node into whichever pages exist, replacing what they showed before. Pass false for
// with_object_desc to leave the user data editors, and any edits in them, alone.
void show_node(Node& node, bool with_object_desc) {
    if (agent_page) {
        // The table is emptied before the agents are asked for, so rows of the node shown earlier
        // do not stay.
        agent_page->clear_table();
        node.get_agents();
    }
    const NodeCoordinates c = node.read_coordinates();
    if (coord_page) {
        coord_page->set_coord(c.location);
        coord_page->set_coord(c.geo);
    }
    // The type comes from the header, not from the node, so the header must be up to date before
    // this call. Without a header, both reads below get an empty type.
    const std::string type = header ? header->get_current_type_name() : std::string();
    if (display_page) {
        display_page->show(node.read_display_status(type));
        std::string image, map;
        node.read_background(image, map);
        display_page->set_background(image, map);
    }
    if (object_page && with_object_desc) {
        object_page->clear_page();
        auto report = [](const std::string& text) {
            error_dialog(object_config_tool.objedit_dialog, text.c_str(), cancel_error,
                         cancel_error);
        };
        // Starts as true and is handed over by address, so the read can report failure apart from
        // the entries it returns: an empty result alone does not mean an error.
        bool read_ok = true;
        for (const UserDataDesc& d : node.read_object_desc(type, create_node, report, &read_ok))
            object_page->add_user_data(d.name, d.member_names, d.values, d.groups,
                                       d.is_set ? 1 : 0);
        // After a failed read the editors hold nothing of the node: writing them would erase
        // its user data.
        object_page->unreadable = !read_ok;
        // A good read marks the page as changed even before any edit, unlike the coordinates,
        // which are compared with their loaded values. A failed read clears the mark.
        object_page->changed = read_ok ? 1 : 0;
    }
    trace_pages();
}

namespace {
// Makes "[a,b]" of a and b, and "[]" of an empty list.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}
} // namespace

// Traces what the widgets hold at this moment, not the values kept in the page objects. The early
// return spares all the widget reads when tracing is off.
void trace_pages() {
    if (!objedit_tracing())
        return;
    const ObjectConfig& w = object_config_tool;
    if (coord_page) {
        // Both buttons of each pair are read separately, so the trace also reveals a pair with
        // both on or neither.
        objedit_trace("coordinates", text_of(w.xvaltextfield) + " " + text_of(w.yvaltextfield) +
                                         " " + text_of(w.nsdd) + " " + text_of(w.nsmm) + " " +
                                         text_of(w.nsssss) + (toggled(w.northbutton) ? " N" : "") +
                                         (toggled(w.southbutton) ? " S" : "") + " " +
                                         text_of(w.ewdd) + " " + text_of(w.ewmm) + " " +
                                         text_of(w.ewssss) + (toggled(w.eastbutton) ? " E" : "") +
                                         (toggled(w.westbutton) ? " W" : ""));
    }
    if (display_page) {
        std::string shown = std::string("propagate ") +
                            (toggled(w.propagate_status_on) ? "on" : "") +
                            (toggled(w.propagate_status_off) ? "off" : "");
        // Sections off screen are left out, since their widgets may still hold the values of a
        // node shown earlier.
        if (XtIsManaged(w.monitor_form)) {
            int rotation = 0;
            XmScaleGetValue(w.rotation_scale, &rotation);
            shown += " monitor shown " + joined(list_items(w.show_members_list)) + " hidden " +
                     joined(list_items(w.hide_members_list)) + " rotation " +
                     std::to_string(rotation);
        }
        if (XtIsManaged(w.array_form))
            shown += " array shown " + joined(list_items(w.array_show_list)) + " hidden " +
                     joined(list_items(w.array_hide_list)) + " " +
                     (toggled(w.array_orient_horiz) ? "horizontal" : "vertical") + " columns " +
                     text_of(w.array_num_col_chars) + " cell " + text_of(w.array_cell_chars) + "x" +
                     text_of(w.array_height_value);
        if (XtIsManaged(w.bg_bitmap_form))
            shown += " background [" + text_of(w.bg_bitmap_text) + "] map [" +
                     text_of(w.bg_geo_text) + "]";
        objedit_trace("display", shown);
    }
    if (object_page) {
        for (const std::unique_ptr<UserData>& editor : object_page->editors()) {
            const std::vector<std::string> captions = editor->captions(),
                                           values = editor->get_userdata();
            std::string rows;
            // The values set the number of rows; a value without a caption gets an empty one.
            // Caption "Host" with values "a" and "b" gives " Host=a; =b;".
            for (std::size_t i = 0; i < values.size(); ++i)
                rows += " " + (i < captions.size() ? captions[i] : std::string()) + "=" +
                        values[i] + ";";
            objedit_trace("user-data", UserData::frame_text(editor->title()) + ":" + rows);
        }
    }
}
