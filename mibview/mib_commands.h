// The main window's commands: the tree's document filters and sorting, the attribute pane's
// toggle, and the table-viewer commands of the File menu and the tree pane.
#pragma once

#include "guikit/cmd.h"

class GUIMisViewerApp;

class DocAllCmd : public CheckCmd {
public:
    DocAllCmd(const char* name, char active, GUIMisViewerApp* app, char state)
        : CheckCmd(name, active, state), app_(app) {}
    const char* getClassName() const override { return "DocAllCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

class DocMisCmd : public CheckCmd {
public:
    DocMisCmd(const char* name, char active, GUIMisViewerApp* app, char state)
        : CheckCmd(name, active, state), app_(app) {}
    const char* getClassName() const override { return "DocMisCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

class SortAlphabetCmd : public CheckCmd {
public:
    SortAlphabetCmd(const char* name, char active, GUIMisViewerApp* app, char state)
        : CheckCmd(name, active, state), app_(app) {}
    const char* getClassName() const override { return "SortAlphabetCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

class SortOidCmd : public CheckCmd {
public:
    SortOidCmd(const char* name, char active, GUIMisViewerApp* app, char state)
        : CheckCmd(name, active, state), app_(app) {}
    const char* getClassName() const override { return "SortOidCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

// Shows or hides the attribute pane.
class AgentTraceCmd : public CheckCmd {
public:
    AgentTraceCmd(const char* name, char active, GUIMisViewerApp* app, char state)
        : CheckCmd(name, active, state), app_(app) {}
    const char* getClassName() const override { return "AgentTraceCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

// Opens a new table viewer.
class DataViewerCmd : public NoUndoCmd {
public:
    DataViewerCmd(const char* name, char active, GUIMisViewerApp* app)
        : NoUndoCmd(name, active), app_(app) {}
    const char* getClassName() const override { return "DataViewerCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

// Hands the tree's selection to a viewer.
class AddViewerCmd : public NoUndoCmd {
public:
    AddViewerCmd(const char* name, char active, GUIMisViewerApp* app, char intoNew)
        : NoUndoCmd(name, active), app_(app), intoNew_(intoNew) {}
    const char* getClassName() const override { return "AddViewerCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
    char intoNew_;
};

// The option menu's "New Table": the next addition opens a new viewer.
class ToNewViewerCmd : public NoUndoCmd {
public:
    ToNewViewerCmd(const char* name, char active, GUIMisViewerApp* app)
        : NoUndoCmd(name, active), app_(app) {}
    const char* getClassName() const override { return "ToNewViewerCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};

// The option menu's entry of one table viewer: makes it the active one.
class DefaultViewerCmd : public NoUndoCmd {
public:
    DefaultViewerCmd(const char* name, char active, GUIMisViewerApp* app)
        : NoUndoCmd(name, active), app_(app) {}
    const char* getClassName() const override { return "DefaultViewerCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};
