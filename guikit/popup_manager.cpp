// Popup windows with their button rows.
#include "guikit/popup_manager.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <algorithm>
#include <string>

#include "guikit/app_seams.h"
#include "guikit/application.h"
#include "guikit/cmd.h"
#include "guikit/cmd_interface.h"
#include "guikit/dialog_manager.h"
#include "guikit/message_table.h"
#include "guikit/widget_utils.h"

// Builds a popup window on first request and afterwards only shows, raises or hides it.
// postPopup() creates the shell and form, lets buildArea() fill in the content, adds the standard
// buttons that buttons_ selects, and attaches the parts from the bottom edge upwards before
// showing them. addCommands() and addStatusForm() need the form to exist, so they do nothing
// before postPopup() has created it. Button clicks come back through static callbacks whose client
// data is the object, and exposures of the form lead to geometry(), which spreads the buttons over
// the actual width.
PopupManager::PopupManager(const char* name, unsigned short buttons, char useFormDialog,
                           XtHelp* help, int helpTopic)
    : Component(name), buttons_(buttons), useFormDialog_(useFormDialog == 1), help_(help),
      helpTopic_(helpTopic) {
    // A help object brings the Help bit with it whatever the caller passed, but postPopup() still
    // leaves the button out when the topic is 0.
    if (help_ != nullptr) {
        buttons_ |= HELP_BUTTON;
    }
    if (theMessageTable_g == nullptr && toplevelWidget_g != nullptr) {
        theMessageTable_g = new MessageTable(toplevelWidget_g);
        // The shared table answers from the application's "messageTable" resource.
        if (theApplication_g != nullptr) {
            // Without an application object the new table stays empty, and look-ups in it give the
            // "Not Found!" text.
            theMessageTable_g->setTable(theApplication_g->getMessageTable());
        }
    }
}

PopupManager::~PopupManager() {
    commandButtons_.clear();
    // The row holds plain widget handles that die with the shell, so they are dropped before it is
    // destroyed.
    rowButtons_.clear();
    // The shell goes, and the form with it; the form's destroy handler must not outlive us.
    removeDestroyHandler();
    // The members are cleared before the destroy call, so code reached during destruction finds no
    // window. Called from within a callback, XtDestroyWidget finishes only after that callback
    // returns, when this object may already be gone.
    Widget shell = shell_;
    widget_ = nullptr;
    shell_ = nullptr;
    if (shell != nullptr) {
        XtDestroyWidget(shell);
    }
}

// Drops the handles into a destroyed widget tree. A stale buttonForm_ would make makeButtonForm()
// create nothing, and a stale statusForm_ would be laid out again by postPopup(). widget_ is not
// touched here.
void PopupManager::widgetDestroy() {
    shell_ = nullptr;
    workArea_ = nullptr;
    buttonForm_ = nullptr;
    statusForm_ = nullptr;
    rowButtons_.clear();
    commandButtons_.clear();
}

void PopupManager::manage() {
    if (widget_ == nullptr) {
        return;
    }
    XtManageChild(widget_);
    // Managing the form of a Motif dialog shell also pops the shell up. A plain top-level popup
    // shell needs its own XtPopup, made after the form is managed so that the shell can take its
    // size from it.
    if (!useFormDialog_ && shell_ != nullptr) {
        XtPopup(shell_, XtGrabNone);
    }
}

// Hides the window but keeps its widgets, so the next postPopup() shows the same ones again.
void PopupManager::unmanage() {
    if (widget_ == nullptr) {
        return;
    }
    XtUnmanageChild(widget_);
    if (!useFormDialog_ && shell_ != nullptr) {
        XtPopdown(shell_);
    }
}

// Can be called repeatedly: addCommands() may need the button row while the content is being
// built, and postPopup() asks for it again afterwards. The form stays unmanaged until postPopup()
// has attached it.
void PopupManager::makeButtonForm() {
    if (buttonForm_ == nullptr && widget_ != nullptr) {
        buttonForm_ = XtCreateWidget("popupSepar", xmFormWidgetClass, widget_, nullptr, 0);
    }
}

