// The attribute pane: the reading of a class's objects through the proxy agent, the boot
// chain, and the write-back of edited cells.
#include "agent_view.h"

#include "gui_mis_viewer_app.h"
#include "mib_records.h"
#include "mib_sheet.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"

#include <Xm/Form.h>

#include <set>

namespace {

const DataUnit YES("YES");

// Appends five fields, each ended by a backspace: name, index name, index position, text colour
// and editable flag. An attribute that is no index sends NONE and -1 for the two index fields, so
// the count stays at five; fillClass cuts the item by that count.
void appendAttribute(std::string& item, AttrRecord* a) {
    auto field = [&item](const std::string& f) { item += f + '\b'; };
    if (auto* ext = dynamic_cast<ExtIndexAttribute*>(a)) {
        // An index component of the entry's name has no attribute name of its own.
        field(a->fullName.empty() && a->owner != nullptr
                  ? a->owner->quotedDocumentName + ":" + ext->indexName
                  : a->fullName);
        field(ext->indexName);
        field(std::to_string(ext->position));
    } else {
        field(a->fullName);
        field("NONE");
        field("-1");
    }
    field(std::to_string(a->textColor));
    field(a->editable ? "True" : "False");
}

} // namespace

AgentView::AgentView(Widget parent, const char* name, GUIMisViewerApp* app)
    : Component(name), app_(app) {
    Pixel background = 0;
    XtVaGetValues(parent, XmNbackground, &background, nullptr);
    static const char* defaults[] = {"agentViewer.height:     180", nullptr};
    setDefaultResources(parent, defaults);
    widget_ =
        XtVaCreateWidget("agentViewer", xmFormWidgetClass, parent, XmNbackground, background,
                         XmNresizePolicy, XmRESIZE_NONE, XmNwidth, 520, XmNheight, 180, nullptr);
    sheet_ = std::make_unique<MibSheet>(widget_, "mibsheet", nullptr, 0);
    XtVaSetValues(sheet_->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 4,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 10, XmNbottomAttachment, XmATTACH_FORM,
                  XmNbottomOffset, 1, nullptr);
    // The handler gets this pane as its argument and runs on each structure event of the form,
    // resizes included.
    XtAddEventHandler(widget_, StructureNotifyMask, False, &AgentView::mapCB, this);
}

AgentView::~AgentView() {
    // A request in flight carries this pane as its callback argument, so it is cancelled before
    // the sheet it would write to is destroyed.
    running_.cancel();
    sheet_.reset();
}

void AgentView::mapCB(Widget, XtPointer pane, XEvent*, Boolean*) {
    auto* self = static_cast<AgentView*>(pane);
    // The offsets change once, by a pixel at the right and bottom, which makes the form lay the
    // sheet out again. The column widths are adjusted on every event.
    if (self->firstLayout_) {
        self->firstLayout_ = false;
        if (self->sheet_) {
            XtVaSetValues(self->sheet_->baseWidget(), XmNleftOffset, 10, XmNrightOffset, 9,
                          XmNbottomOffset, 2, nullptr);
        }
    }
    if (self->sheet_) {
        self->sheet_->adjustColumnWidth();
    }
}

void AgentView::post(int number, const char* text) {
    postText(kp_appMessage(number, text));
}

// The trace gets the text unwrapped and on one line with its prefix, while the dialog gets it
// broken into lines.
void AgentView::postText(const char* text) {
    mibview_trace_line(std::string("pane error ") + text);
    theErrDialogManager_g->post(mibtext::wrapLines(text).c_str());
}

// Builds the text that fillClass takes apart: naming path, class name, then five fields for each
// attribute that is not hidden, in the order of the tree.
std::string AgentView::classItem(MibClassRecord* record) {
    std::string item = record->namingPath + '\b' + record->name + '\b';
    for (TreeRecord* c = record->firstChild; c != nullptr; c = c->nextSibling) {
        auto* a = dynamic_cast<AttrRecord*>(c);
        if (a != nullptr && !a->hidden) {
            appendAttribute(item, a);
        }
    }
    return item;
}

