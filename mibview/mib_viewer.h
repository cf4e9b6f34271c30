// MibViewer: one table viewer: a data sheet whose columns are MIB attributes and whose rows are
// a device's proxy agent (an agent row) and the MIS objects below it (instance rows). MisQuery
// is one row entry with the MIS object behind it and one Cell per column it shows.
//
// Where the members are defined: mib_viewer.cpp (building, columns, rows, lookups, commands'
// states, the sheet's selection and edit callbacks, progress), mis_query.cpp (MisQuery, Cell,
// reading, writing, row discovery and album tests); polling, moves, delayed actions, saving,
// printing, row creation, topology nodes and the data-collection hand-off in their own units
// (mib_viewer_stubs.cpp holds stand-ins until they exist).
#pragma once

// Before the X headers, whose Status macro it would meet otherwise.
#include "vqa/image.h"

#include "delay_action.h"
#include "guikit/component.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

class DataSheet;
class GUIMisViewerApp;
class MenuBar;
class MibViewer;
class MibViewerPopup;
class MisColumn;
class PopupManager;
class CmdInterface;
class EmptyCmd;
class PostCmd;
class DataQueryCmd;
class DataSetCmd;
class DataCollectionCmd;
class DataDeleteCmd;
class DataDeleteColumnCmd;
class DataDeleteRowCmd;
class ViewerPrintCmd;
class ViewerSaveAsCmd;
class ViewerAddRowCmd;
class ViewerDelRowCmd;
class ViewerCreateCmd;
class SelectViewerCmd;
class UnselectViewerCmd;
class ViewerQuitCmd;
class ViewerStartPollCmd;
class ViewerStopPollCmd;
class ViewerShiftCmd;

// The directions of the move commands, in the order of their commands and tool buttons.
enum ViewerShift : int { SHIFT_LEFT = 0, SHIFT_RIGHT = 1, SHIFT_DOWN = 2, SHIFT_UP = 3 };

// The text shown in a cell whose row's object cannot be read.
inline constexpr const char* unknown_value_text = "**??**";

// One column of one row entry.
class Cell {
public:
    Cell(int column, int second) : column(column), second(second) {}
    int column;
    int second; // every caller passes -1; kept for the record's shape, never read
    char modified = 0;
};

class MisQuery {
public:
    MisQuery(MibViewer* viewer, const std::string& agent, const std::string& className,
             const std::string& objectName, std::unique_ptr<Image> image, int row, int firstColumn,
             int count, char agentRow, char newRow);
    ~MisQuery();
    MisQuery(const MisQuery&) = delete;
    MisQuery& operator=(const MisQuery&) = delete;

    // The relative names of a naming path a|b: full /a=NULL/b=NULL, parent /a=NULL.
    static void buildObjectName(const std::string& path, std::string& parent, std::string& full);

    void addCell(int column, int count);
    Cell* getCell(int column);
    void deletePosition(int column);
    void swapColumns(int a, int b);
    void addAlbum(const std::string& derivation, const std::string& className);
    void setAttrIndexList(const std::vector<std::string>& names);

    // Reading and writing the row's object.
    void query();
    void query(Cell* cell);
    void queryColumn(Cell* cell);
    void setObject();
    void testAlbums();
    char testAttribute(const std::string& attribute, std::string& message);

    // Row creation (table-entry creation's unit).
    char createObject();
    int getAttrIndex(const std::string& name);

    static void objDestroyCB(void*, void*);

    std::string objectName;
    std::string agent;
    std::string className;
    std::vector<std::unique_ptr<Cell>> cells;
    std::vector<std::string> albumDerivations;
    std::vector<std::string> albumClasses;
    std::vector<std::string> indexAttributes;
    int row;
    std::unique_ptr<Image> image;
    MibViewer* viewer;
    char agentRow;
    char booted = 0;
    char newRow;
    char gone = 0;

    // Every cell shows the unknown text.
    void markUnknown();
    // Some cell was typed into and not yet stored.
    bool hasEdits() const;
};

class MibViewer : public Component {
public:
    MibViewer(Widget parent, const char* name, MibViewerPopup* window);
    ~MibViewer() override;
    const char* getClassName() const override { return "MibViewer"; }

