// CmdInterface and its widget bindings: a push button, arrow, toggle, separator or label bound
// to one command, sensitive while the command is active, executing it when activated.
#pragma once

#include <X11/Intrinsic.h>

#include <vector>

#include "guikit/component.h"

class Cmd;
class CheckCmd;

class CmdInterface : public Component {
public:
    // Unbound, empty name, inactive.
    CmdInterface();
    // Named after the command, active as the command is, registered with it.
    explicit CmdInterface(Cmd* cmd);
    // Unregisters from the command, and from the list of the menu or window that holds it.
    ~CmdInterface() override;

    const char* getClassName() const override { return "CMDINTERFACE"; }
    virtual void activate();
    virtual void deactivate();
    // Shows a check command's state; only toggles do.
    virtual void setState(char) {}

    Cmd* getCmd() const { return cmd_; }
    bool isActive() const { return active_; }
    // The list of a menu or window that holds this interface: it is taken out of it when
    // deleted, so that the interface is deleted once whichever of command and holder goes first.
    void setOwnerList(std::vector<CmdInterface*>* list) { ownerList_ = list; }

    static void executeCmdCallback(Widget, XtPointer clientData, XtPointer);

protected:
    // Manages the widget when manage is 1; otherwise leaves it unmanaged.
    void finishWidget(char manage, bool followCommand);

    Cmd* cmd_ = nullptr;
    bool active_ = false;
    std::vector<CmdInterface*>* ownerList_ = nullptr;
};

class PushBtnInterface : public CmdInterface {
public:
    PushBtnInterface(Widget parent, Cmd* cmd, char manage);
    const char* getClassName() const override { return "PUSHBTNINTERFACE"; }
};

class IconBtnInterface : public PushBtnInterface {
public:
    IconBtnInterface(Widget parent, Cmd* cmd, Pixmap pixmap, Pixmap insensitive, char manage);
    const char* getClassName() const override { return "ICONBTNINTERFACE"; }
};

class ArrowBtnInterface : public CmdInterface {
public:
    ArrowBtnInterface(Widget parent, Cmd* cmd, char manage);
    const char* getClassName() const override { return "ARROWBTNINTERFACE"; }
};

class SepInterface : public CmdInterface {
public:
    SepInterface(Widget parent, Cmd* cmd, char manage);
    const char* getClassName() const override { return "SEPINTERFACE"; }
};

class LabelInterface : public CmdInterface {
public:
    LabelInterface(Widget parent, const char* name, char manage);
    const char* getClassName() const override { return "LABELINTERFACE"; }
};

class IconLabelInterface : public CmdInterface {
public:
    IconLabelInterface(Widget parent, const char* name, Pixmap pixmap, char manage);
    const char* getClassName() const override { return "LABELICONINTERFACE"; }
};

// A toggle showing the check command's state: set while the state is 1.
class ToggleBtnInterface : public CmdInterface {
public:
    ToggleBtnInterface(Widget parent, CheckCmd* cmd, char manage);
    const char* getClassName() const override { return "TOGGLEBTNINTERFACE"; }
    void setState(char s) override;

protected:
    ToggleBtnInterface(Widget parent, CheckCmd* cmd, char manage, bool inverse);
    static void toggleCallback(Widget, XtPointer clientData, XtPointer);
    void executeCmd(char set);

    bool inverse_ = false;
};

// The inverse toggle, named "<command>_alt": set while the state is 0.
class ToggleBtnAltInterface : public ToggleBtnInterface {
public:
    ToggleBtnAltInterface(Widget parent, CheckCmd* cmd, char manage);
    const char* getClassName() const override { return "TOGGLEBTNALTINTERFACE"; }
};
