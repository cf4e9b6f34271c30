// The add-device dialog of a table viewer, laid out by the kits' aligner.
// The management API first: Xlib defines Status as a macro.
#include "vqa/image.h"

#include "agent_popup.h"

#include "gui_mis_viewer_app.h"
#include "mib_text.h"
#include "mib_viewer.h"
#include "mibview_trace.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"
#include "kits/aligner.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Text.h>

namespace {

// Motif returns an allocated copy that the caller must release, so the text is copied into the
// string before XtFree. A null result gives an empty string, and XtFree accepts null.
std::string textOf(Widget w) {
    char* t = XmTextGetString(w);
    std::string out = t != nullptr ? t : "";
    XtFree(t);
    return out;
}

} // namespace

AgentPopup::AgentPopup(const char* title, MibViewer* viewer, XtHelp* help, int helpTopic)
    : PopupManager(title, OK_BUTTON | APPLY_BUTTON | CLOSE_BUTTON | HELP_BUTTON, 1, help,
                   helpTopic),
      viewer_(viewer) {}

AgentPopup::~AgentPopup() = default;

Widget AgentPopup::buildArea() {
    Pixel background = 0;
    XtVaGetValues(widget_, XmNbackground, &background, nullptr);
    // Holds just the terminating null, so no fallback resources are given for this dialog.
    static const char* noDefaults[] = {nullptr};
    setDefaultResources(widget_, noDefaults);
    Widget form = XtVaCreateWidget("agentPopup", xmFormWidgetClass, widget_, XmNbackground,
                                   background, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Widget aligner = kits::create_aligner(form, "aligner");
    XtVaSetValues(aligner, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5,
                  nullptr);
    Widget deviceLabel = XtVaCreateManagedWidget("deviceLabel", xmLabelWidgetClass, aligner,
                                                 XmNalignment, XmALIGNMENT_END, nullptr);
    widgetTitle(deviceLabel, kp_appMessage(120, "Device:"));
    device_ = XtVaCreateManagedWidget("agentname", xmTextWidgetClass, aligner, nullptr);
    Widget communityLabel = XtVaCreateManagedWidget("communityLabel", xmLabelWidgetClass, aligner,
                                                    XmNalignment, XmALIGNMENT_END, nullptr);
    widgetTitle(communityLabel, kp_appMessage(121, "Community:"));
    // Shares its widget name with the device field, so a resource set for "agentname" applies to
    // both.
    community_ = XtVaCreateManagedWidget("agentname", xmTextWidgetClass, aligner, nullptr);
    // Return in the device field does the same as Apply. The community field has no such callback.
    XtAddCallback(device_, XmNactivateCallback, &AgentPopup::newhostCB, this);
    // The cast only satisfies Motif's non-const parameter; the widget keeps a copy of the text.
    XmTextSetString(community_, const_cast<char*>(defaultCommunity().c_str()));
    // The rows are aligned before anything around them is managed, and the form comes last, so its
    // children are already in place when it is shown.
    kits::aligner_layout(aligner);
    XtManageChild(aligner);
    XtManageChild(form);
    XtVaSetValues(XtParent(widget_), XmNtitle, getName(), nullptr);
    return form;
}

// The first call has to realize the dialog before it can be placed, and later calls place it
// before showing it again. Hence the two checks around the positioning: the second one manages the
// dialog only if it is not up yet.
void AgentPopup::manage() {
    Widget shell = viewer_ != nullptr ? viewer_->baseWidget() : nullptr;
    // The viewer's base widget may lie deep inside its window, and the position is wanted of the
    // enclosing shell.
    while (shell != nullptr && !XtIsShell(shell)) {
        shell = XtParent(shell);
    }
    Dimension width = 0, height = 0;
    Position x = 0, y = 0;
    if (shell != nullptr && XtIsRealized(shell)) {
        XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
        XtTranslateCoords(shell, 0, 0, &x, &y);
    }
    if (widget_ == nullptr) {
        return;
    }
    XmUpdateDisplay(widget_);
    if (!XtIsRealized(widget_)) {
        PopupManager::manage();
    }
    if (shell != nullptr) {
        // The fixed offsets stand for about half the dialog's size. A viewer at x 100 with width
        // 800 puts the dialog at 100 + 400 - 60 = 440.
        XtVaSetValues(XtParent(widget_), XmNx, x + width / 2 - 60, XmNy, y + height / 2 - 40,
                      nullptr);
    }
    if (!XtIsManaged(widget_)) {
        PopupManager::manage();
    }
}

const std::string& AgentPopup::defaultCommunity() {
    // Static because a reference is returned; a local string would be gone by the time the caller
    // reads it.
    static const std::string builtIn = mibtext::default_community;
    return theMisViewerApp_g != nullptr ? theMisViewerApp_g->defaultCommunity() : builtIn;
}

void AgentPopup::apply() {
    // The device field is null until buildArea has run.
    if (device_ == nullptr || viewer_ == nullptr) {
        return;
    }
    const std::string name =
        mibtext::typedProxyAgentName(textOf(device_), textOf(community_), defaultCommunity());
    // Nothing usable was typed, so the request is dropped without a message.
    if (name.empty()) {
        return;
    }
    // A name the MIS's object names cannot carry is refused before any request.
    if (!mibtext::quotable(name)) {
        mibview_trace_line("dialog 600");
        theErrDialogManager_g->post(
            kp_appMessage(600, "The device name holds a double quote, a backslash or a control "
                               "character,\nwhich the name of an MIS object cannot carry."));
        return;
    }
    viewer_->addRow(name);
    // Reached only after a row was added. A refused name stays in the field, where it can be
    // corrected.
    XmTextSetString(device_, const_cast<char*>(""));
}

// The popup argument is the this pointer that buildArea registered with the callback.
void AgentPopup::newhostCB(Widget, XtPointer popup, XtPointer) {
    static_cast<AgentPopup*>(popup)->apply();
}

// The caller owns the dialog, while the dialog holds only a plain pointer back to this viewer and
// uses it in manage and apply.
std::unique_ptr<PopupManager> MibViewer::makeAgentPopup() {
    return std::make_unique<AgentPopup>(kp_appMessage(226, "SNMP Data - Add Device"), this, help,
                                        1800);
}
