// What the tool writes into a topology node from its pages, in memory: Apply stores it.
// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "node.h"

#include "forms/form_util.h"
#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"
#include "name_converters.h"
#include "topo_names.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <algorithm>

namespace {

// Only the first entry of the first expansion is used. The callers search this text for type
// keywords to choose an encoding.
std::string expansion_text(const Syntax& syntax) {
    return syntax.expansion(0).get(0).str();
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A text in value notation: the quote character doubled, so that it stays data.
std::string notation_quoted(const std::string& value) {
    // For example, the value a"b becomes "a""b", and an empty value becomes a pair of quotes.
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// The error is put in by plain replacement, not by printf, so other percent signs in the catalogue
// text stay as they are. A text without "%s" is returned without the error.
std::string with_error(int number, const char* text, const std::string& error) {
    std::string out = oe_message(number, text);
    if (const auto at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, error);
    return out;
}

// The member nodes shown under `names`, found by name in `pool`. `distinct` takes each pool
// entry once, so that two members of one name stay two nodes.
std::vector<QXTopoNodeDn> members_named(const std::vector<std::string>& names,
                                        std::vector<QXTopoNodeDn> pool, bool distinct,
                                        const std::function<void(const std::string&)>& report) {
    // pool_names[i] is the name of pool[i], and the two lists must stay the same length and order.
    // That is why a member whose load fails still gets an entry.
    std::vector<std::string> pool_names;
    for (const QXTopoNodeDn& dn : pool) {
        QXTopoNode member(dn);
        const QXStatus s = member.load_some_attributes(QXTopoNode::get_valid_attributes(0, 1));
        if (!s && report)
            report(get_error_str(s));
        std::string name;
        member.get_name(name);
        pool_names.push_back(name);
    }
    std::vector<QXTopoNodeDn> out;
    // The result follows the order of names, and a name with no match is dropped. Take names a, a
    // and a pool of two nodes called a: with distinct the result is the first node, then the
    // second; without it, the first node twice.
    for (const std::string& name : names) {
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (pool_names[i] != name)
                continue;
            out.push_back(pool[i]);
            if (distinct) {
                // Both lists lose the same position, which keeps them parallel. The break that
                // follows matters, since the erase has shifted the entries behind i. The pool is a
                // by-value parameter, so the caller's own list is untouched.
                pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
                pool_names.erase(pool_names.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        }
    }
    return out;
}

} // namespace

// An empty typed name keeps the previous node_name_, which is then written to the node again.
void Node::set_name(const std::string& typed) {
    if (!typed.empty())
        node_name_ = typed;
    node_.set_name(node_name_);
}

void Node::set_type(const std::string& type_name) {
    node_.set_type_name(type_name);
}

// Each position is written only when the typed value differs from the shown one, so an untouched
// field causes no write.
void Node::set_coordinates(const QXTopoNode::Location& shown,
                           const QXTopoNode::GeoLocation& shown_geo,
                           const QXTopoNode::Location& typed,
                           const QXTopoNode::GeoLocation& typed_geo) {
    std::vector<QXTopoNodeDn> views;
    node_.get_parents(views);
    // The location is set relative to a parent view, and the first parent is the one used. A node
    // without parents gets no location, while the geographic one below needs no parent.
    if (!(typed == shown) && !views.empty())
        node_.set_location(views.front(), typed);
    if (!(typed_geo == shown_geo))
        node_.set_geo_location(typed_geo, 0);
}

void Node::set_display_status(const std::string& type_name, const DisplayEdit& edit,
                              const std::function<void(const std::string&)>& report) {
    node_.set_propagation(edit.propagate ? 1 : 0);
    // Only a monitor or an array has member settings: writing them on another node would make
    // the server refuse the whole store.
    if (QXTopoType::is_monitor(type_name)) {
        node_.set_monitor_rotation(edit.rotation, 0);
        std::vector<QXTopoNodeDn> hidden, visible;
        node_.get_monitor_hidden_children(hidden);
        node_.get_monitor_visible_children(visible);
        // The pool joins hidden and visible children because the user may have moved a member from
        // one list to the other; a search of the visible ones alone would miss a member just made
        // visible.
        monitor_pool_ = hidden;
        monitor_pool_.insert(monitor_pool_.end(), visible.begin(), visible.end());
        node_.set_monitor_visible_children(
            members_named(edit.monitor_visible, monitor_pool_, false, report));
    } else if (QXTopoType::is_array(type_name)) {
        node_.set_array_orientation(edit.orientation);
        node_.set_array_num_columns(edit.columns);
        node_.set_array_cell_size(edit.cell);
        std::vector<QXTopoNodeDn> hidden, visible;
        node_.get_array_hidden_children(hidden);
        node_.get_array_visible_children(visible);
        array_pool_ = hidden;
        array_pool_.insert(array_pool_.end(), visible.begin(), visible.end());
        // Array members are matched with distinct set, so two cells of the same name refer to two
        // nodes. The monitor branch matches without it.
        node_.set_array_visible_children(
            members_named(edit.array_visible, array_pool_, true, report));
    }
}

// The two settings are independent: a refused image is reported and the map is still tried.
void Node::set_background_properties(const std::string& image, const std::string& map,
                                     const std::function<void(const std::string&)>& report) {
    if (!node_.set_view_background_image(image) && report)
        report(oe_message(215, "Error setting background image"));
    if (!node_.set_view_map_configuration_file(map) && report)
        report(oe_message(216, "Error setting map"));
}

// Turns one typed value into value notation according to keywords in the type's text. The ok
// passed in is the verdict on the values before it, and once false it stays false, so a caller can
// chain calls and test only the last result.
bool Node::encode_attribute_value(const std::string& type, const std::string& value,
                                  std::string& out, bool ok) {
    // Structured types are tested first because their text can also name a simple type: "SEQUENCE
    // OF INTEGER" would otherwise be taken for a number. Their value is passed through as typed,
    // and an empty one fails.
    if (contains(type, "SEQUENCE") || contains(type, "SET") || contains(type, "CHOICE")) {
        out = value;
        return value.empty() ? false : ok;
    }
    if (contains(type, "OCTET")) {
        out = notation_quoted(value);
        return ok;
    }
    if (contains(type, "INTEGER") || contains(type, "REAL") || contains(type, "ENUMERATED")) {
        // An empty field still has to give a valid value, so a number becomes 0, and a boolean
        // below becomes FALSE.
        out = value.empty() ? "0" : value;
        return ok;
    }
    if (contains(type, "BOOLEAN")) {
        out = value.empty() ? "FALSE" : value;
        return ok;
    }
    out = notation_quoted(value);
    return ok;
}

// Each editor's values are joined into one text in value notation, which is parsed against the
// attribute's syntax. Whatever parses is gathered and handed to the node in a single call at the
// end.
void Node::set_object_desc(const std::vector<UserDataEdit>& editors,
                           const std::function<void(const std::string&)>& report) {
    Platform* platform = QXTopoPlatform::instance().platform();
    if (!platform)
        return;
    std::vector<QXTopoNode::UserDatum> data;
    for (const UserDataEdit& editor : editors) {
        const char* converted = cvt_kvnname2qx(editor.title.c_str(), nullptr, 0);
        const std::string name = converted ? converted : editor.title;
        const std::vector<std::string>& values = editor.values;
        // An editor without values adds nothing to data. This also keeps values.front() below from
        // being called on an empty list.
        if (values.empty())
            continue;
        const Syntax syntax(DataUnit(name), *platform);
        const bool is_set = contains(expansion_text(syntax), "SET OF");
        bool ok = true;
        std::string text, piece;
        if (!syntax.is_list()) {
            ok = encode_attribute_value(expansion_text(syntax), values.front(), text, ok);
        } else {
            text = "{";
            const std::vector<std::string> member_names = syntax.get_member_names();
            const Syntax element = is_set ? syntax.member(0) : Syntax();
            // For a set of structures the values form one flat list, cut into groups of k, one
            // value for each element member.
            if (is_set && element.is_list()) {
                std::vector<std::string> types;
                const std::vector<std::string> parts = element.get_member_names();
                for (const std::string& part : parts)
                    types.push_back(expansion_text(element.member(DataUnit(part))));
                // An element without named members is typed by its member 0. This also keeps k at
                // 1 or more; with k at 0 the loop below would never end.
                if (types.empty())
                    types.push_back(expansion_text(element.member(0)));
                const bool element_is_set = contains(expansion_text(element), "SET OF");
                const std::size_t k = types.size();
                std::size_t at = 0;
                // With k = 2 and the octet values a, b, c, d, e the text becomes
                // {{"a","b"},{"c","d"}}, and e is dropped as an incomplete group. The index at
                // never passes values.size(), so the unsigned subtraction can't wrap.
                while (values.size() - at >= k) {
                    if (!element_is_set)
                        text += "{";
                    for (std::size_t j = 0; j < k; ++j) {
                        ok = encode_attribute_value(types[j], values[at++], piece, ok);
                        text += piece;
                        if (j + 1 < k)
                            text += ",";
                    }
                    if (!element_is_set)
                        text += "}";
                    if (values.size() - at >= k)
                        text += ",";
                }
            } else if (is_set) {
                const std::string type = expansion_text(element);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    ok = encode_attribute_value(type, values[i], piece, ok);
                    text += (i ? "," : "") + piece;
                }
            } else {
                // The loop runs over the members, not the values: a missing value is written as an
                // empty quoted text and surplus values are ignored. Three octet members with the
                // values x and y give {"x","y",""}.
                for (std::size_t j = 0; j < member_names.size(); ++j) {
                    if (j < values.size()) {
                        const std::string type =
                            expansion_text(syntax.member(DataUnit(member_names[j])));
                        ok = encode_attribute_value(type, values[j], piece, ok);
                    } else {
                        piece = "\"\"";
                    }
                    text += (j ? "," : "") + piece;
                }
            }
            text += "}";
        }
        if (!ok)
            continue; // a structured value left empty
        Morf value(syntax, DataUnit(text));
        // A text that doesn't fit the syntax is reported and left out, and the remaining editors
        // are still handled.
        if (value.has_value())
            data.push_back({name, value});
        else if (report)
            report("Invalid Data syntax");
    }
    const QXStatus s = node_.set_user_data(data);
    if (!s && report)
        report(with_error(602, "Add User Data Error : %s", get_error_str(s)));
}
