// The shared message boxes.
#include "guikit/dialog_manager.h"

#include <Xm/MessageB.h>

#include "guikit/application.h"
#include "guikit/widget_utils.h"

// In this order when the program starts; their dialogs are made on first use. They live until
// the process ends.
DialogManager* theInfoDialogManager_g = new InfoDialogMgr("Info Manager");
DialogManager* theWarningDialogManager_g = new WarningDialogMgr("Warning Manager");
DialogManager* theErrDialogManager_g = new ErrDialogMgr("Error Manager");
DialogManager* theQuestDialogManager_g = new QuestDialogMgr("Question Manager");

DialogManager::DialogManager(const char* name) : Component(name) {}

DialogManager::~DialogManager() {
    // The callbacks hold a raw pointer to current_, which is freed after this body, so they are
    // removed while the dialog still exists. If the dialog was destroyed from outside, widget_ is
    // null and there is nothing to remove.
    if (widget_ != nullptr && current_) {
        cleanUp(widget_, current_.get());
    }
}

Widget DialogManager::getDialog() {
    // While there is no top-level widget this returns null and a later call tries again. A dialog
    // destroyed from outside is also made anew, because the destroy handler clears widget_.
    if (widget_ == nullptr && toplevelWidget_g != nullptr) {
        widget_ = createDialog(toplevelWidget_g);
        if (widget_ != nullptr) {
            installDestroyHandler();
            // The title belongs to the dialog shell, which is the message box's parent.
            XtVaSetValues(XtParent(widget_), XmNtitle, name_.c_str(), nullptr);
        }
    }
    return widget_;
}

void DialogManager::setTitle(const char* title) {
    if (Widget dialog = getDialog()) {
        // The title stays for later posts, as post() does not set it back to the manager's name.
        XtVaSetValues(XtParent(dialog), XmNtitle, title ? title : "", nullptr);
    }
}

Widget DialogManager::post(const char* message, void* clientData, DialogCallback ok,
                           DialogCallback apply, DialogCallback cancel) {
    Widget dialog = getDialog();
    if (dialog == nullptr) {
        return nullptr;
    }
    // A manager holds one post at a time: posting over an unanswered dialog drops the earlier
    // callbacks without running them. They must come off before the assignment below frees their
    // data. After an OK or Cancel they are already gone, and removing them again does nothing.
    if (current_) {
        cleanUp(dialog, current_.get());
    }
    current_ = std::make_unique<DialogCallbackData>(this, clientData, ok, apply, cancel);
    XtAddCallback(dialog, XmNokCallback, okCallback, current_.get());
    XtAddCallback(dialog, XmNcancelCallback, cancelCallback, current_.get());
    XtAddCallback(dialog, XmNhelpCallback, applyCallback, current_.get());

    widgetTitle(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON), kp_appMessage(10, "OK"));
    Widget helpButton = XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON);
    widgetTitle(helpButton, kp_appMessage(11, "Apply"));
    widgetTitle(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON), kp_appMessage(12, "Close"));
    // Shown again for a post that has an Apply function, so that it can be answered.
    if (apply == nullptr) {
        XtUnmanageChild(helpButton);
    } else {
        XtManageChild(helpButton);
    }
    widgetTitle(XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL), message ? message : "");
    XtManageChild(dialog);
    return dialog;
}

void DialogManager::cleanUp(Widget dialog, DialogCallbackData* data) {
    // These function and data pairs must match the ones added in post(). The data itself is not
    // freed here; it stays in current_ until the next post or the destructor.
    XtRemoveCallback(dialog, XmNokCallback, okCallback, data);
    XtRemoveCallback(dialog, XmNcancelCallback, cancelCallback, data);
    XtRemoveCallback(dialog, XmNhelpCallback, applyCallback, data);
}

// The callbacks are removed before the answer runs: an answer may post the dialog again,
// which replaces this post's data.
void DialogManager::okCallback(Widget w, XtPointer clientData, XtPointer) {
    auto* data = static_cast<DialogCallbackData*>(clientData);
    // The function and its argument are copied out because the answer may call post(), which frees
    // data.
    DialogCallback fn = data->ok;
    void* client = data->clientData;
    data->dialogManager->cleanUp(w, data);
    if (fn != nullptr) {
        fn(client);
    }
}

void DialogManager::cancelCallback(Widget w, XtPointer clientData, XtPointer) {
    auto* data = static_cast<DialogCallbackData*>(clientData);
    DialogCallback fn = data->cancel;
    void* client = data->clientData;
    data->dialogManager->cleanUp(w, data);
    if (fn != nullptr) {
        fn(client);
    }
}

void DialogManager::applyCallback(Widget, XtPointer clientData, XtPointer) {
    auto* data = static_cast<DialogCallbackData*>(clientData);
    // Apply is not a final answer: the callbacks stay, so it can be pressed repeatedly and OK or
    // Cancel still work afterwards. Nothing reads data after the call, so the function may post
    // again.
    if (data->apply != nullptr) {
        data->apply(data->clientData);
    }
}

void DialogManager::destroyTmpDialogCallback(Widget w, XtPointer, XtPointer) {
    XtDestroyWidget(w);
}

namespace {
Widget modalWithoutCancel(Widget dialog) {
    // Input to the application's other windows is blocked until the box is answered. The Cancel
    // button is only unmanaged, so post() can still set its label, and post() never manages it
    // again.
    XtVaSetValues(dialog, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    return dialog;
}
} // namespace

Widget ErrDialogMgr::createDialog(Widget parent) {
    return modalWithoutCancel(
        XmCreateErrorDialog(parent, const_cast<char*>(name_.c_str()), nullptr, 0));
}

Widget WarningDialogMgr::createDialog(Widget parent) {
    return modalWithoutCancel(
        XmCreateWarningDialog(parent, const_cast<char*>(name_.c_str()), nullptr, 0));
}

Widget QuestDialogMgr::createDialog(Widget parent) {
    Widget dialog = XmCreateQuestionDialog(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    // Return activates Cancel, so a question is not accepted by a stray key press.
    XtVaSetValues(dialog, XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON, nullptr);
    return dialog;
}

Widget InfoDialogMgr::createDialog(Widget parent) {
    Widget dialog = XmCreateInformationDialog(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    // The default is the button that post() labels "Close".
    XtVaSetValues(dialog, XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON, nullptr);
    return dialog;
}
