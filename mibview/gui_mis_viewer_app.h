// GUIMisViewerApp: the MIB browser's application object: start-up after the login (rights,
// title, the initial device), the main window's frame, and the device and community that name
// the SNMP proxy agent the tree shows the MIBs of.
#pragma once

#include "gui_mis_app.h"
#include "history_entity.h"

#include <X11/Intrinsic.h>

#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AddViewerCmd;
class AgentTraceCmd;
class AgentView;
class CmdInterface;
class ConfigurationCmd;
class DataViewerCmd;
class DefaultViewerCmd;
class DocAllCmd;
class DocMisCmd;
class ErrDialogBox;
class MenuBar;
class MibBrowser;
class MibViewerPopup;
class OptionMenu;
class QuitCmd;
class SortAlphabetCmd;
class SortOidCmd;
class StopViewerSnmpCmd;
class ToNewViewerCmd;
class ViewerOpenCmd;
class GUITreeRecord;

class GUIMisViewerApp : public GUIMisApp {
public:
    explicit GUIMisViewerApp(const char* name);
    ~GUIMisViewerApp() override;
    const char* getClassName() const override { return "MisViewerApp"; }
    bool initAppSpecific(int* argc, char** argv) override;
    Widget createWorkArea() override;
    void usage() override;

    // The second half of start-up, once the window exists.
    void getMisInfo();
    void initViewer();
    // Raises the shared error dialog above the other windows when it shows.
    void raiseErrorDialog();
    static void connectFailCB(void* app);

    static void newAgentCB(Widget w, XtPointer clientData, XtPointer callData);
    // Makes a device and community current: the tree shows the MIBs their proxy agent supports.
    void newAgent(const char* device, const char* community);

    void trace();
    void doAlphabetSorting(char byName);
    void showAllDocuments();
    void showSupportedMibs(char* mibs);
    void unmapDocuments();
    void activeAgentText(char sensitive);
    // The table viewers: numbering, the active one, closing.
    void newViewer();
    void prepareForNew();
    void setActiveViewer(MibViewerPopup* viewer);
    void setActiveViewer(DefaultViewerCmd* command);
    void deleteViewer(MibViewerPopup* viewer);
    void applyToViewer(char intoNew);
    void applyAttribute(const char* text);
    void applyClass(const char* text);
    MibViewerPopup* getActiveViewer() const { return activeViewer; }
    const std::vector<std::unique_ptr<MibViewerPopup>>& getViewers() const { return viewers; }
    static void selectBrowserCB(void* app, GUITreeRecord* record);
    void selectBrowser(GUITreeRecord* record);

    // The Get, Set and Stop buttons and the attribute pane's requests.
    static void getMibInfoCB(Widget, XtPointer app, XtPointer);
    static void setMibInfoCB(Widget, XtPointer app, XtPointer);
    void getMibInfo();
    void setMibInfo();
    void snmpStart();
    void snmpDone();
    void displayDone(int percent);
    void stopSnmpRequest();
    AgentView* getAgentView() const { return agentView.get(); }

    // Saved table definitions (mib_viewer_save.cpp): a file opened into a new viewer.
    void loadCannedDisplay(const char* path);
    void loadCannedDisplay(std::istream& in);
    static bool validSyntax(const std::string& line);

    const std::string& getMisName() const { return misName; }
    const std::string& getMisSystem() const { return misSystem; }
    const std::string& getDevice() const { return device; }
    const std::string& getCommunity() const { return community; }
    const std::string& defaultCommunity() const { return defaultCommunity_; }
    MibBrowser* getBrowser() const { return browser.get(); }

    bool canGet = false;
    bool canSet = false;
    std::string device;
    std::string community;
    std::string misSystem;
    std::vector<HistoryEntity> history;
    // From a topology node (-id): the class the tree selects once started, and the objects
    // the attribute pane's next class display reads.
    std::string defaultClass;
    std::vector<std::string> objectList;
    bool paneShown = true;
    bool singleAgent = false;
    bool busy = false;
    bool selectionIsClass = false;
    // A saved definition is being opened: the next viewer is named after definitionFile.
    bool openingDefinition = false;
    std::string definitionFile;
    int nextNumber = 1;
    std::set<int> freeNumbers;

private:
    void readRights();
    void traceState(const char* when);
    // False, after an error dialog, for a device or system name that cannot be put into an MIS
    // object name.
    bool checkName(const std::string& name);
    // The device and community from the topology node that -id names ("[system:]id").
    void applyNodeOption(const char* value);

    std::unique_ptr<DataViewerCmd> newViewerCmd;
    std::unique_ptr<ToNewViewerCmd> toNewCmd;
    std::unique_ptr<ViewerOpenCmd> openCmd;
    std::unique_ptr<QuitCmd> quitCmd;
    std::unique_ptr<ConfigurationCmd> configCmd;
    std::unique_ptr<DocAllCmd> docAllCmd;
    std::unique_ptr<DocMisCmd> docMisCmd;
    std::unique_ptr<SortAlphabetCmd> sortAlphaCmd;
    std::unique_ptr<SortOidCmd> sortOidCmd;
    std::unique_ptr<AddViewerCmd> addViewerCmd;
    std::unique_ptr<AgentTraceCmd> traceCmd;
    std::unique_ptr<MibBrowser> browser;
    std::unique_ptr<AgentView> agentView;
    std::unique_ptr<StopViewerSnmpCmd> stopCmd;
    CmdInterface* stopButton = nullptr;
    Widget getButton = nullptr;
    Widget setButton = nullptr;
    GUITreeRecord* selected_ = nullptr;
    // Shows the selection in the attribute pane.
    void showSelection();
    void traceButtons(const char* when);
    std::unique_ptr<OptionMenu> optionMenu;
    std::unique_ptr<MenuBar> mainMenu;
    std::unique_ptr<ErrDialogBox> noGetBox;
    CmdInterface* traceToggle = nullptr;
    CmdInterface* addButton = nullptr;
    Widget statusLabel = nullptr;
    Widget progressLabel = nullptr;
    Widget deviceText = nullptr;
    Widget deviceLabel = nullptr;
    Widget communityLabel = nullptr;
    Widget communityText = nullptr;
    Widget hintLabel = nullptr;
    Widget mibPane = nullptr;
    Widget agentPane = nullptr;
    Widget paneSeparator = nullptr;
    std::string defaultCommunity_ = "vintor";
    // Kept in step: entry i of one belongs to entry i of the other. The commands go first, so
    // that their option-menu entries go before the menu.
    std::vector<std::unique_ptr<MibViewerPopup>> viewers;
    std::vector<std::unique_ptr<DefaultViewerCmd>> viewerCmds;
    // Which of viewerCmds took no number (a viewer of a saved definition).
    std::vector<int> viewerNumbers;
    MibViewerPopup* activeViewer = nullptr;
};

extern GUIMisViewerApp* theMisViewerApp_g;
extern int theDepth_g;

// Reads an attribute of a proxy agent as text; false after an error dialog.
bool getAttributeFromProxy(const std::string& system, const std::string& proxy,
                           const std::string& attribute, std::string& value);
