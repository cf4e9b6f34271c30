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

// What the display page holds when the node is written.
struct DisplayEdit {
    bool propagate = true;
    long rotation = 0;
    std::vector<std::string> monitor_visible; // member names, in order
    std::vector<std::string> array_visible;
    QXTopoNode::ArrayOrientation orientation = QXTopoNode::ROWS;
    unsigned long columns = 0;
    QXTopoNode::ArrayCellSize cell;
};

// One user-data editor's title and its values in row order.
struct UserDataEdit {
    std::string title;
    std::vector<std::string> values;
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
    // `read_ok`, when given, is cleared when the node's own user data could not be read.
    std::vector<UserDataDesc>
    read_object_desc(const std::string& type_name, bool create,
                     const std::function<void(const std::string&)>& report,
                     bool* read_ok = nullptr) const;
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

    // The writes: each changes the library node in memory only; the caller stores it.
    // The typed name, or the node's own when nothing is typed.
    void set_name(const std::string& typed);
    void set_type(const std::string& type_name);
    // The location is written when it differs from the one shown and the node lies in a view;
    // the geographic location when it differs from the one shown.
    void set_coordinates(const QXTopoNode::Location& shown,
                         const QXTopoNode::GeoLocation& shown_geo,
                         const QXTopoNode::Location& typed,
                         const QXTopoNode::GeoLocation& typed_geo);
    // Member names are mapped back to the member nodes; `type_name` decides which settings the
    // node has (a device has no monitor or array settings to write).
    void set_display_status(const std::string& type_name, const DisplayEdit& edit,
                            const std::function<void(const std::string&)>& report);
    // Failures are reported with messages 215 and 216.
    void set_background_properties(const std::string& image, const std::string& map,
                                   const std::function<void(const std::string&)>& report);
    // The node's user data become exactly what the editors hold.
    void set_object_desc(const std::vector<UserDataEdit>& editors,
                         const std::function<void(const std::string&)>& report);
    // One value in value notation for a type's expansion text; returns `ok`, or false for an
    // empty structured value. Texts are quoted with their quotes doubled: a '"' or ',' in a
    // value is data.
    static bool encode_attribute_value(const std::string& type, const std::string& value,
                                       std::string& out, bool ok);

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
