// The widgets bound to commands.
#include "guikit/cmd_interface.h"

#include <Xm/ArrowB.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <string>

#include "guikit/cmd.h"

// Ties one Motif widget to one command. The base constructor registers with the command, the
// derived constructor creates the widget and adds its callback, and finishWidget() then manages it
// and, for controls, copies the command's sensitivity. A click goes from the static callback to
// Cmd::execute(); a toggle first stores its new state in the command, which shows it in all the
// bound toggles.
CmdInterface::CmdInterface() : Component("") {}

CmdInterface::CmdInterface(Cmd* cmd) : Component(cmd ? cmd->getName() : ""), cmd_(cmd) {
    if (cmd_ != nullptr) {
        active_ = cmd_->isActive();
        cmd_->registerInterface(this);
    }
}

CmdInterface::~CmdInterface() {
    // Both lists drop this pointer before the base destructors destroy the widget. The command's
    // destructor relies on it: its loop ends only because each deleted interface takes itself out
    // of the list.
    if (cmd_ != nullptr) {
        cmd_->unregisterInterface(this);
    }
    if (ownerList_ != nullptr) {
        auto it = std::find(ownerList_->begin(), ownerList_->end(), this);
        if (it != ownerList_->end()) {
            ownerList_->erase(it);
        }
    }
}

void CmdInterface::activate() {
    if (widget_ != nullptr) {
        XtVaSetValues(widget_, XmNsensitive, True, nullptr);
    }
    // The flag changes even without a widget, so it still follows the command after the widget was
    // destroyed from outside.
    active_ = true;
}

void CmdInterface::deactivate() {
    if (widget_ != nullptr) {
        XtVaSetValues(widget_, XmNsensitive, False, nullptr);
    }
    active_ = false;
}

void CmdInterface::executeCmdCallback(Widget, XtPointer clientData, XtPointer) {
    auto* self = static_cast<CmdInterface*>(clientData);
    if (self->cmd_ != nullptr) {
        self->cmd_->execute();
    }
}

void CmdInterface::finishWidget(char manage, bool followCommand) {
    installDestroyHandler();
    // Only the value 1 manages the widget; any other value, even a non-zero one, leaves it
    // unmanaged.
    if (manage == 1) {
        XtManageChild(widget_);
    }
    // Separators and labels pass false. A label is bound to the inactive dummy command, so
    // following it here would grey the label out from the start.
    if (followCommand && cmd_ != nullptr) {
        if (cmd_->isActive()) {
            activate();
        } else {
            deactivate();
        }
    }
}

PushBtnInterface::PushBtnInterface(Widget parent, Cmd* cmd, char manage) : CmdInterface(cmd) {
    widget_ = XtCreateWidget(name_.c_str(), xmPushButtonWidgetClass, parent, nullptr, 0);
    XtAddCallback(widget_, XmNactivateCallback, executeCmdCallback, this);
    finishWidget(manage, true);
}

IconBtnInterface::IconBtnInterface(Widget parent, Cmd* cmd, Pixmap pixmap, Pixmap insensitive,
                                   char manage)
    : PushBtnInterface(parent, cmd, 0) {
    // The base constructor was given 0 for manage, so the pixmaps are in place before the parent
    // lays the button out.
    XtVaSetValues(widget_, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap,
                  XmNlabelInsensitivePixmap, insensitive, nullptr);
    if (manage == 1) {
        XtManageChild(widget_);
    }
}

ArrowBtnInterface::ArrowBtnInterface(Widget parent, Cmd* cmd, char manage) : CmdInterface(cmd) {
    widget_ = XtCreateWidget(name_.c_str(), xmArrowButtonWidgetClass, parent, nullptr, 0);
    XtAddCallback(widget_, XmNactivateCallback, executeCmdCallback, this);
    finishWidget(manage, true);
}

SepInterface::SepInterface(Widget parent, Cmd* cmd, char manage) : CmdInterface(cmd) {
    widget_ = XtCreateWidget(name_.c_str(), xmSeparatorWidgetClass, parent, nullptr, 0);
    finishWidget(manage, false);
}

LabelInterface::LabelInterface(Widget parent, const char* name, char manage)
    : CmdInterface(kp_dummyCmd()) {
    // The base constructor named this after the dummy command; the caller's name must replace that
    // before the widget is created under it.
    name_ = name ? name : "";
    widget_ = XtCreateWidget(name_.c_str(), xmLabelWidgetClass, parent, nullptr, 0);
    finishWidget(manage, false);
}

IconLabelInterface::IconLabelInterface(Widget parent, const char* name, Pixmap pixmap, char manage)
    : CmdInterface(kp_dummyCmd()) {
    name_ = name ? name : "";
    Pixel background = 0;
    // The label takes its parent's background explicitly.
    XtVaGetValues(parent, XmNbackground, &background, nullptr);
    widget_ = XtVaCreateWidget(name_.c_str(), xmLabelWidgetClass, parent, XmNlabelType, XmPIXMAP,
                               XmNlabelPixmap, pixmap, XmNbackground, background, nullptr);
    finishWidget(manage, false);
}

ToggleBtnInterface::ToggleBtnInterface(Widget parent, CheckCmd* cmd, char manage)
    : ToggleBtnInterface(parent, cmd, manage, false) {}

ToggleBtnInterface::ToggleBtnInterface(Widget parent, CheckCmd* cmd, char manage, bool inverse)
    : CmdInterface(cmd), inverse_(inverse) {
    std::string widgetName = inverse ? name_ + "_alt" : name_;
    char state = cmd ? cmd->getState() : 0;
    // With state 0 the plain toggle starts clear and the inverse one set; with state 1 it is the
    // other way round. A null command counts as state 0.
    Boolean set = inverse ? state == 0 : state == 1;
    widget_ = XtVaCreateWidget(widgetName.c_str(), xmToggleButtonWidgetClass, parent,
                               XmNindicatorOn, True, XmNindicatorType, XmN_OF_MANY,
                               XmNvisibleWhenOff, True, XmNset, set, nullptr);
    XtAddCallback(widget_, XmNvalueChangedCallback, toggleCallback, this);
    finishWidget(manage, true);
}

void ToggleBtnInterface::setState(char s) {
    if (widget_ != nullptr) {
        Boolean set = inverse_ ? !s : s != 0;
        // The final False keeps Motif from calling the value-changed callback, which would
        // otherwise call CheckCmd::setState() again from inside its own loop.
        XmToggleButtonSetState(widget_, set, False);
    }
}

void ToggleBtnInterface::toggleCallback(Widget w, XtPointer clientData, XtPointer) {
    Boolean set = False;
    XtVaGetValues(w, XmNset, &set, nullptr);
    static_cast<ToggleBtnInterface*>(clientData)->executeCmd(set ? 1 : 0);
}

void ToggleBtnInterface::executeCmd(char set) {
    // The cast holds because the toggle constructors accept nothing but a CheckCmd.
    auto* check = static_cast<CheckCmd*>(cmd_);
    if (check == nullptr) {
        return;
    }
    // The inverse toggle sets the inverse of what it shows.
    check->setState(inverse_ ? !set : set);
    // The state is stored first so that doit() reads the new value. Turning an inverse toggle on
    // gives set 1 and state 0: plain toggles clear and this one stays set. While the command is
    // inactive the state still changes, but doit() does not run.
    check->execute();
}

ToggleBtnAltInterface::ToggleBtnAltInterface(Widget parent, CheckCmd* cmd, char manage)
    : ToggleBtnInterface(parent, cmd, manage, true) {}
