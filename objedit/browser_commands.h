// What the agent dialogs do with the object browser: "Browser..." below the agent, the Object
// Browser's Add and Close, and the close of the browser by the dialog that opened it.
#pragma once

#include "agents/protocol_type.h"

#include <string>

// Opens the browser rooted at the agent of the dialog of `kind` (SNMP, RPC or MIS), creating
// the agent on the MIS first when it is not there (not added to the agent table).
void browse_below_agent(ProtocolType kind);
// The selected object's name behind the tree's root, into the "Object Path:" field of the
// dialog that opened the browser.
void object_browser_add();
void object_browser_close();
// Closes the browser when the dialog of `kind` opened it.
void close_browser_of(ProtocolType kind);

// The text Add writes for an object name below `root`: the relative names behind the root's
// (compared name by name, not by characters), or the whole name, made full under
// `local_system`, when it does not lie below the root.
std::string browser_path_below(const std::string& root, const std::string& name,
                               const std::string& local_system);
