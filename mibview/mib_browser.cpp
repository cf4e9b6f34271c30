// The MIB tree: reading the repository into records, the document filters and sorting.
#include "mib_browser.h"

#include "gui_mis_viewer_app.h"
#include "mib_drag.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include "vqa/asn1_type.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"

#include <Xm/Form.h>

#include <cstdlib>

const char* const INTERNET_ALM_PREFIX = "qxInternet";
const char* const INTERNET_ALM_POSTFIX = "AlarmRecord";

// Set by each constructor, so it points at the browser built last, including one built without a
// parent.
MibBrowser* theMibBrowser_g = nullptr;

namespace {

// The reply carries no type of its own here, so the syntax is asked for under the same action name
// and the two are joined in a Morf before splitting. Errors are not examined at this level:
// callers just loop over whatever elements come back and check the shape of each one.
MorfArray actionElements(Image& mdr, const char* action, const std::string& argument) {
    DataUnit reply = mdr.call(DataUnit(action), DataUnit(argument));
    return Morf(mdr.get_result_syntax(DataUnit(action)), reply).split_array();
}

// Parts 0 and 1 of a list element; both empty for anything else.
std::pair<std::string, std::string> firstTwoParts(const Morf& element) {
    std::pair<std::string, std::string> out;
    if (element.is_list()) {
        const MorfArray p = element.split_array();
        if (p.num() > 0) {
            out.first = p[0].get_str(0).str();
        }
        if (p.num() > 1) {
            out.second = p[1].get_str(0).str();
        }
    }
    return out;
}

// The path of derivation steps now being followed: a binding that leads back into it is a
// cycle and is not followed again.
std::set<std::string>& derivationPath() {
    // One set shared by the whole recursion of derive(): a step is entered on the way down and
    // erased on the way up, so between top-level calls it is empty again.
    static std::set<std::string> path;
    return path;
}

} // namespace

// The global is set before the parent test, so a browser without a widget can be found through it
// too. After the early return widget_ and tree_ stay null, and the colours keep their initial
// value of 1; busy(), showTop() and the callbacks test for this.
MibBrowser::MibBrowser(Widget parent, const char* name, GUIMisViewerApp* app)
    : Component(name), app_(app) {
    theMibBrowser_g = this;
    if (parent == nullptr) {
        return;
    }
    // getResources writes the pixels straight into the two members by offset, so both must remain
    // plain Pixel members of this object. Records copy the pixel when they are made, which is why
    // the colours are read here, ahead of any record.
    XtResource resources[] = {
        {const_cast<char*>("IndexColor"), const_cast<char*>("indexColor"),
         const_cast<char*>(XmRPixel), sizeof(Pixel), offsetOf(&indexColor),
         const_cast<char*>(XmRString), const_cast<char*>("blue")},
        {const_cast<char*>("ExtIndexColor"), const_cast<char*>("extindexColor"),
         const_cast<char*>(XmRPixel), sizeof(Pixel), offsetOf(&extIndexColor),
         const_cast<char*>(XmRString), const_cast<char*>("brown3")},
    };
    getResources(parent, resources, 2, nullptr, 0);

    widget_ = XtVaCreateManagedWidget("browserForm", xmFormWidgetClass, parent, nullptr);
    const char* lines[] = {"browserForm.height:     400", nullptr};
    setDefaultResources(widget_, lines);
    XtVaSetValues(widget_, XmNheight, 300, nullptr);
    installDestroyHandler();

    Arg args[1];
    XtSetArg(args[0], const_cast<char*>("showLine"), True);
    tree_ = std::make_unique<HierarTree>(widget_, "hierarList", args, 1);
    // Opening a folder and selecting a row are separate paths: the first reads data into the tree,
    // the second goes on to the callback given to registerSelectCB. Both get this as void* and
    // cast it back to MibBrowser*, so exactly that pointer type must be passed.
    tree_->setUserFolderCB(this, selectFolderCB);
    tree_->setUserSelectCB(this, selectClassCB);
    icons_.build(parent);
    installMibDragSource(this);
    XtVaSetValues(tree_->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 2, XmNbottomAttachment, XmATTACH_FORM,
                  XmNbottomOffset, 2, nullptr);
}

MibBrowser::~MibBrowser() {
    // The tree was handed root_ by setTopTree, so it goes before the records it draws.
    tree_.reset();
    delete root_;
    // A browser built later may have taken over the global; its pointer must survive the end of
    // this one.
    if (theMibBrowser_g == this) {
        theMibBrowser_g = nullptr;
    }
}

