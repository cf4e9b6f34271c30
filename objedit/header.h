// The header of the property window: the name field, the list of the names being edited and
// the type of the selected object, shown as a glyph and as the cascade button of the types
// menu, which offers only types of the node's own kind.
#pragma once

#include "graphapi/qx_names.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

class ObjectConfig;
class TopoTypeMenu;

// One entry of the types menu with its glyph.
class Type {
public:
    Type() = default;
    Type(const QXTopoTypeDn& dn, Widget glyph_label);
    virtual ~Type() = default;
    bool operator==(const Type& other) const { return name == other.name; }
    // Loads the glyph of the type's name; none when the file cannot be loaded.
    void set_pixmap();

    std::string name;
    QXTopoTypeDn type;
    Pixmap pixmap = 2; // XmUNSPECIFIED_PIXMAP

private:
    Widget glyph_label_ = nullptr;
};

// The glyph file of a type: $QX_HOME/glyphs/<type>.pm; empty for a type name that would leave
// the directory (a '/' or a leading '.').
std::string glyph_file(const std::string& type_name);
// Columns of the types menu: at most 40 entries each.
short type_menu_columns(std::size_t types);
// The kind the menu is restricted to: "array", "bus", "monitor", "device", "link",
// "container", or empty.
std::string type_kind(const std::string& type_name);
// A view may become only another view, a plain node only another plain node.
bool is_legal_type_change(const std::string& old_type, const std::string& new_type);
// Nodes of these types cannot be edited together (their kinds are incompatible).
bool is_mixed_kinds(const std::vector<std::string>& type_names);

class Header {
public:
    explicit Header(ObjectConfig* window);
    virtual ~Header();

    void add_to_name_list(const char* name);
    void add_name(const char* name);
    void select_top();
    std::string get_current_name() const;
    const std::string& get_current_type_name() const { return current_type_name_; }
    void set_name_text(const std::string& text);
    void set_types(char array_default);
    void update_types(const std::string& type_name);
    void update_glyph(const std::string& type_name);
    void set_types_sensitivity(char on);
    int is_mixed_state() const;
    void set_menu_items(Widget menu, const std::string& kind);
    void build_widget_list(Widget w);
    void type_changed_cb(Widget w, void* type_name, void* call_data);

    bool type_changed = false;
    std::vector<QXTopoTypeDn> all_types;
    std::vector<Type> types;
    std::vector<Widget> menu_items;

private:
    ObjectConfig* window_;
    int current_index_ = 0;
    std::string current_type_name_;
    std::unique_ptr<TopoTypeMenu> menu_;
};

extern std::unique_ptr<Header> header;

// The types menu's callback: forwards the picked type's name to the header.
void type_menu_cb(Widget w, XtPointer client, XtPointer call);
