// The property window's header: names, type and the types menu.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "header.h"

#include "forms/form_util.h"
#include "graphapi/qx_topo_type.h"
#include "graphapi/topo_type_menu.h"
#include "main_callbacks.h"
#include "node.h"
#include "pages.h"

#include <Xm/CascadeB.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <sys/stat.h>

#include <cstdlib>

// Keeps the property window's names, type label, glyph and types menu in step with one another.
// set_types builds the menu from all_types and gathers its leaf buttons, update_types shows a
// given type and enables the matching entries, and a pick in the menu arrives through type_menu_cb
// at type_changed_cb. That plain function finds its object through this global pointer, so picks
// are ignored while it is null. set_types has to run before the calls that look up glyphs or
// change menu entries, since they search the lists it fills.
std::unique_ptr<Header> header;

namespace {

void set_label_text(Widget w, const std::string& text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// Reading the label resource hands over a copy of the compound string, and the text taken from it
// is allocated as well, so both are freed here. A label without text in the default character set
// gives an empty string.
std::string label_text(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    if (!s)
        return {};
    char* text = nullptr;
    std::string out;
    if (XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) {
        out = text;
        XtFree(text);
    }
    XmStringFree(s);
    return out;
}

void manage(Widget w, bool on) {
    if (!w)
        return;
    if (on)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}

} // namespace

std::string glyph_file(const std::string& type_name) {
    // A name with a slash or a leading dot could point outside the glyph directory or at a hidden
    // file, so it gets no path. With QX_HOME set to /q, "Router" gives /q/glyphs/Router.pm.
    if (type_name.empty() || type_name.front() == '.' || type_name.find('/') != std::string::npos)
        return {};
    const char* home = std::getenv("QX_HOME");
    const std::string dir =
        home ? std::string(home) + "/glyphs/" : std::string("/opt/DOVEvozu/qx/glyphs/");
    return dir + type_name + ".pm";
}

short type_menu_columns(std::size_t types) {
    // Rounds up to columns of at most 40 entries: 40 types give 1, 41 give 2 and 81 give 3.
    return types < 40 ? 1 : static_cast<short>((types + 39) / 40);
}

// The first test that matches wins, so the order decides for a type that passes more than one. An
// empty result means none of the six kinds.
std::string type_kind(const std::string& t) {
    if (QXTopoType::is_array(t))
        return "array";
    if (QXTopoType::is_bus(t))
        return "bus";
    if (QXTopoType::is_monitor(t))
        return "monitor";
    if (QXTopoType::is_device(t))
        return "device";
    if (QXTopoType::is_link(t))
        return "link";
    if (QXTopoType::is_container(t))
        return "container";
    return {};
}

bool is_legal_type_change(const std::string& old_type, const std::string& new_type) {
    // A view may become another view and a non-view another non-view, but a change may not cross
    // between the two.
    return old_type == new_type || QXTopoType::is_view(old_type) == QXTopoType::is_view(new_type);
}

// Any two different kinds count as mixed, except a link with an array or a link with a bus. Types
// that match no kind are ignored, and an empty list is not mixed.
bool is_mixed_kinds(const std::vector<std::string>& type_names) {
    bool container = false, monitor = false, device = false, link = false, array = false,
         bus = false;
    for (const std::string& t : type_names) {
        container |= QXTopoType::is_container(t);
        monitor |= QXTopoType::is_monitor(t);
        device |= QXTopoType::is_device(t);
        link |= QXTopoType::is_link(t);
        array |= QXTopoType::is_array(t);
        bus |= QXTopoType::is_bus(t);
    }
    return (container && (monitor || device || link || array || bus)) ||
           (monitor && (device || link || array || bus)) || (array && bus) ||
           (device && (bus || array || link));
}

Type::Type(const QXTopoTypeDn& dn, Widget glyph_label)
    : name(dn.unique_name()), type(dn), glyph_label_(glyph_label) {}

// The pixmap stays unspecified unless the glyph is an existing regular file, which is checked
// before Motif is asked to load it. The colours come from the label that will show the glyph, so
// it blends in with its surroundings.
void Type::set_pixmap() {
    pixmap = XmUNSPECIFIED_PIXMAP;
    const std::string file = glyph_file(name);
    struct stat st {};
    if (file.empty() || !glyph_label_ || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    Pixel fg = 0, bg = 0;
    XtVaGetValues(glyph_label_, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    pixmap = XmGetPixmap(XtScreen(glyph_label_), const_cast<char*>(file.c_str()), fg, bg);
}

Header::Header(ObjectConfig* window) : window_(window) {
    // When creating, there is no list of names to manage, and the early return also skips the
    // access checks below.
    if (create_node) {
        XtUnmanageChild(window_->name_list);
        XtUnmanageChild(window_->delete_name_button);
        XtUnmanageChild(window_->add_name_button);
        XtUnmanageChild(window_->list_label);
        return;
    }
    // One of the three rights is enough to keep OK and Apply usable; they are disabled only when
    // all three are missing.
    if (!modify_coordinates_access && !modify_desc_agent_type_status_access &&
        !modify_bg_img_access) {
        XtSetSensitive(window_->ok_button, False);
        XtSetSensitive(window_->apply_button, False);
    }
    if (!modify_desc_agent_type_status_access) {
        XtSetSensitive(window_->type_menu_cascade, False);
        XtSetSensitive(window_->delete_name_button, False);
        // Apply would not write a typed name.
        XtSetSensitive(window_->name_text_field, False);
    }
}

Header::~Header() = default;

// Goes through the text field because the Add button's callback is called directly, as if the user
// had typed the name and pressed the button.
void Header::add_to_name_list(const char* name) {
    set_name_text(name);
    window_->add_name_button_cb(nullptr, nullptr);
    int count = 0;
    XtVaGetValues(window_->name_list, XmNitemCount, &count, nullptr);
    // In Motif list calls, position 0 means the last item. True makes the list run its selection
    // callbacks as well.
    if (count > 0)
        XmListSelectPos(window_->name_list, 0, True);
}

void Header::add_name(const char* name) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(name));
    // Position 0 appends at the end here, yet the selection then goes to the first item.
    XmListAddItemUnselected(window_->name_list, s, 0);
    XmStringFree(s);
    select_top();
}

void Header::select_top() {
    int count = 0;
    XtVaGetValues(window_->name_list, XmNitemCount, &count, nullptr);
    if (count > 0)
        XmListSelectPos(window_->name_list, 1, True);
}

std::string Header::get_current_name() const {
    char* text = XmTextFieldGetString(window_->name_text_field);
    std::string out = text ? text : "";
    // The text field returns an allocated copy, which the caller has to free; XtFree accepts null.
    XtFree(text);
    return out;
}

void Header::set_name_text(const std::string& text) {
    XmTextFieldSetString(window_->name_text_field, const_cast<char*>(text.c_str()));
}

// Rebuilds the menu and both lists from scratch. The stored menu widgets are dropped first, as
// they belong to the menu being replaced, and collected again at the end, once the new entries
// exist.
void Header::set_types(char array_default) {
    types.clear();
    menu_items.clear();
    menu_ = std::make_unique<TopoTypeMenu>(window_->type_pulldown, window_->type_menu_cascade,
                                           type_menu_cb, nullptr, 0);
    // A row-column widget heeds the number of columns only with this packing.
    XtVaSetValues(window_->type_pulldown, XmNpacking, XmPACK_COLUMN, nullptr);
    for (const QXTopoTypeDn& dn : all_types) {
        Type t(dn, window_->type_pixmap);
        t.set_pixmap();
        types.push_back(t);
    }
    XtVaSetValues(window_->type_pulldown, XmNnumColumns, type_menu_columns(types.size()), nullptr);
    current_index_ = 0;
    if (array_default) {
        set_label_text(window_->type_menu_cascade, "Array");
        update_glyph("Array");
    } else {
        set_label_text(window_->type_menu_cascade, "");
    }
    build_widget_list(window_->type_pulldown);
}

// Leaves the glyph as it was when no type has this name.
void Header::update_glyph(const std::string& type_name) {
    for (const Type& t : types)
        if (t.name == type_name) {
            XtVaSetValues(window_->type_pixmap, XmNlabelType, XmPIXMAP, XmNlabelPixmap, t.pixmap,
                          nullptr);
            return;
        }
}

// Shows the name even if it is not among the known types. In that case no form is switched, and
// the empty kind passed at the end leaves the menu entries' sensitivity alone. A monitor type is
// the only one that hides a form; array and view types only show theirs.
void Header::update_types(const std::string& type_name) {
    current_type_name_ = type_name;
    set_label_text(window_->type_menu_cascade, type_name);
    bool found = false;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].name == type_name) {
            found = true;
            current_index_ = static_cast<int>(i);
            update_glyph(type_name);
            break;
        }
    const bool monitor = found && QXTopoType::is_monitor(type_name);
    const bool array = found && QXTopoType::is_array(type_name);
    const bool view = found && QXTopoType::is_view(type_name);
    if (monitor) {
        manage(window_->monitor_form, true);
        manage(window_->array_form, false);
    }
    if (array)
        manage(window_->array_form, true);
    if (view)
        for (Widget w : {window_->bg_bitmap_label, window_->bg_bitmap_form, window_->bg_geo_label,
                         window_->bg_geo_form})
            manage(w, true);
    set_menu_items(window_->type_pulldown, found ? type_kind(type_name) : std::string());
}

