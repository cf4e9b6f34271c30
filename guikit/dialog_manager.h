// DialogManager: one reusable Motif message box (error, warning, question, information) posted
// with a text and up to three callbacks; four shared managers exist for the whole process.
#pragma once

#include <X11/Intrinsic.h>

#include <memory>

#include "guikit/component.h"

class DialogManager;

using DialogCallback = void (*)(void* clientData);

// The callbacks of one post.
class DialogCallbackData {
public:
    DialogCallbackData(DialogManager* mgr, void* clientData, DialogCallback ok,
                       DialogCallback apply, DialogCallback cancel)
        : dialogManager(mgr), ok(ok), apply(apply), cancel(cancel), clientData(clientData) {}

    DialogManager* dialogManager;
    DialogCallback ok;
    DialogCallback apply;
    DialogCallback cancel;
    void* clientData;
};

class DialogManager : public Component {
public:
    explicit DialogManager(const char* name);
    ~DialogManager() override;

    // The message box, created on first use as a child of toplevelWidget_g (NULL while that
    // is unset).
    virtual Widget createDialog(Widget parent) = 0;
    // Shows the dialog with message; only this post's callbacks are answered. The message
    // box's Help button serves as Apply and shows only when apply is given.
    virtual Widget post(const char* message, void* clientData = nullptr,
                        DialogCallback ok = nullptr, DialogCallback apply = nullptr,
                        DialogCallback cancel = nullptr);

    Widget getDialog();
    void setTitle(const char* title);

    static void okCallback(Widget, XtPointer clientData, XtPointer);
    static void cancelCallback(Widget, XtPointer clientData, XtPointer);
    static void applyCallback(Widget, XtPointer clientData, XtPointer);
    static void destroyTmpDialogCallback(Widget w, XtPointer, XtPointer);
    void cleanUp(Widget dialog, DialogCallbackData* data);

protected:
    std::unique_ptr<DialogCallbackData> current_;
};

class ErrDialogMgr : public DialogManager {
public:
    using DialogManager::DialogManager;
    Widget createDialog(Widget parent) override;
};

class WarningDialogMgr : public DialogManager {
public:
    using DialogManager::DialogManager;
    Widget createDialog(Widget parent) override;
};

class QuestDialogMgr : public DialogManager {
public:
    using DialogManager::DialogManager;
    Widget createDialog(Widget parent) override;
};

class InfoDialogMgr : public DialogManager {
public:
    using DialogManager::DialogManager;
    Widget createDialog(Widget parent) override;
};

extern DialogManager* theInfoDialogManager_g;
extern DialogManager* theWarningDialogManager_g;
extern DialogManager* theErrDialogManager_g;
extern DialogManager* theQuestDialogManager_g;
