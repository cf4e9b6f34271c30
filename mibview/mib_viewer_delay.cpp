// The table viewer's delayed actions: additions that wait while it runs a request.
#include "mib_viewer.h"

void MibViewer::insertToDelayList(std::unique_ptr<DelayAction> action) {
    if (!delayList.bound()) {
        DelayActionList::Hooks hooks;
        hooks.running = [this] { return running != 0; };
        hooks.stopped = [this] { return stop != 0; };
        hooks.run = [this](const DelayAction& a) {
            switch (a.kind) {
            case DelayAction::column:
                addColumn(a.text);
                break;
            case DelayAction::classColumns:
                addColumns(a.text);
                break;
            case DelayAction::agentRow:
                addRow(a.text);
                break;
            default:
                break;
            }
        };
        delayList.bind(XtWidgetToApplicationContext(widget_), std::move(hooks));
    }
    delayList.insert(std::move(action));
}

void MibViewer::delayTimerCB(XtPointer viewer, XtIntervalId* id) {
    DelayActionList::delayTimerCB(&static_cast<MibViewer*>(viewer)->delayList, id);
}

void MibViewer::delayTimer() {
    delayList.delayTimer();
}
