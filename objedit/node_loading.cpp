// node_list's entries and what the header shows of them.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "node_loading.h"

#include "forms/form_util.h"
#include "graphapi/qx_topo_node.h"
#include "header.h"
#include "main_callbacks.h"
#include "node.h"
#include "objedit_startup.h"
#include "pages.h"
#include "topo_names.h"

#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"

#include <Xm/Xm.h>

#include <cstdlib>
#include <vector>

namespace {

void report(const std::string& text) {
    error_dialog(object_config_tool.objedit_dialog, text.c_str(), cancel_error, cancel_error);
}

// The type is the one chosen in the header, or an empty string while there is no header. Read
// failures go to the error dialog through report, and whatever descriptions came back are still
// added as rows.
void show_object_desc(const Node& node) {
    const std::string type = header ? header->get_current_type_name() : std::string();
    for (const UserDataDesc& d : node.read_object_desc(type, create_node, report))
        object_page->add_user_data(d.name, d.member_names, d.values, d.groups, d.is_set ? 1 : 0);
    object_page->changed = 1;
}

} // namespace

// A refusal is handled before anything is appended, so it leaves node_list and the pages as they
// were. The pages are filled only when the new entry is the sole one; a later entry just joins the
// list.
void add_new_node_to_list(const CreateTexts& texts) {
    QXTopoNode node;
    std::string link_name;
    if (const CreateRefusal refused = prepare_new_node(texts, node, link_name)) {
        report(oe_message(refused.number, refused.text));
        return;
    }
    if (!link_name.empty() && header)
        header->add_name(link_name.c_str());
    Node entry;
    entry.add_node(node);
    node_list.push_back(entry);
    // The pages show the front node, so a second or later entry must not overwrite them.
    if (node_list.size() != 1)
        return;
    if (object_page) {
        object_page->clear_page();
        show_object_desc(node_list.front());
    }
    const bool members = QXTopoType::is_monitor(texts.type) || QXTopoType::is_array(texts.type);
    if (members && display_page) {
        display_page->show(node_list.front().read_display_status(texts.type));
        display_page->set_array_defaults();
    }
    if (QXTopoType::is_view(texts.type) && display_page) {
        std::string image, map;
        node_list.front().read_background(image, map);
        display_page->set_background(image, map);
    }
}

// The source is the front entry, or old_saved_node once the list is empty. With one nameless entry
// and the name "b", the entry is copied, the list cleared and the copy appended as "b", so the
// size is 1 again and the pages are refreshed.
void add_new_node_to_list(const std::string& name) {
    // This must be a copy by value: the clear below destroys the front entry it comes from.
    Node copy = node_list.empty() ? old_saved_node : node_list.front();
    if (node_list.size() == 1 && node_list.front().name().empty())
        node_list.clear();
    QXTopoNode topo = copy.topo();
    topo.set_name(name);
    Node entry;
    entry.add_node(topo);
    node_list.push_back(entry);
    if (node_list.size() == 1) {
        show_node(node_list.front());
        if (create_node && display_page)
            display_page->set_array_defaults();
    }
}

// The entry is appended whether or not the load succeeds, so a caller can't take a longer list as
// proof of a good load. Without a header the pages are left alone.
void add_node_to_list(const QXTopoNodeDn& dn) {
    QXTopoNode node(dn);
    const QXStatus s = node.load_some_attributes(QXTopoNode::get_valid_attributes(0, 0));
    if (!s)
        report(get_error_str(s));
    Node entry;
    entry.add_node(node);
    node_list.push_back(entry);
    if (!header)
        return;
    if (node_list.size() == 1) {
        std::string type;
        node.get_type_name(type);
        header->update_types(type);
        show_node(node_list.front());
        return;
    }
    // With two or more nodes the front entry's type decides which member and background sections
    // are hidden, not the type of the node just added.
    std::string first;
    node_list.front().topo().get_type_name(first);
    if (display_page)
        display_page->hide_sections(QXTopoType::is_monitor(first), QXTopoType::is_array(first),
                                    QXTopoType::is_view(first));
    if (header->is_mixed_state()) {
        header->set_types_sensitivity(0);
        if (object_page)
            object_page->clear_page();
    }
}

