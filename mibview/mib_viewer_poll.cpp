// The table viewer's polling: a 400 ms tick that re-reads the rows every so many ticks and
// pulses the drop icon's border, and the poll setup window that sets the rate and the rows.
#include "mib_viewer.h"

#include "data_sheet.h"
#include "mib_viewer_popup.h"
#include "mibview_trace.h"
#include "poll_clock.h"
#include "viewer_commands.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"
#include "guikit/widget_utils.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>

namespace {
// Re-reads the table's rows from a repeating tick and lets the user choose the rate and whether
// all rows or just the selected ones are read. A start enters nextPoll directly; nextPoll makes a
// pass when the counter is due, then arms a timer whose callback leads back to it. The flags
// pollActive, pollInPass and pollTimer keep this to one pass and one pending tick at a time. The
// setup window stores its choices through setPollAttributes, and later ticks read them from there.
constexpr unsigned long poll_tick_ms = 400;
}

// Works as a toggle: a call while polling is active stops it, and a call while it is not starts
// it. Either way the start and stop commands swap, so that just the one that applies can be
// chosen.
void MibViewer::poll() {
    if (pollActive) {
        stopPolling();
        startPollCmd->activate();
        stopPollCmd->deactivate();
        widgetTitle(statusPoll, kp_appMessage(231, "Poll: Stopped"));
        mibview_trace_line("poll stopped");
        return;
    }
    widgetTitle(statusPoll, kp_appMessage(232, "Poll: In Progress"));
    mibview_trace_line("poll started");
    pollActive = 1;
    pollCounter = pollclock::start_count;
    startPollCmd->deactivate();
    stopPollCmd->activate();
    // Runs the first tick at once instead of waiting 400 ms for the timer.
    nextPoll(1);
}

// Removing the timer is enough between ticks. During a pass there is no timer to remove, since the
// callback has cleared the id, and it is pollActive at 0 that keeps the pass from arming another.
void MibViewer::stopPolling() {
    pollActive = 0;
    if (pollTimer != 0) {
        XtRemoveTimeOut(pollTimer);
        pollTimer = 0;
    }
}

void MibViewer::pollTimerCB(XtPointer viewer, XtIntervalId*) {
    auto* self = static_cast<MibViewer*>(viewer);
    // The tick has fired: its id is no longer Xt's to remove.
    self->pollTimer = 0;
    self->nextPoll(0);
}

void MibViewer::nextPoll(char) {
    if (stop)
        return;
    // A start asked for while a pass runs: that pass re-arms when it ends.
    if (pollInPass)
        return;
    // A tick inside another request keeps that request's running flag.
    const char wasRunning = running;
    // The delay list's running hook reads this flag, so it reports the viewer as busy for as long
    // as rows are being read.
    running = 1;
    if (pollclock::due(pollCounter, pollRate)) {
        pollInPass = 1;
        mibview_trace_line("poll reading");
        busyOn();
        std::size_t passed = 0;
        // By index: the list is read again after each row, whose query waits for the MIS.
        const std::size_t total = rows.size();
        // The size is tested afresh for each row, and stop takes effect between rows: a query
        // already begun is completed first.
        for (std::size_t k = 0; k < rows.size() && !stop; ++k) {
            MisQuery* q = rows[k].get();
            // A negative row is no line of the sheet, so it cannot be tested for selection and is
            // not queried.
            if (q->row < 0) {
                continue;
            }
            if (pollAll || sheet->isRowSelected(q->row)) {
                q->query();
                ++passed;
            }
            // A row that could not be read must not go on showing its last values as current.
            if (q->gone != 0) {
                retireGoneEntry(k);
            }
            // With 8 rows, k = 2 reports 25 and the last, k = 7, reports 87, which is why 100 is
            // reported separately after the loop. The division is sound because an empty list does
            // not enter the loop.
            displayDone(int(k * 100 / total));
        }
        // Done after the loop, when no index into rows is in use any more.
        dropGoneEntries();
        displayDone(100);
        testAlbums();
        busyOff();
        pollInPass = 0;
        setRowInfo();
        mibview_trace_line("poll pass " + std::to_string(passed));
        sheetChanged();
    }
    // Stopped meanwhile, or the window is closing: no new tick.
    if (!pollActive || stop || pollTimer != 0) {
        // A tick already pending also leads here, so a second timer is not armed beside it.
        running = wasRunning;
        return;
    }
    // An Xt timeout fires once, so each tick arms the next. Arming it after the pass means that a
    // slow pass delays the next tick instead of letting ticks pile up.
    pollTimer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(widget_), poll_tick_ms, pollTimerCB, this);
    // The border moves on each tick that re-arms, including those that read no rows.
    const int shown = pollclock::nextBlink(blinkIndex, blinkDirection);
    if (dropWidget != nullptr)
        XtVaSetValues(dropWidget, XmNborderColor, colors[shown], nullptr);
    running = wasRunning;
}

