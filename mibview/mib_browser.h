// MibBrowser: the MIB tree of the browser's main window. It reads the SNMP MIB documents of
// the MIS metadata repository (documents, classes, the name bindings below the SNMP proxy
// agent, the attributes of a class) into records, asks a device's proxy agent which MIBs it
// supports, and shows all documents or only those in a HierarTree.
//
// Built without a parent widget it has no tree: the reading and the filters work the same,
// which the tests use.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/image.h"

#include "guikit/component.h"
#include "guikit/hierar_tree.h"

#include "mib_icons.h"
#include "mib_records.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GUIMisViewerApp;
class MibViewer;

// The system's own alarm-record classes, which the tree leaves out.
extern const char* const INTERNET_ALM_PREFIX;
extern const char* const INTERNET_ALM_POSTFIX;

class MibBrowser : public Component {
public:
    using SelectCB = void (*)(void* data, GUITreeRecord* record);

    MibBrowser(Widget parent, const char* name, GUIMisViewerApp* app);
    ~MibBrowser() override;
    const char* getClassName() const override { return "MibBrowser"; }

    // The MIS system name of the login (with its double quotes) and the system of the current
    // device, when no application gives them.
    void setMisNames(const std::string& misName, const std::string& misSystem);
    void setStatusLabel(Widget label) { statusLabel_ = label; }
    void registerSelectCB(void* data, SelectCB cb);

    // The start-up reading: documents, classes and the bindings below the proxy agent.
    void getMisInfo();
    void getDocumentInfo();
    void getAgentBindings();
    // The naming paths of every class, from the proxy agent down.
    void getCurrentBindings(const std::string& documentName);
    void derive(const std::string& document, const std::string& prefix,
                const std::string& className);
    MibClassRecord* findClassRecord(const std::string& documentText, const std::string& className);
    void findDocName(std::string& out, const std::string& className);
    // The number of the class's own attributes, or -1.
    int getNumberOfClassAttributes(MibClassRecord* record);
    void getMibAttributes(MibClassRecord* record);
    static bool isEditable(const std::string& properties);
    // The index list of a class, its behaviour read once more the first time (for row
    // creation); null when the class is not in the tree.
    const std::vector<std::string>* getAttrIndexList(const std::string& document,
                                                     const std::string& className);
    // The MIBs the proxy agent of the device text supports.
    void loadMisHomeAgent(const std::string& misSystemName);

    // The document filters.
    void showAllDocuments();
    // Shows the documents the device's proxy agent supports (null: those read last); false
    // when they could not be read, every document then hidden.
    bool showSupportedMibs(const char* device);
    void unmapDocuments() {}
    void doAlphabetSorting(bool byName);
    // The first opening of any document hides its classes without own attributes and derives
    // the naming paths.
    void selectDoc(DocRecord* document, char flag);
    void selectClass(GUITreeRecord* record, char flag, char flag2);

    // Opens the document of the class whose full name ("\"document\":class") is given and
    // selects the class, as a click on it would; nothing when no class has that name.
    void selectDefaultClass(const std::string& fullName);

    // Adds the columns of each class ("\"document\":class") of the tree to the viewer, as a
    // class drop would; classes not in the tree are passed over.
    void loadClassList(const std::vector<std::string>& classes, MibViewer* viewer);

    static void selectFolderCB(void* browser, GUITreeRecord* record, char twice);
    static void selectClassCB(void* browser, GUITreeRecord* record, char twice);

    GUITreeRecord* root() const { return root_; }
    HierarTree* tree() const { return tree_.get(); }
    std::vector<DocRecord*> documents() const;
    const std::vector<std::pair<std::string, std::string>>& bindings() const { return bindings_; }
    const std::vector<std::string>& supportedList() const { return supported_; }
    bool supported() const { return supportedFlag_; }
    const std::string& deviceText() const { return deviceText_; }
    // The text of the last error dialog posted (empty when none was).
    const std::string& lastError() const { return lastError_; }

    // Pixel values of the label colours.
    Pixel indexColor = 1;
    Pixel extIndexColor = 1;

private:
    std::string misName() const;
    std::string misSystem() const;
    void status(const char* text);
    void postError(const std::string& text, bool fatal);
    void busy(bool on);
    void showTop();

    MibIcons icons_;
    std::unique_ptr<HierarTree> tree_;
    GUITreeRecord* root_ = nullptr;
    std::unique_ptr<Image> mdr_;
    std::vector<std::pair<std::string, std::string>> bindings_;
    std::string deviceText_;
    std::vector<std::string> supported_;
    bool supportedFlag_ = false;
    bool sortByName_ = false;
    bool docOpened_ = false;
    Widget statusLabel_ = nullptr;
    GUIMisViewerApp* app_;
    SelectCB selectCB_ = nullptr;
    void* selectData_ = nullptr;
    std::string misName_, misSystem_;
    std::string lastError_;
};

extern MibBrowser* theMibBrowser_g;

// The OID text of a registered name ("\"VEZUIF-MIB\":ifIndex"); empty when it has none.
std::string name2oid(const std::string& name);
// The ASN.1 encoding of a value text of a type of a module, and the value text of one.
Asn1Value encode(const char* module, const char* type, const std::string& text);
std::string decode(const char* module, const char* type, const Asn1Value& encoding);
// Ends the program with status 255 (the OK of a dialog the browser cannot go on from).
void exit_app_cb(void*);
