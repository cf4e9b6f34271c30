// What the tool reads of a topology node for its pages.
// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "node.h"

#include "agents/agent_names.h"
#include "forms/form_util.h"
#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"
#include "name_converters.h"
#include "objedit_globals.h"
#include "topo_names.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <cstdio>

void Node::add_node(const QXTopoNode& node) {
    node_ = node;
    // Cleared first, so that a name that cannot be read does not leave the previous node's name
    // standing.
    node_name_.clear();
    node_.get_name(node_name_);
}

NodeCoordinates Node::read_coordinates() const {
    NodeCoordinates out;
    std::vector<QXTopoNodeDn> views;
    node_.get_parents(views);
    // A node without a parent view keeps the default values for both locations and in_view false.
    if (!views.empty()) {
        out.in_view = true;
        int present = 0;
        node_.get_location(views.front(), out.location);
        node_.get_geo_location(out.geo, present);
    }
    return out;
}

// Besides returning the settings it refills the member pool of the section it reads, which is why
// it is not const. The monitor test comes first, so a type that passed both tests would be read as
// a monitor.
NodeDisplay Node::read_display_status(const std::string& type_name) {
    NodeDisplay out;
    // Starts at 1, so propagation counts as on when the library sets nothing.
    int propagate = 1;
    node_.get_propagation(propagate);
    // Only the low byte counts: 1 gives true, while 256 becomes 0 and gives false.
    out.propagate = static_cast<unsigned char>(propagate) != 0;
    std::vector<QXTopoNodeDn> visible, hidden;
    if (QXTopoType::is_monitor(type_name)) {
        out.monitor = true;
        int speed = 0;
        node_.get_monitor_max_visible(out.max_visible);
        node_.get_monitor_rotation(out.rotation, speed);
        node_.get_monitor_visible_children(visible);
        node_.get_monitor_hidden_children(hidden);
        // The pool keeps the distinguished names, hidden members before visible ones, because the
        // result carries only plain names. It is replaced at each read.
        monitor_pool_ = hidden;
        monitor_pool_.insert(monitor_pool_.end(), visible.begin(), visible.end());
    } else if (QXTopoType::is_array(type_name)) {
        out.array = true;
        node_.get_array_visible_children(visible);
        node_.get_array_hidden_children(hidden);
        array_pool_ = hidden;
        array_pool_.insert(array_pool_.end(), visible.begin(), visible.end());
        node_.get_array_orientation(out.orientation);
        node_.get_array_num_columns(out.columns);
        node_.get_array_cell_size(out.cell);
    }
    out.view = QXTopoType::is_view(type_name);
    out.visible = get_names_from_dn(visible);
    out.hidden = get_names_from_dn(hidden);
    return out;
}

void Node::read_background(std::string& image, std::string& map) const {
    // Emptied first, so that nothing the caller passed in survives a failed read.
    image.clear();
    map.clear();
    node_.get_view_background_image(image);
    node_.get_view_map_configuration_file(map);
}

// Loads the nodes one by one and keeps their order. The result can be shorter than `dns`, so an
// index into one does not fit the other.
std::vector<std::string> Node::get_names_from_dn(const std::vector<QXTopoNodeDn>& dns) {
    std::vector<std::string> names;
    for (const QXTopoNodeDn& dn : dns) {
        QXTopoNode member(dn);
        std::string name;
        if (member.load_some_attributes(QXTopoNode::get_valid_attributes(0, 1)) &&
            member.get_name(name))
            names.push_back(name);
    }
    return names;
}

std::vector<Node> node_list;
Node old_saved_node;

namespace {

// A catalogue message with the library's error text in place of its "%s".
std::string format_message(int number, const char* text, const std::string& error) {
    std::string pattern = oe_message(number, text);
    const auto at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, error);
    return pattern;
}

bool has_set_of(const Syntax& syntax) {
    // Judged by the text of the first expansion entry, not by a type code.
    return syntax.expansion(0).get(0).str().find("SET OF") != std::string::npos;
}