// With an owner this has the same shape as one row made by fillClass, so it can go to the sheet
// directly.
std::string AgentView::attributeItem(AttrRecord* record) {
    std::string item;
    if (record->owner != nullptr) {
        item = record->owner->namingPath + '\b' + record->owner->name + '\b';
    }
    appendAttribute(item, record);
    return item;
}

void AgentView::setNewAgent() {
    // Stopped first, since the callbacks of a running chain index into the objects and columns
    // cleared below.
    stopSnmp();
    sheet_->initRows();
    sheet_->clearColumns();
    className_.clear();
    objects_.clear();
}

void AgentView::showClass(MibClassRecord* record) {
    stopSnmp();
    // The rows are built from the child records, so a class not yet expanded is opened to get
    // them. The open flag is then taken back, because the user did not expand the node.
    if (record->firstChild == nullptr) {
        record->setOpen();
        record->open = false;
    }
    multiInstance_ = record->multiInstance;
    setNewClass(classItem(record));
}

void AgentView::showClass(MibClassRecord* record, const std::vector<std::string>& objectNames) {
    stopSnmp();
    // The named objects are booted synchronously below, so the window does not respond until they
    // are read.
    setBusyCursor(widget_);
    if (record->firstChild == nullptr) {
        record->setOpen();
        record->open = false;
    }
    multiInstance_ = record->multiInstance;
    setNewClass(classItem(record), objectNames);
    resetBusyCursor(widget_);
}

void AgentView::setNewClass(const std::string& item) {
    // Has to come first: it sets the naming path from which the object names are built.
    fillClass(item);
    constructImageList();
}

void AgentView::setNewClass(const std::string& item, const std::vector<std::string>& objectNames) {
    fillClass(item);
    if (constructImageList(objectNames)) {
        getValues();
    }
    // Called though no snmpStart came before it on this path, so the application gets a done
    // without a start here.
    snmpDone();
}

// Boots one object per name and stops at the first that fails or does not exist. Columns are added
// only after all have succeeded, so a failure leaves the sheet with rows but no values.
bool AgentView::constructImageList(const std::vector<std::string>& objectNames) {
    for (const std::string& name : objectNames) {
        auto image = std::make_unique<Image>(DataUnit(name), DataUnit(), Platform::def_platform);
        if (image->boot() != 1) {
            post(150, "Could not retrieve values from an  agent!");
            image->reset_error();
            return false;
        }
        if (!image->exists()) {
            return false;
        }
        objects_.push_back(std::move(image));
    }
    sheet_->addColumns(static_cast<int>(objectNames.size()));
    return true;
}

void AgentView::fillClass(const std::string& item) {
    const std::vector<std::string> f = mibtext::pieces(item, "\b");
    namingPath_ = f.size() > 0 ? f[0] : std::string();
    className_ = f.size() > 1 ? f[1] : std::string();
    sheet_->removeAllRows();
    sheet_->clearColumns();
    // Takes whole groups of five and ignores an incomplete rest. With 7 pieces, i = 2 passes as 2
    // + 4 < 7 and gives one row; i = 7 ends the loop.
    for (std::size_t i = 2; i + 4 < f.size(); i += 5) {
        // Each row repeats the path and the class, so it has the layout of attributeItem and can
        // be read on its own.
        std::string row = namingPath_ + '\b' + className_ + '\b';
        for (std::size_t k = 0; k < 5; ++k) {
            row += f[i + k] + '\b';
        }
        sheet_->addRow(row);
    }
    // Edits are remembered by row and column number, which mean nothing once the rows have been
    // replaced.
    sheet_->modifiedCells.clear();
    sheet_->modified = false;
    objects_.clear();
}

void AgentView::showAttribute(AttrRecord* record) {
    stopSnmp();
    multiInstance_ = record->owner != nullptr && record->owner->multiInstance;
    setNewAttr(attributeItem(record));
}

