// Putting nodes into node_list: prepared from the create options, copied under a new name, or
// loaded from the MIS; and taking one out. Failures are reported in the modal error dialog.
#pragma once

#include "graphapi/qx_names.h"
#include "topo_routines.h"

#include <string>

// Appends the node the create options prepare; nothing is added on a refusal (reported).
void add_new_node_to_list(const CreateTexts& texts);
// Appends a copy of the first node (or of the node last taken out) under `name`; a nameless
// only node is replaced by it.
void add_new_node_to_list(const std::string& name);
// Loads an existing node and appends it (also when its load fails: reported).
void add_node_to_list(const QXTopoNodeDn& dn);
// Takes out the node at the 0-based position; a position out of range changes nothing.
void remove_node_from_list(int index);

// The header and the nodes of property or create mode: `names` and `ids` as -name and -id
// gave them, `create` the other create options. Ends the tool with the usage exit when create
// mode prepares no node.
void fill_header(const std::string& names, const std::string& ids, const CreateTexts& create);
