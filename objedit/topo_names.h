// Small naming helpers the tool's parts share: the text of a topology status and the agent id
// of an agent-table entry.
#pragma once

#include "graphapi/qx_status.h"

#include <string>

class Image;

// The text the topology library gives for the status, at most 199 characters.
std::string get_error_str(const QXStatus& status);
// The entry's "agentId" as a name text: an object identifier from its first '{' on, a
// distinguished name in its normal text form, anything else as it is.
std::string getAgentId(Image& entry);