void AgentView::setNewAttr(const std::string& item) {
    sheet_->removeAllRows();
    sheet_->addRow(item);
    sheet_->clearColumns();
    sheet_->modifiedCells.clear();
    sheet_->modified = false;
    // The class and path are read back from the sheet's row, so the row must have been added
    // before this point.
    className_ = sheet_->getAttrClassName();
    namingPath_ = sheet_->getOidString();
    objects_.clear();
    constructImageList();
}

std::string AgentView::agentPart() const {
    const std::string proxy =
        mibtext::proxyAgentName(device_, community_, app_->defaultCommunity());
    return mibtext::proxyAgentObjectName(app_->getMisSystem(), proxy);
}

// Turns the path's identifiers into name components with null values: "a|b" becomes
// "/a=NULL/b=NULL".
void AgentView::buildOidName(std::string& out) const {
    out.clear();
    for (const std::string& token : mibtext::pieces(namingPath_, "|")) {
        out += "/" + token + "=NULL";
    }
}

std::string AgentView::parentDerivation() const {
    std::string path;
    buildOidName(path);
    const std::size_t last = path.rfind('/');
    return agentPart() + (last == std::string::npos ? std::string() : path.substr(0, last)) + "/*";
}

// Starts one of two asynchronous readings. A short path names a single object, which is booted
// directly; a longer one is derived into an album whose members are then booted one after another.
void AgentView::constructImageList() {
    std::string path;
    buildOidName(path);
    if (mibtext::pieces(path, "/").size() < 2) {
        single_ = std::make_unique<Image>(DataUnit(agentPart() + path), DataUnit(),
                                          Platform::def_platform);
        single_->set_prop(DataUnit("REPORT_GET_LIST_ERROR"), YES);
        Waiter w = single_->start_boot(Callback(&AgentView::bootImageDone, this));
        // Tells only whether the request could be started. The result of the boot itself is
        // examined in loadingImagesDone.
        if (single_->get_error_type() != 0) {
            post(151, "Boot Failed!");
            snmpDone();
            return;
        }
        snmpStart(w);
        return;
    }
    album_ = std::make_unique<Album>(DataUnit("agentView" + std::to_string(albumCounter_++)),
                                     Platform::def_platform);
    album_->reset_error();
    if (!album_->set_derivation(DataUnit(parentDerivation()))) {
        post(151, "Set Derivation Failed!");
        album_->reset_error();
        snmpDone();
        return;
    }
    album_->set_prop(DataUnit("REPORT_ANY_ERROR"), YES);
    // The members are not known until this returns through deriveAlbumDone, so no columns are made
    // here.
    Waiter w = album_->start_derive(Callback(&AgentView::deriveAlbumDone, this));
    if (album_->get_error_type() != 0) {
        post(151, "Failed to retrieve data from an agent !");
        snmpDone();
        return;
    }
    snmpStart(w);
}

void AgentView::bootImageDone(void* pane, void*) {
    auto* self = static_cast<AgentView*>(pane);
    // Taken out of single_ so that the object ends with this function; loadingImagesDone keeps a
    // copy of its own.
    std::unique_ptr<Image> image = std::move(self->single_);
    self->loadingImagesDone(image.get());
}

void AgentView::loadingImagesDone(Image* image) {
    // Also clears outcome_, so further down the flag is true only if this call sets it. Here true
    // means that the object is missing and there are no values to show, the reverse of its use in
    // the album's path.
    snmpDone();
    if (image == nullptr) {
        return;
    }
    if (image->get_error_type() != 0) {
        postText(image->get_error_string());
        snmpDone();
        return;
    }
    objects_.push_back(std::make_unique<Image>(*image));
    if (!objects_.back()->exists()) {
        post(150, "Could not retrieve values from an  agent!");
        outcome_ = true;
    }
    if (!outcome_) {
        getValues();
    }
    outcome_ = false;
}