void MibBrowser::setMisNames(const std::string& misName, const std::string& misSystem) {
    misName_ = misName;
    misSystem_ = misSystem;
}

// The application's name wins whenever there is an application; the value from setMisNames counts
// only without one.
std::string MibBrowser::misName() const {
    return app_ != nullptr ? app_->getMisName() : misName_;
}

std::string MibBrowser::misSystem() const {
    return app_ != nullptr ? app_->getMisSystem() : misSystem_;
}

void MibBrowser::registerSelectCB(void* data, SelectCB cb) {
    selectData_ = data;
    selectCB_ = cb;
}

// The trace line is written even when no label has been set, so a run without windows still leaves
// a record of the status texts.
void MibBrowser::status(const char* text) {
    mibview_trace_line(std::string("status: ") + text);
    if (statusLabel_ != nullptr) {
        widgetTitle(statusLabel_, text);
    }
}

// A fatal error differs only in the dialog's callback: exit_app_cb ends the program when it runs.
// The call itself does not end anything, so callers must still leave their own state consistent
// and return.
void MibBrowser::postError(const std::string& text, bool fatal) {
    lastError_ = text;
    mibview_trace_line("error: " + text);
    theErrDialogManager_g->post(text.c_str(), nullptr, fatal ? exit_app_cb : nullptr);
}

void MibBrowser::busy(bool on) {
    if (widget_ == nullptr) {
        return;
    }
    if (on) {
        setBusyCursor(widget_);
    } else {
        resetBusyCursor(widget_);
    }
}

// Called after hidden flags change: handing the root to the tree again makes it take up the new
// set of rows. The trace then lists the documents left visible.
void MibBrowser::showTop() {
    if (tree_ && root_ != nullptr) {
        tree_->setTopTree(root_);
    }
    std::string shown;
    for (DocRecord* d : documents()) {
        if (!d->hidden) {
            shown += " " + d->name;
        }
    }
    mibview_trace_line("documents:" + shown);
}

std::vector<DocRecord*> MibBrowser::documents() const {
    std::vector<DocRecord*> out;
    if (root_ != nullptr) {
        for (TreeRecord* r = root_->firstChild; r != nullptr; r = r->nextSibling) {
            if (auto* d = dynamic_cast<DocRecord*>(r)) {
                out.push_back(d);
            }
        }
    }
    return out;
}

// The order matters: getDocumentInfo creates mdr_, and getAgentBindings returns with an empty list
// when there is none.
void MibBrowser::getMisInfo() {
    status(kp_appMessage(100, "Getting Meta Data Repository Information ..."));
    getDocumentInfo();
    status(kp_appMessage(101, "Getting Name Bindings Information ..."));
    getAgentBindings();
}

// Builds the records anew: the old root is deleted, so record pointers obtained before this call
// must not be used after it. Attributes are not read here, as that would take a repository call
// for every class; they follow when a class is opened.
void MibBrowser::getDocumentInfo() {
    busy(true);
    delete root_;
    root_ = new GUITreeRecord("Root", 0, 0, nullptr);
    mdr_ = std::make_unique<Image>(DataUnit("/systemId=" + misName() + "/metaName=\"MDR\""),
                                   DataUnit(), Platform::def_platform);
    mdr_->boot();

    std::vector<DocRecord*> docs;
    sortByName_ = false;
    // Documents without VEZU in their name are passed over. For the others the first four
    // characters are cut off, so VEZUIF-MIB becomes the record IF-MIB; every later request to the
    // repository has to put the prefix back.
    for (const Morf& e : actionElements(*mdr_, "getAllDocuments", "getAllDocuments")) {
        const std::string name = mibtext::documentName(e.get_str(0).str());
        if (name.find("VEZU") == std::string::npos) {
            continue;
        }
        auto* d = new DocRecord(name.substr(4).c_str(), 0, 0, this);
        // Documents start out hidden; showAllDocuments or a device's list of supported MIBs brings
        // them into view.
        d->hidden = true;
        d->hasChildren = true;
        docs.push_back(d);
    }
    for (DocRecord* d : docs) {
        const std::string quoted = "\"VEZU" + d->name + "\"";
        for (const Morf& e : actionElements(*mdr_, "getDocument", quoted)) {
            if (!e.is_list()) {
                continue;
            }
            const MorfArray parts = e.split_array();
            if (parts.num() < 1) {
                continue;
            }
            const std::string cls = parts[0].get_str(0).str();
            // The class name is the first part and the OID the last, however many parts lie
            // between. With a single part there is no OID, and the text stays empty rather than
            // repeating the name.
            const std::string oid = parts.num() >= 2 ? parts[parts.num() - 1].get_str(0).str() : "";
            if (mibtext::isAlarmRecordClass(cls)) {
                continue;
            }
            auto* c = new MibClassRecord(cls.c_str(), 0, MIB_CLASS_KIND, quoted, oid, *mdr_);
            // Set by hand because the class has no child records yet: they are read the first time
            // it is opened.
            c->hasChildren = true;
            d->appendChild(c);
        }
    }
    std::string read;
    for (DocRecord* d : docs) {
        root_->appendChild(d);
        read += " " + d->name;
    }
    mibview_trace_line("repository:" + read);
    icons_.apply(root_);
    root_->setOpen();
    showTop();
    busy(false);
    // sortByName_ was reset above, so a fresh reading starts in the alternative order, whatever
    // was chosen before.
    doAlphabetSorting(sortByName_);
}

