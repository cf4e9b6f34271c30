// The window of a table viewer: its work area and command row, the active mark in its title,
// the additions the main window hands it, and a close that waits for the viewer to stop.
#include "mib_viewer_popup.h"

#include "gui_mis_viewer_app.h"
#include "mib_viewer.h"
#include "mibview_trace.h"
#include "viewer_commands.h"

#include "guikit/widget_utils.h"

#include <Xm/Form.h>

#include <cstdlib>

namespace {
// Wraps one MibViewer in a window: it builds the viewer into a form, passes agent, attribute,
// class and topology texts on to it, and marks the active window in its title. Closing goes
// through quit, which has the application delete an idle window at once. For a busy one it sets
// closing_ and checks every 100 ms until the viewer is no longer running.
constexpr unsigned long close_check_ms = 100;
} // namespace

MibViewerPopup::MibViewerPopup(const char* name, GUIMisViewerApp* app)
    : PopupManager(name, 0, 1, nullptr, 0), app(app) {}

MibViewerPopup::~MibViewerPopup() {
    // A pending check must be removed first, or Xt would later call waitTimerCB with a deleted
    // window.
    if (waitTimer_ != 0) {
        XtRemoveTimeOut(waitTimer_);
        waitTimer_ = 0;
    }
    if (widget_ != nullptr) {
        XtUnmanageChild(widget_);
    }
    viewer.reset();
}

Widget MibViewerPopup::buildArea() {
    Pixel background = 0;
    Pixel foreground = 0;
    XtVaGetValues(widget_, XmNbackground, &background, XmNforeground, &foreground, nullptr);
    Widget form = XtVaCreateManagedWidget("dataViewerPopup", xmFormWidgetClass, widget_,
                                          XmNresizePolicy, XmRESIZE_NONE, nullptr);
    // The viewer has to exist before the lines below, which attach its base widget to the form and
    // take its commands.
    viewer = std::make_unique<MibViewer>(form, "dataViewer", this);
    XtVaSetValues(viewer->baseWidget(), XmNbackground, background, XmNtopAttachment, XmATTACH_FORM,
                  XmNtopOffset, 2, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, XmNbottomAttachment,
                  XmATTACH_FORM, XmNbottomOffset, 0, nullptr);
    addCommands({viewer->getCmd.get(), viewer->setCmd.get(), viewer->pollSetupCmd.get(),
                 viewer->collectionCmd.get()});
    return form;
}

void MibViewerPopup::setActive() {
    // The mark goes into a copy, so name_ stays plain and setInactive can put it back as the
    // title.
    const std::string title = name_ + "[ ACTIVE ]";
    if (widget_ != nullptr) {
        XtVaSetValues(XtParent(widget_), XmNtitle, title.c_str(), nullptr);
    }
    if (viewer) {
        viewer->setActive();
    }
    if (widget_ != nullptr && XtIsManaged(widget_)) {
        // Raising needs a real X window, which a shell has only once it is realized.
        Widget shell = kp_findShell(widget_);
        if (shell != nullptr && XtIsRealized(shell)) {
            XRaiseWindow(XtDisplay(shell), XtWindow(shell));
        }
    }
    mibview_trace_line("viewer active " + title);
}

void MibViewerPopup::setInactive() {
    if (viewer) {
        viewer->setInactive();
    }
    if (widget_ != nullptr) {
        XtVaSetValues(XtParent(widget_), XmNtitle, name_.c_str(), nullptr);
    }
}

// Before buildArea has made the viewer, or with a null text, the request is dropped without a
// message; the other apply methods do the same.
void MibViewerPopup::applyAgent(const char* text) {
    if (viewer && text != nullptr) {
        viewer->addRow(text);
    }
}

void MibViewerPopup::applyAttribute(const char* text) {
    if (viewer && text != nullptr) {
        viewer->addColumn(text);
    }
}

void MibViewerPopup::applyClass(const char* text) {
    if (viewer && text != nullptr) {
        viewer->addColumns(text);
    }
}

// Takes either a node number or a system and a number split at the first colon. The text 17 gives
// node 17 with an empty system, and sysA:17 gives node 17 with sysA in double quotes.
void MibViewerPopup::applyTopo(const char* text) {
    if (!viewer || text == nullptr) {
        return;
    }
    const std::string whole = text;
    const std::size_t colon = whole.find(':');
    const std::string second = colon == std::string::npos ? std::string() : whole.substr(colon + 1);
    // Covers both a missing colon and nothing after it: for 17: the number is read from the whole
    // text, where atoi stops at the colon.
    if (second.empty()) {
        viewer->addTopoNode(std::atoi(whole.c_str()), "");
        return;
    }
    std::string system = whole.substr(0, colon);
    if (system.empty() || system.front() != '"') {
        system.insert(0, 1, '"');
    }
    // The size test matters for an empty system, as in :17. The step above has made it a single
    // quote mark, which would otherwise pass as its own closing quote.
    if (system.size() < 2 || system.back() != '"') {
        system += '"';
    }
    viewer->addTopoNode(std::atoi(second.c_str()), system.c_str());
}

bool MibViewerPopup::isRunning() const {
    return viewer && viewer->isRunning();
}

void MibViewerPopup::cancel() {
    quit();
}

void MibViewerPopup::quit() {
    if (closing_) {
        return;
    }
    if (!isRunning()) {
        mibview_trace_line("viewer closed " + name_);
        // Deletes this window; nothing of it may be touched afterwards.
        app->deleteViewer(this);
        return;
    }
    closing_ = true;
    mibview_trace_line("viewer closing " + name_);
    // The poll pass in progress ends without arming a new tick.
    viewer->pollTimer = 0;
    // The first check comes after 100 ms, so a request that ends by then is not told to stop.
    waitTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(widget_), close_check_ms,
                                 &MibViewerPopup::waitTimerCB, this);
}

void MibViewerPopup::waitTimerCB(XtPointer client, XtIntervalId*) {
    auto* self = static_cast<MibViewerPopup*>(client);
    // This timer has fired, so its id is cleared before deleteViewer can lead to the destructor,
    // which removes any id still set.
    self->waitTimer_ = 0;
    if (!self->isRunning()) {
        mibview_trace_line("viewer closed " + self->name_);
        self->app->deleteViewer(self);
        return;
    }
    XtSetSensitive(self->widget_, False);
    // A poll pass tests this between rows and ends early. The window is made insensitive first, so
    // that the user cannot start anything else in it while it waits.
    self->viewer->stop = 1;
    self->waitTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(self->widget_), close_check_ms,
                                       &MibViewerPopup::waitTimerCB, self);
}

std::string MibViewerPopup::getMisSystem() const {
    return app != nullptr ? app->getMisSystem() : std::string();
}

void ViewerQuitCmd::doit() {
    // The window, and this command with it, are gone once quit returns.
    popup_->quit();
}