void AgentView::getValues() {
    // The position of an object in objects_ is its column number, a rule that the storing of edits
    // relies on too.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        for (int r = 0; r < sheet_->getNumRows(); ++r) {
            sheet_->setValue(r, static_cast<int>(i), objects_[i].get());
        }
    }
    app_->displayDone(100);
    mibview_trace_line("pane values " + className_ + " " + std::to_string(objects_.size()));
}

void AgentView::deriveAlbumDone(void* pane, void*) {
    auto* self = static_cast<AgentView*>(pane);
    self->derivingAlbumDone();
    // outcome_ is set once the derivation has given objects, and snmpDone clears it again. An
    // empty album therefore gets its only message here, while a failed derivation has already
    // posted 152.
    if (!self->outcome_) {
        self->post(150, "Could not retrieve values from an agent!");
    }
}

void AgentView::derivingAlbumDone() {
    if (!album_->get_userdata(DataUnit("QX_ALBUM_PREVIOUS_ERROR")).str().empty()) {
        post(152, "Derive Failed!");
        snmpDone();
        return;
    }
    // Kept apart from the size of objects_, which shrinks when an object has gone, as the total
    // for the progress display.
    albumSize_ = album_->num_images();
    if (albumSize_ == 0) {
        snmpDone();
        return;
    }
    outcome_ = true;
    sheet_->setColumns(albumSize_);
    bootIndex_ = 0;
    for (AlbumImage* a = album_->first_image(); a != nullptr; a = a->next_image()) {
        // Each member gets an Image of its own, which the pane can boot, keep and replace
        // independently of the album.
        objects_.push_back(std::make_unique<Image>(*a));
    }
    mibview_trace_line("pane derived " + className_ + " " + std::to_string(albumSize_));
    bootNextImage();
}

// One step of a chain: boot the object at bootIndex_, let bootNextImageDone fill its column, and
// come back here until the index reaches the end. One request is in flight at a time, so running_
// always holds the one to cancel.
void AgentView::bootNextImage() {
    if (bootIndex_ >= static_cast<int>(objects_.size())) {
        app_->displayDone(100);
        mibview_trace_line("pane values " + className_ + " " + std::to_string(objects_.size()));
        snmpDone();
        return;
    }
    Image* image = objects_[static_cast<std::size_t>(bootIndex_)].get();
    image->set_prop(DataUnit("REPORT_GET_LIST_ERROR"), YES);
    // Assigned without snmpStart, because the start announced for the derivation stays in force
    // until snmpDone ends the whole chain.
    running_ = image->start_boot(Callback(&AgentView::bootNextImageDone, this));
    if (image->get_error_type() != 0) {
        post(151, "Boot Failed!");
        snmpDone();
    }
}

void AgentView::bootNextImageDone(void* pane, void*) {
    static_cast<AgentView*>(pane)->bootNextImageDone();
}

