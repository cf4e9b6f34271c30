// STAND-INS: the viewer's members that other units define (polling, moves, delayed actions,
// saving, printing, table entries, topology nodes, the data collector, the drop site and the
// two popups). Each unit deletes its part of this file when it lands.
#include "mib_viewer.h"
#include "mib_viewer_popup.h"
#include "mibview_trace.h"
#include "viewer_commands.h"

// Table entries, topology nodes and the data collector.
void MibViewer::createRow() {}
void MibViewer::createObjects() {}
void MibViewer::deleteObject() {}
char MisQuery::createObject() {
    return 0;
}
int MisQuery::getAttrIndex(const std::string&) {
    return -1;
}
void MibViewer::addTopoNode(int, const char*) {}
void MibViewer::setupCollection() {}

// The drop site and the popups.
std::unique_ptr<PopupManager> MibViewer::makeAgentPopup() {
    return nullptr;
}
