// What the tool reads of a topology node for its pages.
// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "node.h"

#include "graphapi/qx_topo_type.h"

void Node::add_node(const QXTopoNode& node) {
    node_ = node;
    node_name_.clear();
    node_.get_name(node_name_);
}

NodeCoordinates Node::read_coordinates() const {
    NodeCoordinates out;
    std::vector<QXTopoNodeDn> views;
    node_.get_parents(views);
    if (!views.empty()) {
        out.in_view = true;
        int present = 0;
        node_.get_location(views.front(), out.location);
        node_.get_geo_location(out.geo, present);
    }
    return out;
}

NodeDisplay Node::read_display_status(const std::string& type_name) {
    NodeDisplay out;
    int propagate = 1;
    node_.get_propagation(propagate);
    out.propagate = static_cast<unsigned char>(propagate) != 0;
    std::vector<QXTopoNodeDn> visible, hidden;
    if (QXTopoType::is_monitor(type_name)) {
        out.monitor = true;
        int speed = 0;
        node_.get_monitor_max_visible(out.max_visible);
        node_.get_monitor_rotation(out.rotation, speed);
        node_.get_monitor_visible_children(visible);
        node_.get_monitor_hidden_children(hidden);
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
    image.clear();
    map.clear();
    node_.get_view_background_image(image);
    node_.get_view_map_configuration_file(map);
}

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