void Header::set_types_sensitivity(char on) {
    for (Widget w : menu_items)
        XtSetSensitive(w, on ? True : False);
}

int Header::is_mixed_state() const {
    std::vector<std::string> names;
    for (const Node& n : node_list) {
        std::string t;
        n.topo().get_type_name(t);
        names.push_back(t);
    }
    return is_mixed_kinds(names) ? 1 : 0;
}

// Enables the entries of the given kind and disables the rest. It judges an entry by its visible
// label, so the leaf labels must be the type names themselves.
void Header::set_menu_items(Widget, const std::string& kind) {
    if (kind.empty())
        return;
    for (Widget w : menu_items) {
        const std::string label = label_text(w);
        bool on = false;
        if (kind == "device")
            on = QXTopoType::is_device(label);
        else if (kind == "monitor")
            on = QXTopoType::is_monitor(label);
        else if (kind == "link")
            on = QXTopoType::is_link(label);
        else if (kind == "array")
            on = QXTopoType::is_array(label);
        else if (kind == "bus")
            on = QXTopoType::is_bus(label);
        else if (kind == "container")
            on = QXTopoType::is_container(label);
        XtSetSensitive(w, on ? True : False);
    }
}

// Walks the menu tree depth first and appends each button that opens no submenu; it does not clear
// the list, so the caller must. The children array belongs to the widget and must not be freed.
void Header::build_widget_list(Widget w) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i) {
        Widget sub = nullptr;
        if (XmIsCascadeButton(children[i]))
            XtVaGetValues(children[i], XmNsubMenuId, &sub, nullptr);
        if (sub)
            build_widget_list(sub);
        else
            menu_items.push_back(children[i]);
    }
}

