// Small naming helpers the tool's parts share: the text of a topology status and the agent id
// of an agent-table entry.
#pragma once

#include "graphapi/qx_status.h"

#include <string>

class Image;

// A node id of the command line, "host:number" or "number": the number, or -1 when the text
// holds none (empty, not beginning with a number, negative or out of range). The text becomes
// its host part, the MIS host when it names none.
long get_node_id(std::string& text);
// The text the topology library gives for the status, at most 199 characters.
std::string get_error_str(const QXStatus& status);
// The entry's "agentId" as a name text: an object identifier from its first '{' on, a
// distinguished name in its normal text form, anything else as it is.
std::string getAgentId(Image& entry);