void AgentView::bootNextImageDone() {
    const auto at = static_cast<std::size_t>(bootIndex_);
    if (at >= objects_.size()) {
        snmpDone();
        return;
    }
    Image* image = objects_[at].get();
    // An error ends the chain, but the columns filled so far stay on display.
    if (image->get_error_type() != 0) {
        postText(image->get_error_string());
        snmpDone();
        return;
    }
    // The index moves only when a column was filled. With three objects and the second gone, the
    // third slides to index 1 and fills column 1, and the chain ends at index 2 with two objects
    // left.
    if (image->exists()) {
        for (int r = 0; r < sheet_->getNumRows(); ++r) {
            sheet_->setValue(r, bootIndex_, image);
        }
        ++bootIndex_;
    } else {
        // The next object takes the column of one that went away.
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    mibview_trace_line("pane column " + std::to_string(bootIndex_));
    bootNextImage();
    // Guards the division; otherwise one column of three done shows 1 * 100 / 3 = 33 percent.
    if (albumSize_ > 0) {
        app_->displayDone(bootIndex_ * 100 / albumSize_);
    }
}

// Fills targets so that targets[column] is the object behind that column. The pointers are
// borrowed from objects_ and hold only until that list changes.
bool AgentView::createObject(std::vector<Image*>& targets) {
    // Each column's object booted afresh, so that a cell is stored into its own instance.
    std::string path;
    buildOidName(path);
    if (!multiInstance_ || objects_.empty()) {
        auto image = std::make_unique<Image>(DataUnit(agentPart() + path), DataUnit(),
                                             Platform::def_platform);
        if (image->boot() != 1 || !image->exists()) {
            post(150, "Could not retrieve values from an  agent!");
            image->reset_error();
            return false;
        }
        // Replaced only after the new object has booted, so a failure leaves the pane's objects as
        // they were.
        objects_.clear();
        objects_.push_back(std::move(image));
        targets.assign(1, objects_.front().get());
        return true;
    }
    targets.clear();
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        auto image = std::make_unique<Image>(objects_[i]->instance(), objects_[i]->object_class(),
                                             Platform::def_platform);
        if (image->boot() != 1) {
            post(153, "Could not retrieve values from an agent!");
            image->reset_error();
            // A null keeps the later entries at their column numbers. Skipping the entry would
            // store the edits of the next column into the wrong object.
            targets.push_back(nullptr);
            continue;
        }
        if (!image->exists()) {
            targets.push_back(nullptr);
            continue;
        }
        // The target points to the Image itself, not to its slot in the vector.
        objects_[i] = std::move(image);
        targets.push_back(objects_[i].get());
    }
    return true;
}

bool AgentView::setAgent(int row, int column, Image* target) {
    // The null test comes first, so a column without an object fails here and the sheet is never
    // asked to convert for it.
    if (target == nullptr || !sheet_->convertValue(row, column, target)) {
        post(157, "Set Failed!");
        return false;
    }
    if (!target->store()) {
        // The error text is traced before reset_error clears the error.
        mibview_trace_line(std::string("pane store failed ") + target->get_error_string());
        target->reset_error();
        post(157, "Set Failed!");
        return false;
    }
    mibview_trace_line("pane stored " + sheet_->getAttrName(row) + " #" +
                       std::to_string(column + 1));
    return true;
}

void AgentView::setMibInfo() {
    // Brings in a cell still being edited; without it the last change could be missing from
    // modifiedCells.
    sheet_->commitEdit();
    std::vector<Image*> targets;
    // On failure the edits remain marked, so they can be sent again.
    if (!createObject(targets)) {
        return;
    }
    // Each edited cell once, in the order of its first change.
    std::set<std::pair<int, int>> done;
    for (const auto& cell : sheet_->modifiedCells) {
        // A cell changed several times is stored once, with the text it has now: changes to (2,0),
        // (3,0) and (2,0) give two stores.
        if (!done.insert(cell).second) {
            continue;
        }
        const auto column = static_cast<std::size_t>(cell.second);
        // A column past the end of targets gets a null, which setAgent reports as a failed set.
        // The other cells are still tried.
        setAgent(cell.first, cell.second, column < targets.size() ? targets[column] : nullptr);
    }
    // The marks go even for cells whose store failed.
    sheet_->modifiedCells.clear();
    sheet_->modified = false;
}

void AgentView::stopSnmp() {
    // Read before the cancel, since afterwards nothing would tell whether there was a request.
    // Only then is the application told that it ended.
    const bool wasRunning = running_.pending();
    running_.cancel();
    running_ = Waiter();
    // Dropped after the cancel, because a pending boot works on this object.
    single_.reset();
    if (wasRunning) {
        mibview_trace_line("pane stopped");
        snmpDone();
    }
}

void AgentView::snmpStart(Waiter w) {
    running_ = std::move(w);
    app_->snmpStart();
}

// Ends any reading, whether done, failed or stopped, and may run more than once for one request.
// It resets outcome_, so a caller that needs the flag has to set it afterwards.
void AgentView::snmpDone() {
    running_ = Waiter();
    app_->snmpDone();
    outcome_ = false;
}

void StopViewerSnmpCmd::doit() {
    // The request is stopped through the application, so this command needs no pointer to a pane.
    app_->stopSnmpRequest();
}
