// The table viewer's commands: the six data commands (Get, Set, Remove, RemoveColumn,
// RemoveRow, Data Collection) and those of polling, moving, selecting, saving, printing and
// table entries. Each keeps the viewer it acts on.
#pragma once

#include "guikit/cmd.h"

class MibViewer;
enum ViewerShift : int;

// The base of every viewer command: a NoUndoCmd with its viewer.
class ViewerCmd : public NoUndoCmd {
public:
    ViewerCmd(const char* name, char active, MibViewer* viewer)
        : NoUndoCmd(name, active), viewer_(viewer) {}

protected:
    MibViewer* viewer_;
};

#define QX_VIEWER_CMD(Class, ClassName)                                                            \
    class Class : public ViewerCmd {                                                               \
    public:                                                                                        \
        using ViewerCmd::ViewerCmd;                                                                \
        void doit() override;                                                                      \
        const char* getClassName() const override { return ClassName; }                            \
    }

// The data commands.
QX_VIEWER_CMD(DataQueryCmd, "DataQueryCmd");
QX_VIEWER_CMD(DataSetCmd, "DATASET_CMD");
QX_VIEWER_CMD(DataDeleteCmd, "DataDeleteCmd");
QX_VIEWER_CMD(DataDeleteColumnCmd, "DATADELETECOLUMN_CMD");
QX_VIEWER_CMD(DataDeleteRowCmd, "DATADELETEROW_CMD");
QX_VIEWER_CMD(DataCollectionCmd, "DATACOLLECTION_CMD");

// Polling, selection, saving and printing.
QX_VIEWER_CMD(ViewerStartPollCmd, "ViewerStartPollCmd");
QX_VIEWER_CMD(ViewerStopPollCmd, "ViewerStopPollCmd");
QX_VIEWER_CMD(UnselectViewerCmd, "UnselectViewerCmd");
QX_VIEWER_CMD(ViewerPrintCmd, "ViewerPrintCmd");

class SelectViewerCmd : public UnselectViewerCmd {
public:
    using UnselectViewerCmd::UnselectViewerCmd;
    void doit() override;
    const char* getClassName() const override { return "SelectViewerCmd"; }
};

class ViewerShiftCmd : public ViewerCmd {
public:
    ViewerShiftCmd(const char* name, char active, MibViewer* viewer, ViewerShift direction)
        : ViewerCmd(name, active, viewer), direction_(direction) {}
    void doit() override;
    const char* getClassName() const override { return "ViewerShiftCmd"; }

private:
    ViewerShift direction_;
};

class ViewerSaveAsCmd : public ViewerCmd {
public:
    using ViewerCmd::ViewerCmd;
    void doit() override;
    const char* getClassName() const override { return "ViewerSaveAsCmd"; }
    static int save(void* file, void* command);
    void save(char* fileName);
};

// Table entries.
QX_VIEWER_CMD(ViewerAddRowCmd, "ViewerAddRowCmd");
QX_VIEWER_CMD(ViewerDelRowCmd, "ViewerDelRowCmd");
QX_VIEWER_CMD(ViewerCreateCmd, "ViewerCreateCmd");

#undef QX_VIEWER_CMD