    static void mapCB(Widget, XtPointer viewer, XEvent*, Boolean*);
    void setActive() {}
    void setInactive() {}
    GUIMisViewerApp* getApp() const;
    Widget getTableWidget() const;
    void checkActions();

    // Columns and rows.
    void addColumn(const std::string& spec);
    void addColumns(const std::string& classText);
    void addRow(const std::string& agent);
    void addRows(const std::string& agent, const std::string& suffix, int after, int count);
    void addRows(const std::string& agent, int after, int count, int column);
    void addCell(int row, int column, int count);
    void deleteAllColumns();
    void deleteAllRows();
    void deleteSelected();
    void shiftObjects(int after, int delta);

    // Lookups.
    void lookupObject(std::vector<MisQuery*>& out, int row, const std::string& className);
    bool isObjectExist(const std::string& name) const;
    MisQuery* isRowExist(int row) const;
    bool isRowMajor(int row) const;

    // Forwarders to the sheet.
    std::string getAttributeOid(int column) const;
    std::string getAttribute(int column) const;
    void getMibClassName(std::string& out, int column) const;
    bool isColumnEditable(int column) const;
    std::string getValue(int row, int column) const;
    void setValue(int row, int column, const char* text, Image* image);
    bool convertValue(int row, int column, Image* image);
    bool isRowSelected(int row) const;
    void selectAll();
    void unselectAll();
    void setCellUnknown(int row, int column);

    // Reading and writing (mis_query.cpp).
    void query();
    void setMib();
    void testAlbums();
    void testAlbum(MisQuery* holder, const std::string& derivation, const std::string& className);
    int discovery(const std::string& fullName, const std::string& parentName, int row, int column,
                  int count, std::vector<MisQuery*>& created);

    // Polling, moves and selection.
    void poll();
    static void pollTimerCB(XtPointer viewer, XtIntervalId*);
    void nextPoll(char first);
    void setPollAttributes(char all, int rate);
    // Ends polling without touching the poll state's label: the pending tick is removed, and a
    // pass that runs ends without re-arming.
    void stopPolling();
    bool isPolling() const { return pollActive != 0; }
    void shift(ViewerShift direction);
    void swapColumns(int a, int b);
    void swapRows(int a, int b);

    // Row creation and deletion, topology nodes, the data collector.
    void createRow();
    void createObjects();
    void deleteObject();
    void addTopoNode(int id, const char* system);
    void setupCollection();

    // The sheet's callbacks, status labels, delayed actions and saving.
    static void selectRowCB(void* client, char anySelected);
    void selectRow(char anySelected);
    static void selectColumnCB(void* client, char anySelected);
    static void modifyCellCB(void* client, int row, int column);
    void modifyCell(int row, int column);
    void setRowInfo();
    void setColumnInfo();
    void displayDone(int percent);
    void changeRowTitle(int row, const std::string& title);
    MisColumn* getColumn(int column) const;
    void restoreAccessToRow(int row);
    void insertToDelayList(std::unique_ptr<DelayAction> action);
    static void delayTimerCB(XtPointer viewer, XtIntervalId*);
    void delayTimer();
    bool saveCannedDisplay(const char* path);
    bool saveCannedDisplay();
    static void exit_app_cb(void*);

    // The viewer's parts built by other units: the drop site, the add-device and poll popups.
    // Each returns null until its unit exists; the viewer then shows a plain label for the drop
    // site and its post commands post nothing.
    std::unique_ptr<Component> makeDropSite(Widget parent);
    std::unique_ptr<PopupManager> makeAgentPopup();
    std::unique_ptr<PopupManager> makePollPopup();

    DataSheet* getSheet() const { return sheet.get(); }
    MibViewerPopup* getWindow() const { return window; }
    Widget getDropWidget() const { return dropWidget; }
    const std::vector<std::unique_ptr<MisQuery>>& getRows() const { return rows; }
    bool isRunning() const { return running != 0; }
    const std::string& getProxyPrefix() const { return proxyPrefix; }
    const std::string& getSystemPrefix() const { return systemPrefix; }

    std::string definitionFile;
    std::unique_ptr<DataSheet> sheet;
    Pixel colors[5] = {0, 0, 0, 0, 0};
    int blinkIndex = 0;
    char blinkDirection = 1;
    char firstMap = 1;
    std::unique_ptr<MenuBar> menuBar;