void MibBrowser::getAgentBindings() {
    bindings_.clear();
    if (!mdr_) {
        return;
    }
    for (const Morf& e :
         actionElements(*mdr_, "getNB", "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent")) {
        // Each pair is the subordinate class first and its document second. An element that is not
        // a list yields two empty texts, which findClassRecord later fails to match, so it drops
        // out there.
        bindings_.push_back(firstTwoParts(e));
    }
}

// The argument is not used: paths are derived for the whole tree, starting from each class bound
// directly below the proxy agent, with that class's own naming path as the prefix.
void MibBrowser::getCurrentBindings(const std::string&) {
    for (const auto& [cls, doc] : bindings_) {
        if (MibClassRecord* r = findClassRecord(doc, cls)) {
            derive(doc, r->namingPath, cls);
        }
    }
}

// Walks the name bindings depth first, putting the parent's path before the child's. With prefix
// A, a child whose path is B gets A|B, and that becomes the prefix for its own children, so C
// below it gets A|B|C. The path is changed in place, so a second run over the same records would
// add the prefixes again; selectDoc therefore starts this only once.
void MibBrowser::derive(const std::string& document, const std::string& prefix,
                        const std::string& className) {
    if (!mdr_) {
        return;
    }
    const std::string step = "\"" + document + "\":" + className;
    if (!derivationPath().insert(step).second) {
        return;
    }
    for (const Morf& e : actionElements(*mdr_, "getNB", step)) {
        const auto [sub, subDoc] = firstTwoParts(e);
        MibClassRecord* r = findClassRecord(subDoc, sub);
        if (r == nullptr) {
            continue;
        }
        r->namingPath = prefix + "|" + r->namingPath;
        derive(subDoc, r->namingPath, sub);
    }
    // Erased on the way out so that the same class can still be followed when another branch leads
    // to it; only a repeat within the current chain is a cycle.
    derivationPath().erase(step);
}

