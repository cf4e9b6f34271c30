// The topology routines the tool's parts share: bus points, names and path names of nodes,
// host checks, and the preparation of a node from the create options.
#pragma once

#include "graphapi/qx_names.h"
#include "graphapi/qx_status.h"
#include "graphapi/qx_topo_node.h"

#include <functional>
#include <string>
#include <vector>

// A bus point "x:y:z". False (message 506 for the caller) when the text lacks two ':' or a
// part is not a whole number in range; an empty text is the point 0:0:0.
bool get_location(const std::string& text, QXTopoNode::Location& point);
// The nodes of a name (an empty list when the lookup fails; `status` gets its outcome).
std::vector<QXTopoNodeDn> find_topo_nodes(const std::string& name, QXStatus& status);
// The node's topology path names; each failed step's text goes to `report`.
std::vector<std::string> get_topo_pathnames(QXTopoNode& node,
                                            const std::function<void(const std::string&)>& report);
// The first IPv4 address of the host in dotted form; empty when the resolver does not know it.
std::string get_address(const std::string& host);
bool is_valid_host(const std::string& host);
std::string itoa(int n);
// Loads the node's parents, adds `parent` and stores the node: false at the first failed step.
bool add_parent_to_node(const QXTopoNodeDn& node, const QXTopoNodeDn& parent);

// The agent ids of the MIS's CMIP agent-table entries, in the album's order. One album serves
// the process: made, and its IMAGE_INCLUDED event given to agent_added_cb, at the first call;
// derived again at each. False (the list empty) when the MIS does not answer.
bool get_fdn_table(std::vector<std::string>& list);

// The texts of the create options.
struct CreateTexts {
    std::string name, parent, link, type, visible_children, bus_locations;
};
// Why a node could not be prepared: a message number of the tool's catalogue (0: prepared)
// with its built-in text.
struct CreateRefusal {
    int number = 0;
    const char* text = "";
    explicit operator bool() const { return number != 0; }
};
// Prepares `node` from the create options, nothing written to the MIS. `link_name`, when the
// node is a link, is the name made of the linked nodes' names ("a-b"), which the node takes.
CreateRefusal prepare_new_node(const CreateTexts& texts, QXTopoNode& node, std::string& link_name);