    std::unique_ptr<DataQueryCmd> getCmd;
    std::unique_ptr<DataSetCmd> setCmd;
    std::unique_ptr<DataCollectionCmd> collectionCmd;
    std::unique_ptr<ViewerPrintCmd> printCmd;
    std::unique_ptr<ViewerSaveAsCmd> saveAsCmd;
    std::unique_ptr<DataDeleteCmd> removeCmd;
    std::unique_ptr<DataDeleteColumnCmd> removeColumnCmd;
    std::unique_ptr<DataDeleteRowCmd> removeRowCmd;
    std::unique_ptr<ViewerAddRowCmd> addEntryCmd;
    std::unique_ptr<ViewerDelRowCmd> delEntryCmd;
    std::unique_ptr<ViewerCreateCmd> createCmd;
    std::unique_ptr<SelectViewerCmd> selectAllCmd;
    std::unique_ptr<UnselectViewerCmd> unselectAllCmd;
    std::unique_ptr<PostCmd> addDeviceCmd;
    std::unique_ptr<ViewerQuitCmd> cancelCmd;
    std::unique_ptr<EmptyCmd> separatorCmd;
    std::unique_ptr<PostCmd> pollSetupCmd;
    std::unique_ptr<ViewerStartPollCmd> startPollCmd;
    std::unique_ptr<ViewerStopPollCmd> stopPollCmd;
    // Left, right, down, up.
    std::vector<std::unique_ptr<ViewerShiftCmd>> moveCmds;
    std::vector<CmdInterface*> toolButtons; // owned by their commands

    // An AgentPopup and a MibPollPopup, made by makeAgentPopup and makePollPopup.
    std::unique_ptr<PopupManager> agentPopup;
    std::unique_ptr<PopupManager> pollPopup;
    // A MibViewerDrop, made by makeDropSite; dropWidget is its widget (or the stand-in label).
    std::unique_ptr<Component> dropSite;
    Widget dropWidget = nullptr;

    std::vector<std::unique_ptr<MisQuery>> rows;
    std::vector<std::unique_ptr<DelayAction>> delayActions;
    // The queue the delayed-action timer works through (mib_viewer_delay.cpp); its timer goes with
    // the viewer.
    DelayActionList delayList;
    std::string proxyPrefix;
    std::string systemPrefix;

    Widget statusPoll = nullptr;
    Widget statusRow = nullptr;
    Widget statusColumn = nullptr;
    Widget progressLabel = nullptr;
    Widget hintLabel = nullptr;
    MibViewerPopup* window;

    int pollRate = 1;
    int pollCounter = 0;
    char pollAll = 1;
    XtIntervalId pollTimer = 0; // a pending tick only: 0 while its callback runs
    char pollActive = 0;        // polling is on
    char pollInPass = 0;        // a poll pass runs
    char running = 0;
    char stop = 0;

    static std::vector<Pixmap> iconBtnPixmap_i;
    static int instanceId_i;

    // Under the diagnostic channel: the sheet's rows and cells, and where the first row's
    // cells are on the screen.
    void traceSheet() const;
    // After the sheet's rows, columns or values changed: widens the columns that need it to
    // show their values whole, and traces the sheet.
    void sheetChanged();

private:
    // Removes the sheet rows of the gone entries and the entries, keeping a row that another
    // entry still shows (its cells then read "**??**").
    void dropGoneEntries();
    // Takes the gone entry at position k out of the sheet: its row goes (and the rows below
    // move up) unless another entry still shows it, in which case the entry stays without
    // its object, its cells reading "**??**". The entry is marked with row -1 when it goes.
    void retireGoneEntry(std::size_t k);
    // Adds an entry to the rows list at the place of its sheet row.
    void insertEntry(std::unique_ptr<MisQuery> entry);
    void busyOn();
    void busyOff();
    // The viewer's name of an object the MIS named in an album: the system prefix and the
    // MIS's name.
    std::string instanceName(const Image& image) const;
};

// Sets the running flag for its life and gives back the state it found, so that the brackets
// of nested operations do not clear an outer one's.
class RunningGuard {
public:
    explicit RunningGuard(char& flag) : flag_(flag), before_(flag) { flag_ = 1; }
    ~RunningGuard() { flag_ = before_; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    char& flag_;
    char before_;
};
