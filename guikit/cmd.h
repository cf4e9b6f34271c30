// Cmd and its kinds: every user action is a named command with an active flag; the widgets
// bound to it (its interfaces) follow the flag and execute it.
#pragma once

#include <string>
#include <vector>

class CmdInterface;
class PopupManager;
class Application;

class Cmd {
public:
    Cmd(const char* name, char active);
    Cmd(const Cmd&) = delete;
    Cmd& operator=(const Cmd&) = delete;

    virtual void doit() = 0;
    // Deletes every interface still bound.
    virtual ~Cmd();
    virtual const char* getClassName() const { return "CMD"; }

    // Runs doit() while the command is active.
    void execute();
    void activate();
    void deactivate();
    void registerInterface(CmdInterface* ci);
    void unregisterInterface(CmdInterface* ci);

    const char* getName() const { return name_.c_str(); }
    bool isActive() const { return active_; }
    const std::vector<CmdInterface*>& interfaces() const { return interfaces_; }

protected:
    std::string name_;
    bool active_;
    std::vector<CmdInterface*> interfaces_;
};

// Base of every command of the system: there is no undo.
class NoUndoCmd : public Cmd {
public:
    using Cmd::Cmd;
};

class EmptyCmd : public NoUndoCmd {
public:
    using NoUndoCmd::NoUndoCmd;
    void doit() override {}
    const char* getClassName() const override { return "EMPTYCMD"; }
};

// Posts its popup window.
class PostCmd : public NoUndoCmd {
public:
    PostCmd(const char* name, char active, PopupManager* popup);
    void doit() override;

protected:
    PopupManager* popup_;
};

// Closes its popup window.
class CancelPopupCmd : public PostCmd {
public:
    using PostCmd::PostCmd;
    void doit() override;
};

// Quits the application, asking first when ask is set.
class QuitCmd : public NoUndoCmd {
public:
    QuitCmd(const char* name, char active, Application* app, char ask);
    void doit() override;
    const char* getClassName() const override { return "QUITCMD"; }

protected:
    Application* application_;
    bool ask_;
};

// A command with an on/off state shown by all its toggles; the program's doit() reads it.
class CheckCmd : public NoUndoCmd {
public:
    CheckCmd(const char* name, char active, char state);
    const char* getClassName() const override { return "CHECKCMD"; }
    // Stores the state and shows it in every bound toggle without running doit().
    void setState(char state);
    char getState() const { return state_; }

protected:
    char state_;
};

// The command of every label interface: inactive and doing nothing.
EmptyCmd* kp_dummyCmd();
