// AgentView: the main window's attribute pane: the values of one class (or one attribute) of
// the current device, read through the device's SNMP proxy agent, shown in a MibSheet, and
// the edited cells written back. A class with one object takes one boot; a class with several
// takes a derivation, then one boot per object, one after another.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/album.h"
#include "vqa/image.h"
#include "vqa/waiter.h"

#include "guikit/cmd.h"
#include "guikit/component.h"

#include <memory>
#include <string>
#include <vector>

class AttrRecord;
class GUIMisViewerApp;
class MibClassRecord;
class MibSheet;

class AgentView : public Component {
public:
    AgentView(Widget parent, const char* name, GUIMisViewerApp* app);
    ~AgentView() override;
    const char* getClassName() const override { return "AgentView"; }

    void setDevice(const char* device) { device_ = device ? device : ""; }
    void setCommunity(const char* community) { community_ = community ? community : ""; }
    // Forgets the class and its objects: five blank rows, one blank column.
    void setNewAgent();
    // Shows the class's values.
    void showClass(MibClassRecord* record);
    // Shows the class's values in the named objects (a topology node's), read one by one.
    void showClass(MibClassRecord* record, const std::vector<std::string>& objectNames);
    void showAttribute(AttrRecord* record);
    // Writes the edited cells back, each into the object of its column.
    void setMibInfo();
    // Abandons the running request.
    void stopSnmp();

    bool running() const { return running_.pending(); }
    MibSheet* sheet() const { return sheet_.get(); }

    // The item strings of the tree's records: naming path, class, then per attribute its
    // name, "NONE" or the index name, the position, the label's pixel, "True" when writable.
    static std::string classItem(MibClassRecord* record);
    static std::string attributeItem(AttrRecord* record);

private:
    void setNewClass(const std::string& item);
    void setNewClass(const std::string& item, const std::vector<std::string>& objectNames);
    // The sheet's rows for a class item string; the class and naming path kept.
    void fillClass(const std::string& item);
    bool constructImageList(const std::vector<std::string>& objectNames);
    void setNewAttr(const std::string& item);
    void constructImageList();
    void derivingAlbumDone();
    void bootNextImage();
    void bootNextImageDone();
    void loadingImagesDone(Image* image);
    void getValues();
    std::string agentPart() const;
    void buildOidName(std::string& out) const;
    std::string parentDerivation() const;
    bool createObject(std::vector<Image*>& targets);
    bool setAgent(int row, int column, Image* target);
    void snmpStart(Waiter w);
    void snmpDone();
    void post(int number, const char* text);
    // The management API's own reason, as it gives it.
    void postText(const char* text);

    static void mapCB(Widget, XtPointer pane, XEvent*, Boolean*);
    static void bootImageDone(void* pane, void* callData);
    static void deriveAlbumDone(void* pane, void* callData);
    static void bootNextImageDone(void* pane, void* callData);

    GUIMisViewerApp* app_;
    std::unique_ptr<MibSheet> sheet_;
    std::string className_;
    std::string namingPath_;
    std::string device_;
    std::string community_;
    std::vector<std::unique_ptr<Image>> objects_;
    bool firstLayout_ = true;
    bool outcome_ = false;
    Waiter running_;
    std::unique_ptr<Album> album_;
    int bootIndex_ = 0;
    int albumSize_ = 0;
    int albumCounter_ = 0;
    bool multiInstance_ = false;
    // The single object that a one-object request boots.
    std::unique_ptr<Image> single_;
};

// The Stop button's command.
class StopViewerSnmpCmd : public Cmd {
public:
    StopViewerSnmpCmd(const char* name, char active, GUIMisViewerApp* app)
        : Cmd(name, active), app_(app) {}
    const char* getClassName() const override { return "StopViewerSnmpCmd"; }
    void doit() override;

private:
    GUIMisViewerApp* app_;
};