// The node taken out is kept in old_saved_node, from which the copying overload of
// add_new_node_to_list starts when the list is empty. The pages are reset only when the last entry
// goes.
void remove_node_from_list(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= node_list.size())
        return;
    // Copied before the erase, which destroys the entry.
    old_saved_node = node_list[static_cast<std::size_t>(index)];
    node_list.erase(node_list.begin() + index);
    if (!node_list.empty())
        return;
    if (object_page)
        object_page->clear_page();
    if (header)
        header->set_types_sensitivity(1);
    if (display_page)
        display_page->hide_sections(true, true, true);
}

namespace {

// Runs of blanks count as one separator, and leading or trailing blanks give no empty word: " a  b
// " yields "a" and "b". After a last word without a blank behind it, at is npos, and the next
// search ends the loop.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return out;
}

} // namespace

// The modes are tried in a fixed order: create mode first, then names, then ids. When names are
// given, ids are not looked at.
void fill_header(const std::string& names, const std::string& ids, const CreateTexts& create) {
    header = std::make_unique<Header>(&object_config_tool);
    const QXStatus found = QXTopoPlatform::instance().find_all_types(header->all_types);
    if (!found)
        report(get_error_str(found));

    if (create_node) {
        // Set 23 number 827 is also the refusal's text; the title keeps its built-in text.
        XtVaSetValues(root_widget, XmNtitle, "Netglass - Create Object", nullptr);
        header->set_types(0);
        CreateTexts texts = create;
        if (texts.type.empty())
            texts.type = "Host";
        header->update_types(texts.type);
        const std::vector<std::string> list = split_words(names);
        if (list.empty()) {
            add_new_node_to_list(texts);
        } else {
            header->set_name_text(names);
            for (const std::string& name : list) {
                // Until one node exists, each name is prepared from the full create options; later
                // names copy the front node. For "a b c", a is prepared and b and c are copies of
                // it; if a is refused, b is prepared in its place.
                if (node_list.empty()) {
                    texts.name = name;
                    add_new_node_to_list(texts);
                } else {
                    add_new_node_to_list(name);
                }
                if (list.size() > 1)
                    header->add_name(name.c_str());
            }
        }
        if (node_list.empty()) {
            usage();
            std::exit(1);
        }
        return;
    }

    if (!names.empty()) {
        header->set_types(0);
        bool last_found = false;
        for (const std::string& name : split_words(names)) {
            QXStatus s;
            // A name that matches no topology node is left out of the header's list.
            last_found = !find_topo_nodes(name, s).empty();
            if (last_found)
                header->add_to_name_list(name.c_str());
        }
        if (!last_found)
            header->update_types("Host");
        return;
    }

    if (!ids.empty()) {
        header->set_types(0);
        const std::vector<std::string> list = split_words(ids);
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string host = list[i];
            const long id = get_node_id(host);
            const QXTopoNodeDn dn(host, id);
            QXTopoNode node(dn);
            // The tests short-circuit, so no load is tried for an id of -1 or an invalid DN.
            const bool loaded = id != -1 && dn.valid() && node.load_all_attributes();
            if (!loaded) {
                // A bad id with others after it is skipped without a message; only a bad last id
                // is reported.
                if (i + 1 < list.size())
                    continue;
                report("Invalid Id");
                return;
            }
            std::string name;
            node.get_name(name);
            QXStatus s;
            const bool known = !find_topo_nodes(name, s).empty();
            const std::vector<std::string> paths = get_topo_pathnames(node, report);
            // A node whose own name the topology search doesn't find is not added.
            if (!known)
                continue;
            add_node_to_list(dn);
            if (!paths.empty())
                header->add_name(paths.front().c_str());
        }
        header->select_top();
        return;
    }
    header->set_types(1);
}
