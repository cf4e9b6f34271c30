// Process-wide state of the name server: its debug channels, the MIS access points, the table
// object and the client library's handle.
#pragma once

#include "dirclnt/aet_names.h"
#include "vqa/debug.h"
#include "vqa/message_sap.h"

class AETTable;

inline constexpr int NS_CATALOG_SET = 46;

extern DebugI18n NS_error; // on: catalogue messages
extern Debug NS_log;       // -debug
extern Debug NS_debug;     // -debug2
extern Debug NS_trace;     // -debug3

extern MessageSAP* ev_sap; // the MIS session's raw access point
extern AETTable* AET_mgr;
extern AETNames* AET_names_p;

// Ends the process with status -1, the reaction to a message that cannot be made.
[[noreturn]] void MTX_resource_limit();