// Takes the picked name over at once, then puts the old one back if the change is refused, so the
// label and glyph change only for a legal pick.
void Header::type_changed_cb(Widget, void* type_name, void*) {
    type_changed = true;
    const std::string old = current_type_name_;
    const std::string picked = type_name ? static_cast<const char*>(type_name) : "";
    current_type_name_ = picked;
    if (!is_legal_type_change(old, picked)) {
        error_dialog(window_->objedit_dialog,
                     oe_message(901, "Cannot change type as\nproperties are different."),
                     cancel_error, cancel_error);
        current_type_name_ = old;
        return;
    }
    update_glyph(picked);
    set_label_text(window_->type_menu_cascade, picked);
    // The user-data attributes belong to the type.
    if (!node_list.empty() && picked != old && object_page) {
        // With several nodes selected, only the first one supplies the attributes shown for the
        // new type.
        const Node first = node_list.front();
        object_page->clear_page();
        bool read_ok = true;
        for (const UserDataDesc& d : first.read_object_desc(
                 picked, create_node,
                 [this](const std::string& text) {
                     error_dialog(window_->objedit_dialog, text.c_str(), cancel_error,
                                  cancel_error);
                 },
                 &read_ok))
            object_page->add_user_data(d.name, d.member_names, d.values, d.groups,
                                       d.is_set ? 1 : 0);
        // A failed read marks the page unreadable and not changed, while a complete one counts as
        // a change even if the user edits nothing.
        object_page->unreadable = !read_ok;
        object_page->changed = read_ok ? 1 : 0;
    }
}

void type_menu_cb(Widget w, XtPointer client, XtPointer call) {
    if (header)
        header->type_changed_cb(w, client, call);
}
