// PopupManager: a secondary window built on first use: the subclass's work area above a row of
// command buttons and standard buttons (OK, Apply, Close, Help), an optional status area, the
// window manager's close and help on the window's topic.
#pragma once

#include <X11/Intrinsic.h>

#include <vector>

#include "guikit/component.h"

class Cmd;
class PushBtnInterface;
class XtHelp;

class PopupManager : public Component {
public:
    enum : unsigned short { OK_BUTTON = 2, APPLY_BUTTON = 4, CLOSE_BUTTON = 8, HELP_BUTTON = 16 };

    // A help client adds the Help bit to the mask.
    PopupManager(const char* name, unsigned short buttons, char useFormDialog, XtHelp* help,
                 int helpTopic);
    ~PopupManager() override;

    // Builds the window on first use and shows it, or raises it when shown; returns the form.
    Widget postPopup();
    // One push button per command in the button row, before the standard buttons. Call it from
    // buildArea() or after postPopup().
    void addCommands(const std::vector<Cmd*>& commands);
    // The status area at the bottom; call it from buildArea().
    Widget addStatusForm();

    void manage() override;
    void unmanage() override;
    // The work area, a child of the manager's form (baseWidget()).
    virtual Widget buildArea() = 0;
    virtual void ok();
    virtual void apply() {}
    virtual void cancel();
    virtual void help();
    // Spreads the row's buttons evenly.
    void geometry();

    unsigned short getButtons() const { return buttons_; }
    Widget getShell() const { return shell_; }
    Widget getWorkArea() const { return workArea_; }
    Widget getButtonForm() const { return buttonForm_; }
    Widget getStatusForm() const { return statusForm_; }
    const std::vector<Widget>& getRowButtons() const { return rowButtons_; }

    static void okCB(Widget, XtPointer clientData, XtPointer);
    static void applyCB(Widget, XtPointer clientData, XtPointer);
    static void cancelCB(Widget, XtPointer clientData, XtPointer);
    static void helpCB(Widget, XtPointer clientData, XtPointer);
    static void wmCloseCB(Widget, XtPointer clientData, XtPointer);
    static void drawCB(Widget, XtPointer clientData, XEvent*, Boolean*);

protected:
    void widgetDestroy() override;
    void makeButtonForm();
    Dimension commonWidth() const;

    unsigned short buttons_;
    bool useFormDialog_;
    Widget workArea_ = nullptr;
    Widget buttonForm_ = nullptr;
    Widget statusForm_ = nullptr;
    std::vector<PushBtnInterface*> commandButtons_;
    std::vector<Widget> rowButtons_;
    XtHelp* help_;
    int helpTopic_;
    Widget shell_ = nullptr;
    std::vector<int> lastOffsets_;
};