// A running timer needs no restart, because nextPoll reads both values again on each tick. A rate
// of 0 or less is stored as 1.
void MibViewer::setPollAttributes(char all, int rate) {
    pollAll = all;
    pollRate = rate < 1 ? 1 : rate;
    mibview_trace_line(std::string("poll set ") + (all ? "all" : "selected") + " " +
                       std::to_string(pollRate));
}

std::unique_ptr<PopupManager> MibViewer::makePollPopup() {
    return std::make_unique<MibPollPopup>(kp_appMessage(211, "SNMP Data - Poll"), this, help, 1810);
}

MibPollPopup::MibPollPopup(const char* name, MibViewer* viewer, XtHelp* help, int topic)
    : PopupManager(name, CLOSE_BUTTON, 1, help, topic), viewer_(viewer) {
    toggles_.reserve(64);
}

MibPollPopup::~MibPollPopup() = default;

Widget MibPollPopup::buildArea() {
    Pixel background = 0, foreground = 0;
    XtVaGetValues(widget_, XmNbackground, &background, XmNforeground, &foreground, nullptr);
    Widget form = XtVaCreateManagedWidget("mibPollPopup", xmFormWidgetClass, widget_, XmNbackground,
                                          background, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Widget frame =
        XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    Widget title = XtVaCreateManagedWidget(kp_appMessage(143, "Poll"), xmLabelWidgetClass, frame,
                                           XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
    widgetTitle(title, kp_appMessage(143, "Poll"));
    Widget radio = XmCreateRadioBox(frame, const_cast<char*>("radio"), nullptr, 0);
    // Two columns with column packing put the two toggles side by side.
    XtVaSetValues(radio, XmNnumColumns, 2, XmNorientation, XmVERTICAL, XmNpacking, XmPACK_COLUMN,
                  XmNborderWidth, 0, XmNbackground, background, nullptr);
    const char all = viewer_->pollAll;
    const char* labels[] = {kp_appMessage(140, "All"), kp_appMessage(141, "Selected Only ")};
    for (int i = 0; i < 2; ++i) {
        // The comparison sets exactly one toggle: with all at 0, i = 0 gives true == false, so the
        // first is off, and i = 1 gives false == false, so the second is on.
        Widget t = XtVaCreateManagedWidget(labels[i], xmToggleButtonWidgetClass, radio, XmNheight,
                                           20, XmNset, (i == 0) == (all != 0), nullptr);
        widgetTitle(t, labels[i]);
        toggles_.push_back(t);
    }
    // "Selected Only " unsets "All", which reports the change.
    XtAddCallback(toggles_[0], XmNvalueChangedCallback, guiCB, this);
    XtManageChild(radio);

    Widget rateFrame = XtVaCreateManagedWidget(
        "frame", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, frame,
        XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    Widget rateTitle =
        XtVaCreateManagedWidget(kp_appMessage(142, "Rate(sec)"), xmLabelWidgetClass, rateFrame,
                                XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
    widgetTitle(rateTitle, kp_appMessage(142, "Rate(sec)"));
    // The value must lie within the scale's own range, so the rate is clamped for display: 2500
    // shows as 1000, while pollRate keeps 2500 until a change is applied.
    rateScale_ = XtVaCreateManagedWidget("rateScale", xmScaleWidgetClass, rateFrame, XmNminimum, 1,
                                         XmNmaximum, 1000, XmNvalue,
                                         viewer_->pollRate < 1      ? 1
                                         : viewer_->pollRate > 1000 ? 1000
                                                                    : viewer_->pollRate,
                                         XmNshowValue, True, XmNorientation, XmHORIZONTAL,
                                         XmNscaleHeight, 30, XmNbackground, background, nullptr);
    // This callback comes when the slider is released, not while it is dragged, so intermediate
    // rates are not applied.
    XtAddCallback(rateScale_, XmNvalueChangedCallback, guiCB, this);

    if (shell_ != nullptr)
        XtVaSetValues(shell_, XmNtitle, name_.c_str(), nullptr);
    // These are the viewer's own command objects, the same ones that poll switches on and off.
    addCommands({viewer_->startPollCmd.get(), viewer_->stopPollCmd.get()});
    return form;
}

// Reads both settings from the widgets, so a change to either one sends the pair. It needs
// buildArea to have run, since the toggles and the scale are created there.
void MibPollPopup::apply() {
    int rate = 1;
    XtVaGetValues(rateScale_, XmNvalue, &rate, nullptr);
    viewer_->setPollAttributes(XmToggleButtonGetState(toggles_[0]) ? 1 : 0, rate);
}

void MibPollPopup::guiCB(Widget, XtPointer popup, XtPointer) {
    static_cast<MibPollPopup*>(popup)->apply();
}