// Measures the labels in their own fonts and returns the widest plus 10 pixels, so that the
// buttons can share one width. Labels 20, 40 and 35 pixels wide give 50; an empty row gives 0.
Dimension PopupManager::commonWidth() const {
    Dimension width = 0;
    for (Widget b : rowButtons_) {
        XmString label = nullptr;
        XmRenderTable fonts = nullptr;
        XtVaGetValues(b, XmNlabelString, &label, XmNrenderTable, &fonts, nullptr);
        if (label != nullptr) {
            Dimension w = static_cast<Dimension>(XmStringWidth(fonts, label) + 10);
            width = std::max(width, w);
            // Motif hands out a copy of the label string, which the caller must free.
            XmStringFree(label);
        }
    }
    return width;
}

Widget PopupManager::postPopup() {
    // An existing window is never rebuilt: if managed it is raised, otherwise shown again. Raising
    // needs a realized shell, since there is no X window before that.
    if (widget_ != nullptr) {
        Widget shell = kp_findShell(widget_);
        if (XtIsManaged(widget_)) {
            if (shell != nullptr && XtIsRealized(shell)) {
                XRaiseWindow(XtDisplay(shell), XtWindow(shell));
            }
        } else {
            manage();
        }
        return widget_;
    }
    if (toplevelWidget_g == nullptr) {
        return nullptr;
    }

    // XmCreateFormDialog makes both widgets and returns the form, so the shell is its parent. The
    // other branch makes the shell first and the form inside it.
    if (useFormDialog_) {
        widget_ =
            XmCreateFormDialog(toplevelWidget_g, const_cast<char*>(name_.c_str()), nullptr, 0);
        shell_ = XtParent(widget_);
    } else {
        shell_ = XtCreatePopupShell(name_.c_str(), topLevelShellWidgetClass, toplevelWidget_g,
                                    nullptr, 0);
        widget_ = XmCreateForm(shell_, const_cast<char*>(name_.c_str()), nullptr, 0);
    }
    installDestroyHandler();
    // The window manager's close runs cancel() alone: the shell must not destroy itself.
    XtVaSetValues(shell_, XmNallowShellResize, True, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XtVaSetValues(widget_, XmNresizePolicy, XmRESIZE_ANY, nullptr);

    // widget_ must be set by now, because addCommands() and addStatusForm() return at once without
    // it. Their results, buttonForm_ and statusForm_, decide the layout below.
    workArea_ = buildArea();
    if (workArea_ != nullptr) {
        XtVaSetValues(workArea_, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 1,
                      XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 1, XmNrightAttachment,
                      XmATTACH_FORM, XmNrightOffset, 1, nullptr);
    }

    // Command buttons alone also call for a button row, even with no standard button selected.
    if (buttons_ != 0 || buttonForm_ != nullptr) {
        Widget separator = XtVaCreateManagedWidget(
            "popupSepar", xmSeparatorWidgetClass, widget_, XmNorientation, XmHORIZONTAL,
            XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM,
            XmNrightOffset, 2, nullptr);
        if (workArea_ != nullptr) {
            XtVaSetValues(separator, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, workArea_,
                          XmNtopOffset, 2, nullptr);
        }
        makeButtonForm();
        XtVaSetValues(buttonForm_, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2,
                      XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, XmNheight, 30,
                      XmNresizePolicy, XmRESIZE_NONE, nullptr);
        // The row's real width is not known yet, so the even spacing waits for an exposure of the
        // form.
        XtAddEventHandler(widget_, ExposureMask, False, drawCB, this);
        XtManageChild(buttonForm_);
    }

    struct Standard {
        unsigned short bit;
        int number;
        const char* label;
        XtCallbackProc callback;
    };
    const Standard standard[] = {
        {OK_BUTTON, 10, "OK", okCB},
        {APPLY_BUTTON, 11, "Apply", applyCB},
        {CLOSE_BUTTON, 12, "Close", cancelCB},
        {HELP_BUTTON, 13, "Help", helpCB},
    };
    for (const Standard& s : standard) {
        if ((buttons_ & s.bit) == 0 || buttonForm_ == nullptr) {
            continue;
        }
        if (s.bit == HELP_BUTTON && helpTopic_ == 0) {
            continue;
        }
        Widget b = XtVaCreateManagedWidget(
            kp_appMessage(s.number, s.label), xmPushButtonWidgetClass, buttonForm_,
            XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2, XmNrecomputeSize, False, nullptr);
        // The callbacks cast this pointer back to PopupManager, so it must be passed as exactly
        // that type.
        XtAddCallback(b, XmNactivateCallback, s.callback, this);
        rowButtons_.push_back(b);
    }

    // Measured once the row is complete, so command and standard buttons get the same width. The
    // chain packs them from the left, 5 pixels apart, until geometry() gives each its own offset.
    Dimension width = commonWidth();
    Widget previous = nullptr;
    for (Widget b : rowButtons_) {
        if (previous == nullptr) {
            XtVaSetValues(b, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNwidth, width,
                          nullptr);
        } else {
            XtVaSetValues(b, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, previous,
                          XmNleftOffset, 5, XmNwidth, width, nullptr);
        }
        previous = b;
    }

    // The parts are stacked from the bottom: status form, button row, work area. With both forms
    // present, the work area ends 23 + 2 + 30 + 8 = 63 pixels above the lower edge; with the
    // button row alone, 2 + 30 + 8 = 40.
    if (statusForm_ != nullptr) {
        XtVaSetValues(statusForm_, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4,
                      XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, XmNbottomAttachment,
                      XmATTACH_FORM, XmNbottomOffset, 0, XmNheight, 23, XmNresizePolicy,
                      XmRESIZE_NONE, nullptr);
    }
    if (buttonForm_ != nullptr) {
        if (statusForm_ != nullptr) {
            XtVaSetValues(buttonForm_, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                          statusForm_, XmNbottomOffset, 2, nullptr);
        } else {
            XtVaSetValues(buttonForm_, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 2,
                          nullptr);
        }
    }
    if (workArea_ != nullptr) {
        Widget below = buttonForm_ ? buttonForm_ : statusForm_;
        if (below != nullptr) {
            XtVaSetValues(workArea_, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, below,
                          XmNbottomOffset, 8, nullptr);
        } else {
            XtVaSetValues(workArea_, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 2,
                          nullptr);
        }
    }

    XtVaSetValues(shell_, XmNtitle, name_.c_str(), nullptr);
    manage();

    Display* display = XtDisplay(shell_);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XmAddProtocolCallback(shell_, protocols, deleteWindow, wmCloseCB, this);
    return widget_;
}

void PopupManager::addCommands(const std::vector<Cmd*>& commands) {
    if (commands.empty() || widget_ == nullptr) {
        return;
    }
    // Reached only with a non-empty list, so an empty one does not bring up a button row.
    makeButtonForm();
    // Counts the command buttons already present, which stand first in rowButtons_. With two of
    // them, a new one goes in at index 2, ahead of OK. Both lists must therefore grow together.
    size_t position = commandButtons_.size();
    for (Cmd* cmd : commands) {
        if (cmd == nullptr) {
            continue;
        }
        auto* button = new PushBtnInterface(buttonForm_, cmd, 1);
        commandButtons_.push_back(button);
        // Only the top is attached here; the left position and common width come from postPopup()
        // or geometry().
        XtVaSetValues(button->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2,
                      XmNrecomputeSize, False, nullptr);
        // Command buttons precede the standard buttons.
        rowButtons_.insert(rowButtons_.begin() + static_cast<long>(position), button->baseWidget());
        ++position;
    }
}

Widget PopupManager::addStatusForm() {
    if (widget_ == nullptr) {
        return nullptr;
    }
    statusForm_ = XtCreateManagedWidget("statusForm", xmFormWidgetClass, widget_, nullptr, 0);
    // The line starts 2 pixels above the status form's top and is 2 high, so it fills the gap that
    // postPopup() leaves below the button row.
    XtVaCreateManagedWidget("frameSeparator", xmSeparatorWidgetClass, widget_, XmNtopAttachment,
                            XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, statusForm_, XmNtopOffset, -2,
                            XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 1, XmNrightAttachment,
                            XmATTACH_FORM, XmNrightOffset, 1, XmNheight, 2, nullptr);
    return statusForm_;
}

// The window is hidden whatever apply() did, as no result is checked.
void PopupManager::ok() {
    apply();
    unmanage();
}

void PopupManager::cancel() {
    unmanage();
}

void PopupManager::help() {
    if (help_ == nullptr) {
        return;
    }
    auto report = [](const char* what, const char* detail) {
        // A missing detail becomes an empty string, since appending a null pointer to a
        // std::string is undefined.
        std::string text = std::string(what) + "\n" + (detail ? detail : "");
        theErrDialogManager_g->post(text.c_str(), nullptr, nullptr, nullptr, nullptr);
    };
    if (help_->setHelpFile("qx_manual.hlp") == -1) {
        report("Set Help file failed!", help_->getMessage());
        return;
    }
    if (help_->showHelpOnTopic(helpTopic_) == -1) {
        report("Set Help topic failed!", help_->getMessage());
    }
}

// Spreads the buttons with equal gaps between them and at both ends. Three buttons of 60 in a form
// of 300 leave a gap of (300 - 180) / 4 = 30, giving offsets 30, 120 and 210.
void PopupManager::geometry() {
    if (buttonForm_ == nullptr || rowButtons_.empty()) {
        return;
    }
    Dimension formWidth = 0;
    XtVaGetValues(buttonForm_, XmNwidth, &formWidth, nullptr);
    int n = static_cast<int>(rowButtons_.size());
    int w = commonWidth();
    int gap = (static_cast<int>(formWidth) - n * w) / (n + 1);
    // New entries start at -1, which no computed offset equals, so a newly added button is placed
    // on the first pass.
    lastOffsets_.resize(rowButtons_.size(), -1);
    for (int i = 0; i < n; ++i) {
        // In a form too narrow for the row the gap turns negative and the buttons overlap; the
        // clamp keeps them from starting left of the edge. A width of 100 with three buttons of 60
        // gives a gap of -20 and offsets 0, 20 and 60.
        int offset = std::max(0, gap * (i + 1) + w * i);
        // Setting the same attachment again would only cause another exposure.
        if (lastOffsets_[static_cast<size_t>(i)] == offset) {
            continue;
        }
        lastOffsets_[static_cast<size_t>(i)] = offset;
        XtVaSetValues(rowButtons_[static_cast<size_t>(i)], XmNwidth, w, XmNleftAttachment,
                      XmATTACH_FORM, XmNleftOffset, offset, nullptr);
    }
}

void PopupManager::okCB(Widget, XtPointer clientData, XtPointer) {
    static_cast<PopupManager*>(clientData)->ok();
}

void PopupManager::applyCB(Widget, XtPointer clientData, XtPointer) {
    static_cast<PopupManager*>(clientData)->apply();
}

void PopupManager::cancelCB(Widget, XtPointer clientData, XtPointer) {
    static_cast<PopupManager*>(clientData)->cancel();
}

void PopupManager::helpCB(Widget, XtPointer clientData, XtPointer) {
    static_cast<PopupManager*>(clientData)->help();
}

// Closing from the window manager takes the same path as the Close button, so the window is hidden
// and can be posted again.
void PopupManager::wmCloseCB(Widget, XtPointer clientData, XtPointer) {
    static_cast<PopupManager*>(clientData)->cancel();
}

void PopupManager::drawCB(Widget, XtPointer clientData, XEvent*, Boolean*) {
    static_cast<PopupManager*>(clientData)->geometry();
}
