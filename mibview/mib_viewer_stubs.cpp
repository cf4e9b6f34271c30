// STAND-INS: the viewer's members that other units define (polling, moves, delayed actions,
// saving, printing, table entries, topology nodes, the data collector, the drop site and the
// two popups). Each unit deletes its part of this file when it lands.
#include "mib_viewer.h"
#include "mib_viewer_popup.h"
#include "mibview_trace.h"
#include "viewer_commands.h"

// Polling and moves.
void MibViewer::poll() {}
void MibViewer::pollTimerCB(XtPointer, XtIntervalId*) {}
void MibViewer::nextPoll(char) {}
void MibViewer::setPollAttributes(char all, int rate) {
    pollAll = all;
    pollRate = rate;
}
void MibViewer::shift(ViewerShift) {}
void MibViewer::swapColumns(int, int) {}
void MibViewer::swapRows(int, int) {}
void MisQuery::swapColumns(int, int) {}

// Delayed actions and saving. Until the delayed-action timer exists the actions only wait.
void MibViewer::insertToDelayList(std::unique_ptr<DelayAction> action) {
    mibview_trace_line("viewer delayed " + std::to_string(action->kind));
    delayActions.push_back(std::move(action));
}
void MibViewer::delayTimerCB(XtPointer, XtIntervalId*) {}
void MibViewer::delayTimer() {}
bool MibViewer::saveCannedDisplay(const char*) {
    return false;
}
bool MibViewer::saveCannedDisplay() {
    return false;
}
void MibViewer::exit_app_cb(void*) {}

// The drop site and the popups.
std::unique_ptr<Component> MibViewer::makeDropSite(Widget) {
    return nullptr;
}
std::unique_ptr<PopupManager> MibViewer::makePollPopup() {
    return nullptr;
}

MibPollPopup::MibPollPopup(const char* name, MibViewer* viewer, XtHelp* help, int topic)
    : PopupManager(name, CLOSE_BUTTON, 1, help, topic), viewer_(viewer) {}
MibPollPopup::~MibPollPopup() = default;
Widget MibPollPopup::buildArea() {
    return nullptr;
}
void MibPollPopup::apply() {}
void MibPollPopup::guiCB(Widget, XtPointer, XtPointer) {}

// Commands whose work lives in those units.
void ViewerSaveAsCmd::doit() {}
int ViewerSaveAsCmd::save(void*, void*) {
    return 0;
}
void ViewerSaveAsCmd::save(char*) {}
void ViewerPrintCmd::doit() {}
