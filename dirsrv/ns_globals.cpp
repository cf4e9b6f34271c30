/*
 * Defines the shared channels and pointers; the pointers stay null until start-up assigns them.
 */
#include "ns_globals.h"

#include <cstdlib>

DebugI18n NS_error("NS_error", true);
Debug NS_log("NS_log");
Debug NS_debug("NS_debug");
Debug NS_trace("NS_trace");

MessageSAP* ev_sap = nullptr;
AETTable* AET_mgr = nullptr;
AETNames* AET_names_p = nullptr;

void MTX_resource_limit() {
    std::exit(-1);
}