std::string strip_document(const std::string& name) {
    // Cuts after the last colon: "DOC:attr" becomes "attr", and a name without a colon stays
    // whole.
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string shown_name(const std::string& member) {
    const char* converted = cvt_qxname2kvn(member.c_str());
    // The member's own name is shown when the conversion yields null.
    return converted ? converted : member;
}

} // namespace

// The type's attribute names lead and the node's data are matched to them, so a datum whose name
// the type does not list is left out.
std::vector<UserDataDesc>
Node::read_object_desc(const std::string& type_name, bool create,
                       const std::function<void(const std::string&)>& report, bool* read_ok) const {
    if (read_ok)
        *read_ok = true;
    QXTopoType type(QXTopoTypeDn(server, type_name));
    type.load_all_attributes();
    std::vector<std::string> names;
    QXStatus s = type.get_user_data_attribute_names(names);
    // A failed status is reported but does not stop the read; the loop below uses whatever names
    // were filled in.
    if (!s && report)
        report(format_message(600, "Get user data error : %s", get_error_str(s)));
    std::vector<QXTopoNode::UserDatum> data;
    if (!create) {
        s = node_.get_user_data(data);
        if (!s && read_ok)
            *read_ok = false;
        if (!s && report)
            report(format_message(601, "Get Type error : %s", get_error_str(s)));
    }
    std::vector<UserDataDesc> out;
    Platform* platform = QXTopoPlatform::instance().platform();
    // Without a platform no Syntax can be built, so the result is empty. read_ok is not cleared
    // for this.
    if (!platform)
        return out;
    for (const std::string& full : names) {
        const Syntax syntax(DataUnit(full), *platform);
        UserDataDesc d;
        d.name = strip_document(full);
        d.is_set = has_set_of(syntax);
        // The member names give the width of a row. A set of structures with members a and b gets
        // two names, and a set of plain values gets a single empty name.
        if (syntax.is_list()) {
            std::vector<std::string> members;
            if (d.is_set) {
                const Syntax element = syntax.member(0);
                if (element.is_list())
                    members = element.get_member_names();
                else
                    members = {""};
            } else {
                members = syntax.get_member_names();
            }
            for (const std::string& m : members)
                d.member_names.push_back(m.empty() ? m : shown_name(m));
        } else {
            d.member_names = {""};
        }
        for (const QXTopoNode::UserDatum& datum : data) {
            // Compared without their documents, so "X:attr" and "Y:attr" match.
            if (strip_document(datum.name) != d.name)
                continue;
            const Morf& value = datum.value;
            if (!value.is_list()) {
                d.values.push_back(value.get_str(0).str());
                continue;
            }
            const bool value_is_set = has_set_of(value.get_syntax());
            for (const Morf& element : value.split_array()) {
                // Values are stored flat, row after row: a set holding (1, 2) and (3, 4) becomes
                // 1, 2, 3, 4. A member that is itself a set is not opened up but taken as one
                // text.
                if (value_is_set && element.is_list() && !has_set_of(element.get_syntax())) {
                    for (const Morf& part : element.split_array())
                        d.values.push_back(part.get_str(0).str());
                } else {
                    d.values.push_back(element.get_str(0).str());
                }
            }
        }
        // The number of whole rows: 4 values over 2 members give 2. The division rounds down, so 5
        // values also give 2 groups while all 5 stay in `values`. The test avoids dividing by
        // zero.
        d.groups =
            d.member_names.empty() ? 0 : static_cast<int>(d.values.size() / d.member_names.size());
        // An attribute without members has no row to edit and is dropped.
        if (!d.member_names.empty())
            out.push_back(std::move(d));
    }
    return out;
}

int agent_kind_of(const std::string& mo) {
    return agent_names::recognise(mo).kind;
}

// Keeps the order of the managed objects and any duplicates. The kind is worked out from each name
// alone, without loading the object.
std::vector<std::pair<int, std::string>> Node::read_agents() const {
    std::vector<std::string> objects;
    node_.get_managed_objects(objects);
    std::vector<std::pair<int, std::string>> out;
    for (const std::string& mo : objects)
        out.emplace_back(agent_kind_of(mo), mo);
    return out;
}
