// Node: the tool's working copy of one topology node, and what it reads of it for the pages:
// coordinates, display settings, background files, the names of its member nodes.
#pragma once

#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_node.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The node's place: its logical location in its first parent view (0, 0, 0 when it lies in
// none) and its geographic location.
struct NodeCoordinates {
    QXTopoNode::Location location;
    QXTopoNode::GeoLocation geo;
    bool in_view = false;
};

// The display settings of the display page, by the kind of the node's type.
struct NodeDisplay {
    bool propagate = true;
    bool monitor = false, array = false, view = false;
    std::vector<std::string> visible, hidden; // member names
    long max_visible = 0, rotation = 0;
    QXTopoNode::ArrayOrientation orientation = QXTopoNode::ROWS;
    unsigned long columns = 0;
    QXTopoNode::ArrayCellSize cell;
};

// One user-data attribute as Node reads it for an editor.
struct UserDataDesc {
    std::string name; // stripped of its document
    std::vector<std::string> member_names;
    std::vector<std::string> values;
    int groups = 0;
    bool is_set = false;
};

// What kind of agent manages an object, by its distinguished name read relative name by
// relative name: an SNMP proxy, an RPC agent, another MIS (a name that begins with a system),
// else (and for text that does not read) a CMIP agent. 1 CMIP, 2 MIS, 3 RPC, 4 SNMP.
int agent_kind_of(const std::string& managed_object);

class Node {
public:
    Node() = default;

    // Takes a copy of the library node and its name.
    void add_node(const QXTopoNode& node);
    const std::string& name() const { return node_name_; }
    QXTopoNode& topo() { return node_; }
    const QXTopoNode& topo() const { return node_; }

    NodeCoordinates read_coordinates() const;
    // `type_name` is the type the header shows, which decides the sections.
    NodeDisplay read_display_status(const std::string& type_name);
    void read_background(std::string& image, std::string& map) const;
    // One editor's worth per user-data attribute of the type; `create` leaves the node's own
    // values out (a node not yet created has none). Failures go to `report`.
    std::vector<UserDataDesc>
    read_object_desc(const std::string& type_name, bool create,
                     const std::function<void(const std::string&)>& report) const;
    // The node's managed objects, each with the kind of agent that manages it.
    std::vector<std::pair<int, std::string>> read_agents() const;
    // The node's agents onto the agent page, one model per managed object, each under the
    // system of the node's own name. The text is not used.
    void get_agents(const std::string& unused = {});
    // The agent page's agents as the node's managed objects. An agent whose name cannot be
    // written is reported and leaves the managed objects as they were.
    QXStatus set_agents();
    // The names of the nodes so named that can be read; the others are left out.
    static std::vector<std::string> get_names_from_dn(const std::vector<QXTopoNodeDn>& dns);

private:
    std::string node_name_;
    QXTopoNode node_;
    std::vector<QXTopoNodeDn> monitor_pool_;
    std::vector<QXTopoNodeDn> array_pool_;
};

// The nodes being edited or prepared; the first is the one the pages show.
extern std::vector<Node> node_list;
// The node last taken out of node_list: the template of a copy when the list is empty.
extern Node old_saved_node;
