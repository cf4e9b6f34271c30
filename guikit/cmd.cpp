// Commands: activation, execution and the interfaces bound to them.
#include "guikit/cmd.h"

#include <algorithm>

#include "guikit/application.h"
#include "guikit/cmd_interface.h"
#include "guikit/popup_manager.h"

// Each command carries an active flag and a list of bound interfaces, and passes changes of
// activity or check state on to that list. User input runs the other way: a widget callback calls
// execute(), which reaches doit() only while the flag is set. Interfaces join the list in their
// constructor and leave it in their destructor, and a command deletes those still bound when it is
// destroyed.
Cmd::Cmd(const char* name, char active) : name_(name ? name : ""), active_(active != 0) {}

Cmd::~Cmd() {
    // Each interface unregisters itself as it goes.
    while (!interfaces_.empty()) {
        delete interfaces_.back();
    }
}

void Cmd::execute() {
    if (active_) {
        doit();
    }
}

void Cmd::activate() {
    active_ = true;
    for (CmdInterface* ci : interfaces_) {
        ci->activate();
    }
}

void Cmd::deactivate() {
    active_ = false;
    for (CmdInterface* ci : interfaces_) {
        ci->deactivate();
    }
}

void Cmd::registerInterface(CmdInterface* ci) {
    if (ci != nullptr) {
        interfaces_.push_back(ci);
    }
}

void Cmd::unregisterInterface(CmdInterface* ci) {
    // The list is searched by address and an interface not in it is ignored. One entry goes per
    // call, matching the single registration made in the interface's constructor.
    auto it = std::find(interfaces_.begin(), interfaces_.end(), ci);
    if (it != interfaces_.end()) {
        interfaces_.erase(it);
    }
}

PostCmd::PostCmd(const char* name, char active, PopupManager* popup)
    : NoUndoCmd(name, active), popup_(popup) {}

void PostCmd::doit() {
    if (popup_ != nullptr) {
        popup_->postPopup();
    }
}

void CancelPopupCmd::doit() {
    if (popup_ != nullptr) {
        popup_->cancel();
    }
}

QuitCmd::QuitCmd(const char* name, char active, Application* app, char ask)
    : NoUndoCmd(name, active), application_(app), ask_(ask != 0) {}

void QuitCmd::doit() {
    if (application_ == nullptr) {
        return;
    }
    if (ask_) {
        application_->postQuitMessage();
    } else {
        application_->quit();
    }
}

CheckCmd::CheckCmd(const char* name, char active, char state)
    : NoUndoCmd(name, active), state_(state) {}

void CheckCmd::setState(char state) {
    // The toggles are updated without notification, so showing the state does not come back here
    // through their callbacks.
    state_ = state;
    for (CmdInterface* ci : interfaces_) {
        ci->setState(state);
    }
}

namespace {
// Created when the program starts and destroyed when it ends, with any label still bound.
EmptyCmd dummyCmd("dummy", 0);
} // namespace

EmptyCmd* kp_dummyCmd() {
    return &dummyCmd;
}
