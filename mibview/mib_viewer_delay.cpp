// The table viewer's delayed actions: additions that wait while it runs a request.
#include "mib_viewer.h"

#include "mib_text.h"
#include "mibview_trace.h"

// Queues additions of a column, a class's columns or an agent row, each held as a DelayAction with
// a kind and a text. The first insertion binds the list to this viewer's application context and
// gives it three hooks: two report the viewer's running and stop flags, the third replays an
// action through addColumn, addColumns or addRow.
void MibViewer::insertToDelayList(std::unique_ptr<DelayAction> action) {
    if (!delayList.bound()) {
        DelayActionList::Hooks hooks;
        hooks.running = [this] { return running != 0; };
        hooks.stopped = [this] { return stop != 0; };
        hooks.run = [this](const DelayAction& a) {
            // An attribute by its name, a class by its class, an agent by its name.
            const std::vector<std::string> f = mibtext::pieces(a.text, "\b");
            // The size tests guard the indexing: a column text of three pieces is traced by its
            // third, one of two pieces by the whole text.
            const std::string shown = a.kind == DelayAction::column && f.size() > 2 ? f[2]
                                      : a.kind == DelayAction::classColumns && f.size() > 1
                                          ? f[1]
                                          : a.text;
            mibview_trace_line("delayed " + std::to_string(a.kind) + " " + shown);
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