// The document is matched by containment, so "VEZUIF-MIB" with or without quotes finds the record
// IF-MIB. The first document whose name occurs in the text decides: if the class is not in it, the
// result is null and no further document is tried.
MibClassRecord* MibBrowser::findClassRecord(const std::string& documentText,
                                            const std::string& className) {
    for (DocRecord* d : documents()) {
        if (documentText.find(d->name) == std::string::npos) {
            continue;
        }
        for (TreeRecord* r = d->firstChild; r != nullptr; r = r->nextSibling) {
            auto* c = dynamic_cast<MibClassRecord*>(r);
            if (c != nullptr && c->name == className) {
                return c;
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Gives the name with its VEZU prefix but without quotes, from the first document holding the
// class. When none does, out keeps what the caller put there.
void MibBrowser::findDocName(std::string& out, const std::string& className) {
    for (DocRecord* d : documents()) {
        for (TreeRecord* r = d->firstChild; r != nullptr; r = r->nextSibling) {
            if (r->name == className) {
                out = "VEZU" + d->name;
                return;
            }
        }
    }
}

// Keeps failure (-1) apart from a class with no attributes of its own (0): selectDoc hides a class
// only for 0, so one that could not be read stays visible. Errors are reset before returning, so
// that the next call on the shared mdr_ does not find an old one.
int MibBrowser::getNumberOfClassAttributes(MibClassRecord* record) {
    if (!mdr_ || record == nullptr) {
        return -1;
    }
    DataUnit reply = mdr_->call(DataUnit("getObjectClass"), DataUnit(record->name));
    if (mdr_->get_error_type() != 0) {
        mdr_->reset_error();
        return -1;
    }
    Syntax syntax = mdr_->get_result_syntax(DataUnit("getObjectClass"));
    if (mdr_->get_error_type() != 0 || syntax.get_error_type() != 0) {
        mdr_->reset_error();
        return -1;
    }
    Morf info(syntax, reply);
    if (!info.has_value()) {
        return -1;
    }
    for (const Morf& e : info.split_array()) {
        if (e.get_member_name().str() == "attributes" && e.is_list()) {
            const int n = e.split_array().num();
            // The first five entries are not counted, matching getMibAttributes, which starts at
            // the fifth and keeps that one only as a template. Seven entries give 2; five or fewer
            // give 0.
            return n > 5 ? n - 5 : 0;
        }
    }
    return 0;
}

// Appends to whatever children the record has, so it is meant for a class without any; selectClass
// checks that first. Otherwise each attribute would appear twice.
void MibBrowser::getMibAttributes(MibClassRecord* record) {
    if (!mdr_ || record == nullptr) {
        return;
    }
    busy(true);
    std::string qualified;
    record->getFullName(qualified);
    DataUnit reply = mdr_->call(DataUnit("getObjectClass"), DataUnit(qualified));
    if (mdr_->get_error_type() != 0) {
        mdr_->reset_error();
        busy(false);
        return;
    }
    Morf info(mdr_->get_result_syntax(DataUnit("getObjectClass")), reply);

    // The first record made serves only as the template of the external indexes.
    std::vector<AttrRecord*> records;
    for (const Morf& e : info.split_array()) {
        if (e.get_member_name().str() != "attributes" || !e.is_list()) {
            continue;
        }
        const MorfArray entries = e.split_array();
        // Index 4 is the fifth entry. If it is a list it becomes records[0], the template, and the
        // rows shown begin with the entry after it.
        for (int i = 4; i < entries.num(); ++i) {
            if (!entries[i].is_list()) {
                continue;
            }
            const MorfArray parts = entries[i].split_array();
            if (parts.num() < 1) {
                continue;
            }
            const std::string name = parts[0].get_str(0).str();
            // The properties are the fourth part; an attribute with fewer parts counts as not
            // editable.
            const bool editable = parts.num() >= 4 && isEditable(parts[3].get_str(0).str());
            const std::string oid = name2oid(name);
            auto* a = new AttrRecord(name.c_str(), oid.c_str(), 0, MIB_ATTR_KIND, record,
                                     editable ? 1 : 0);
            if (record->defaultNamingAttribute == a->label) {
                a->hidden = true;
            }
            if (a->indexFlag) {
                a->textColor = indexColor;
            }
            records.push_back(a);
        }
        const std::size_t k = record->indexList.size();
        std::size_t indexed = 0;
        for (AttrRecord* a : records) {
            indexed += a->indexFlag ? 1 : 0;
        }
        // Fewer flagged records than index names means that some index comes from elsewhere. With
        // two names and one flagged record, 1 < 2, so each name is looked up: a match by compareTo
        // needs nothing more, a match by isExtIndex is recoloured, and a name with neither gets a
        // new ExtIndexAttribute carrying its position in the list. The search starts at 1 to leave
        // out the template.
        if (k > 0 && indexed < k && !records.empty()) {
            for (std::size_t p = 0; p < k; ++p) {
                const std::string& index = record->indexList[p];
                bool settled = false;
                for (std::size_t i = 1; i < records.size() && !settled; ++i) {
                    if (records[i]->compareTo(index) == 0) {
                        settled = true;
                    } else if (records[i]->isExtIndex(index) == 0) {
                        records[i]->textColor = extIndexColor;
                        settled = true;
                    }
                }
                if (!settled) {
                    auto* x = new ExtIndexAttribute(records[0], index, static_cast<int>(p));
                    x->textColor = extIndexColor;
                    records.push_back(x);
                }
            }
        }
    }
    for (std::size_t i = 1; i < records.size(); ++i) {
        record->appendChild(records[i]);
    }
    // The template was never appended to the class, so it is deleted here, and not sooner, because
    // the external indexes above are built from it.
    if (!records.empty()) {
        delete records[0];
    }
    // New rows follow the order now in force, since doAlphabetSorting ran before they existed.
    if (sortByName_) {
        record->primarySortChildren();
    } else {
        record->alternativeSortChildren();
    }
    icons_.apply(record);
    busy(false);
}

// The pointer leads into the class record, so it is good only until the documents are read again.
// Without a repository the list is returned as it stands.
const std::vector<std::string>* MibBrowser::getAttrIndexList(const std::string& document,
                                                             const std::string& className) {
    MibClassRecord* r = findClassRecord(document, className);
    if (r == nullptr) {
        return nullptr;
    }
    if (r->indexListFetched || !mdr_) {
        return &r->indexList;
    }
    DataUnit reply =
        mdr_->call(DataUnit("getBehaviour"), DataUnit("\"" + document + "\":" + className));
    Morf answer(mdr_->get_result_syntax(DataUnit("getBehaviour")), reply);
    // Set whatever the answer holds, so an empty answer is not asked for again and names are not
    // appended twice.
    r->indexListFetched = true;
    // Appended after the names read at construction, as they stand.
    r->setAttrIndexList(mibtext::indexWords(answer.get_str(0).str()));
    return &r->indexList;
}

bool MibBrowser::isEditable(const std::string& properties) {
    return mibtext::isEditable(properties);
}

// Expects deviceText_ to be set, quotes included, and supported_ to be empty, since names are only
// appended. All documents are made visible first because the filter in showSupportedMibs only ever
// hides.
void MibBrowser::loadMisHomeAgent(const std::string& misSystemName) {
    for (DocRecord* d : documents()) {
        d->hidden = false;
    }
    const std::string dn = "/systemId=name:" + misSystemName +
                           "/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}"
                           "/cmipsnmpProxyAgentId=" +
                           deviceText_;
    Image proxy(DataUnit(dn), DataUnit(), Platform::def_platform);
    if (proxy.boot() != 1) {
        std::string text = kp_appMessage(155, "Could not boot agent:\n%s");
        // The message text may come without its %s; the error is then added at the end instead of
        // being lost.
        const std::size_t at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, proxy.get_error_string());
        } else {
            text += proxy.get_error_string();
        }
        proxy.reset_error();
        supportedFlag_ = false;
        postError(text, true);
        return;
    }
    // The agent was reached but has no such object. That concerns just this device, so the dialog
    // is not fatal and the user can choose another one.
    if (!proxy.exists()) {
        supportedFlag_ = false;
        postError(kp_appMessage(156, "Device is not configured with an SNMP agent"), false);
        return;
    }
    supportedFlag_ = true;
    for (std::string& mib :
         mibtext::supportedMibs(proxy.get_raw(DataUnit("supportedMIBs")).get_str(0).str())) {
        supported_.push_back(std::move(mib));
    }
}

void MibBrowser::showAllDocuments() {
    for (DocRecord* d : documents()) {
        d->hidden = false;
    }
    showTop();
    status(kp_appMessage(102, "All MIB Documents available"));
}

// With a device the list is read afresh; with null the last list and its flag are used again
// without asking the agent, for instance to return from the view of all documents.
bool MibBrowser::showSupportedMibs(const char* device) {
    status("");
    const std::string system = misSystem();
    if (device != nullptr) {
        supported_.clear();
        supportedFlag_ = false;
        deviceText_ = mibtext::addQuotes(device);
        busy(true);
        loadMisHomeAgent(system);
        busy(false);
    }
    if (!supportedFlag_) {
        for (DocRecord* d : documents()) {
            d->hidden = true;
        }
        showTop();
        return false;
    }
    for (DocRecord* d : documents()) {
        // Compared with the record's name, which has no VEZU prefix, and for equality. If the list
        // holds just IF-MIB, that document keeps its state and all others are hidden.
        if (std::find(supported_.begin(), supported_.end(), d->name) == supported_.end()) {
            d->hidden = true;
        }
    }
    showTop();
    status((std::string(kp_appMessage(104, "Mibs Supported by ")) + deviceText_).c_str());
    return true;
}

void MibBrowser::doAlphabetSorting(bool byName) {
    // Remembered as well as applied, because attributes read later are sorted by it.
    sortByName_ = byName;
    if (root_ != nullptr) {
        if (byName) {
            root_->primarySortChildren();
        } else {
            root_->alternativeSortChildren();
        }
    }
    if (tree_) {
        tree_->repaint();
    }
}

void MibBrowser::selectDoc(DocRecord* document, char) {
    busy(true);
    // The flag makes this a one-time step, which derive() depends on, as it lengthens the paths in
    // place. A null document leaves the flag unset, so the work is still done at the next real
    // opening.
    if (!docOpened_ && document != nullptr) {
        docOpened_ = true;
        for (TreeRecord* r = document->firstChild; r != nullptr; r = r->nextSibling) {
            auto* c = dynamic_cast<MibClassRecord*>(r);
            // The hidden test comes first to spare a repository call for a class already out of
            // view.
            if (c != nullptr && !c->hidden && getNumberOfClassAttributes(c) == 0) {
                c->hidden = true;
            }
        }
        getCurrentBindings(document->name);
    }
    busy(false);
}

void MibBrowser::selectClass(GUITreeRecord* record, char, char) {
    auto* c = dynamic_cast<MibClassRecord*>(record);
    // Existing children mean that the attributes were read before. A class that got none is asked
    // about again next time.
    if (c != nullptr && c->firstChild == nullptr) {
        getMibAttributes(c);
    }
}

void MibBrowser::selectFolderCB(void* browser, GUITreeRecord* record, char) {
    auto* self = static_cast<MibBrowser*>(browser);
    // Closing a folder also arrives here, with open already false, and needs no reading.
    if (record == nullptr || !record->open) {
        return;
    }
    if (record->number2 == MIB_CLASS_KIND && record->firstChild == nullptr) {
        self->selectClass(record, 0, 1);
    } else if (record->number2 == MIB_DOC_KIND) {
        if (auto* d = dynamic_cast<DocRecord*>(record)) {
            self->selectDoc(d, 0);
        }
    }
    // Classes hidden on the first opening change the rows: count and draw them again.
    if (self->tree_) {
        self->tree_->sizes();
        self->tree_->repaint();
    }
    mibview_trace_line(std::string("opened ") + record->getName());
}

void MibBrowser::selectClassCB(void* browser, GUITreeRecord* record, char) {
    auto* self = static_cast<MibBrowser*>(browser);
    // The callback may run for long and handle X events meanwhile; while insensitive the browser
    // takes no clicks, so a second selection cannot start inside the first.
    if (self->widget_ != nullptr) {
        XtSetSensitive(self->widget_, False);
    }
    if (self->selectCB_ != nullptr) {
        self->selectCB_(self->selectData_, record);
    }
    if (self->widget_ != nullptr) {
        XtSetSensitive(self->widget_, True);
    }
}

void MibBrowser::selectDefaultClass(const std::string& fullName) {
    for (DocRecord* d : documents()) {
        for (TreeRecord* r = d->firstChild; r != nullptr; r = r->nextSibling) {
            auto* c = dynamic_cast<MibClassRecord*>(r);
            std::string name;
            if (c != nullptr) {
                c->getFullName(name);
            }
            if (c == nullptr || name != fullName) {
                continue;
            }
            // Done before the document opens, so that its rows and naming paths are settled when
            // the tree is drawn.
            selectDoc(d, 0);
            d->setOpen();
            mibview_trace_line(std::string("opened ") + d->getName());
            if (tree_) {
                tree_->setTopTree(root_);
                tree_->select(c, 1);
            } else {
                // Without a tree there is no row to select, so the callback is called directly and
                // the registered receiver still hears of the class.
                selectClassCB(this, c, 0);
            }
            return;
        }
    }
}

// An unknown type and a text that does not parse both give an empty value, so callers need a
// single test.
Asn1Value encode(const char* module, const char* type, const std::string& text) {
    Asn1Type t(module, type, 0);
    if (!t.valid()) {
        return {};
    }
    Asn1Value v = t.parse_value(DataUnit(module), DataUnit(text), 9);
    if (v.empty()) {
        return {};
    }
    return t.determine_real_val(v);
}

std::string decode(const char* module, const char* type, const Asn1Value& encoding) {
    Asn1Type t(module, type, 0);
    std::string text;
    if (!t.valid() || !t.format_value(encoding, text, 0)) {
        return {};
    }
    return text;
}

// Goes through the encoding and back: the registered name is parsed as an OBJECT IDENTIFIER,
// written out as numbers such as {1 3 6 1}, and turned into 1.3.6.1. A text that Oid cannot parse
// is returned as decoded.
std::string name2oid(const std::string& name) {
    const Asn1Value v = encode("CMIP-1", "OBJECT IDENTIFIER", name);
    if (v.empty()) {
        return {};
    }
    // The value notation is braced; the tree's OID texts are dotted, as the classes' are.
    const std::string text = decode("CMIP-1", "OBJECT IDENTIFIER", v);
    const auto id = Oid::parse(text);
    return id ? id->dotted() : text;
}

void exit_app_cb(void*) {
    std::exit(255);
}
