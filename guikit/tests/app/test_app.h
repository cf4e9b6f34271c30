// The program the GUI tests run: an application on the framework with a menu bar built from
// command lists, a tool bar of buttons and toggles, a status line and a record tree. One per
// test process, started on the private X server with fixed flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guikit/application.h"
#include "guikit/cmd.h"
#include "guikit/hierar_tree.h"
#include "guikit/menu_bar.h"
#include "guikit/parse_cmd_line.h"

// Counts its runs.
class CountCmd : public NoUndoCmd {
public:
    using NoUndoCmd::NoUndoCmd;
    void doit() override { ++runs; }
    int runs = 0;
};

// Records the state it ran with.
class StateCmd : public CheckCmd {
public:
    using CheckCmd::CheckCmd;
    void doit() override { states.push_back(getState()); }
    std::vector<int> states;
};

class TestApp : public Application {
public:
    TestApp() : Application("QX_apptest") {}
    bool initAppSpecific(int* argc, char** argv) override;
    Widget createWorkArea() override;

    std::unique_ptr<ParseCmdLine> cmdLine;
    int workAreas = 0;
    Widget mainForm = nullptr;
    Widget toolBar = nullptr;
    Widget status = nullptr;
    std::unique_ptr<MenuBar> menuBar;
    std::unique_ptr<HierarTree> tree;
    std::unique_ptr<GUITreeRecord> top;
    // The commands of the menus and the tool bar.
    std::unique_ptr<CountCmd> openCmd, saveCmd, printCmd;
    std::unique_ptr<EmptyCmd> sepCmd;
    std::unique_ptr<StateCmd> linesCmd;
    std::unique_ptr<StateCmd> sortCmd;
    std::unique_ptr<CountCmd> aboutCmd;
};

// Starts the program on first use (Xvfb, Xt, windows realised and mapped).
TestApp& theTestApp();
XtAppContext appContext();
// Waits until the widget's window is mapped and shown.
bool waitViewable(Widget w);
