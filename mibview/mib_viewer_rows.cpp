// Table entries in a viewer: a prototype row added below a selected row, created on the device
// through the MIS from what the user typed into it, and a row's entry deleted again.
#include "mib_viewer.h"

// The management API first: Xlib defines Status as a macro.
#include "vqa/dn_text.h"
#include "vqa/syntax.h"

#include "data_sheet.h"
#include "gui_mis_viewer_app.h"
#include "mib_browser.h"
#include "mib_records.h"
#include "mib_text.h"
#include "mibview_trace.h"
#include "mis_column.h"
#include "viewer_commands.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"

namespace {

void postNumbered(int number, const char* text, const std::string& more = {}) {
    mibview_trace_line("dialog " + std::to_string(number));
    theErrDialogManager_g->post((kp_appMessage(number, text) + more).c_str());
}

void postText(const std::string& text) {
    mibview_trace_line("dialog text " + text);
    theErrDialogManager_g->post(mibtext::wrapLines(text).c_str());
}

// "\"document\"" or "document" without its quotes.
std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// Creating and deleting entries write to the device: only for a user with the right to set (a
// prototype row writes nothing and may be added by anyone).
bool maySet(const MibViewer* viewer) {
    const GUIMisViewerApp* app = viewer->getApp();
    return app != nullptr && app->canSet;
}

// The instance whose last relative name is the naming attribute of `base` (a name text made of
// names the MIS and the repository gave) with `value` as its value: the user's index values
// go into the name as a value, never as text. Empty when `base` does not read.
Asn1Value instanceWithValue(const std::string& base, const Asn1Value& value) {
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(fdn2oi(base), rdns) || rdns.empty()) {
        return {};
    }
    Asn1Value ava, attribute;
    if (!rdns.back().first_component(ava) || !ava.first_component(attribute)) {
        return {};
    }
    Asn1Value newAva, rdn;
    newAva.start_construct(TAG_SEQ);
    newAva.add_component(attribute);
    newAva.add_component(value);
    rdn.start_construct(TAG_SET);
    rdn.add_component(newAva);
    rdns.back() = rdn;
    return dn_from_rdns(rdns);
}

} // namespace

int MisQuery::getAttrIndex(const std::string& name) {
    for (const auto& c : cells) {
        if (viewer->getAttribute(c->column) == name) {
            return c->column;
        }
    }
    return -1;
}

void MibViewer::createRow() {
    const int selected = sheet->lastRow();
    if (selected < 0) {
        postNumbered(240, "Select prototype row first!");
        return;
    }
    MisQuery* entry = isRowExist(selected);
    if (entry == nullptr) {
        postNumbered(240, "Select prototype row first!");
        return;
    }
    MibBrowser* browser = theMibBrowser_g;
    std::string document;
    std::string className;
    if (entry->agentRow != 0) {
        const int tables = sheet->getNumberTables();
        if (tables == 0) {
            postNumbered(242, "Table View does  not contain a table entry prototype!");
            return;
        }
        if (tables > 1) {
            postNumbered(243, "Table View contains more than 1 table entry prototype!");
            return;
        }
        className = sheet->getTableName();
        if (browser != nullptr) {
            browser->findDocName(document, className);
        }
    } else {
        if (!entry->image) {
            postNumbered(244, "Image was not loaded for selected entry!");
            return;
        }
        const std::string objectClass = entry->image->get_class().str();
        const std::size_t colon = objectClass.find(':');
        document = unquoted(objectClass.substr(0, colon));
        className = colon == std::string::npos ? std::string() : objectClass.substr(colon + 1);
    }
    const std::vector<std::string>* indexes =
        browser != nullptr ? browser->getAttrIndexList(document, className) : nullptr;
    MibClassRecord* record =
        browser != nullptr ? browser->findClassRecord(document, className) : nullptr;
    if (indexes == nullptr || indexes->empty() || record == nullptr) {
        postNumbered(245, "Index list does not exist or empty!");
        return;
    }
    for (const std::string& index : *indexes) {
        if (!sheet->containsAttribute(index)) {
            postNumbered(230, "Table does not contain index attribute :\n", index);
            return;
        }
    }
    sheet->addTemporaryRow(className + ":New", selected);
    shiftObjects(selected, 1);
    auto prototype = std::make_unique<MisQuery>(this, entry->agent, className, record->namingPath,
                                                nullptr, selected + 1, -1, 0, 0, 1);
    for (int c = 0; c < sheet->getNumColumns(); ++c) {
        if (sheet->getAttrClassName(c) == className) {
            prototype->addCell(c, 1);
        }
    }
    prototype->setAttrIndexList(*indexes);
    rows.push_back(std::move(prototype));
    mibview_trace_line("viewer prototype " + className + " row " + std::to_string(selected + 1));
    createCmd->activate();
    sheetChanged();
}

void MibViewer::createObjects() {
    if (!maySet(this)) {
        return;
    }
    setBusyCursor(baseWidget());
    // By index: a create reads its row back, which may change nothing of the list's order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->newRow != 0) {
            rows[i]->createObject();
        }
    }
    resetBusyCursor(baseWidget());
    checkActions();
    sheetChanged();
}

char MisQuery::createObject() {
    std::string message;
    for (const std::string& index : indexAttributes) {
        if (testAttribute(index, message) == 0) {
            postText(message);
            return 0;
        }
    }
    // The relative path of the naming path a|b|c: /a=NULL/b=NULL/c; c names the new entry.
    std::vector<std::string> tokens;
    std::string token;
    for (char ch : objectName + '|') {
        if (ch == '|') {
            if (!token.empty()) {
                tokens.push_back(token);
            }
            token.clear();
        } else {
            token += ch;
        }
    }
    if (tokens.empty()) {
        postNumbered(502, "Internal Error!");
        return 0;
    }
    std::string parentPath;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        parentPath += "/" + tokens[i] + "=NULL";
    }
    const std::string& namingAttribute = tokens.back();
    const Syntax syntax(DataUnit(namingAttribute), Platform::def_platform);
    const std::vector<std::string> members = syntax.get_member_names();
    MorfArray values(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const int column = getAttrIndex(members[i]);
        const std::string text = column < 0 ? std::string() : viewer->getValue(row, column);
        if (text.empty()) {
            postNumbered(235, "Empty value is not allowed for index attribute!");
            return 0;
        }
        // A name must stand in the MIS's names as the device's agents give them.
        Morf value(syntax.member(DataUnit(members[i])));
        if (!mibtext::quotable(text) || !value.get_syntax().valid() ||
            !value.set_str(DataUnit(text), 0) || value.has_error()) {
            postNumbered(512, "Wrong Syntax for :", members[i]);
            return 0;
        }
        values[i] = value;
    }
    const Morf naming(syntax, values);
    if (!naming.has_value() || !mibtext::quotable(agent)) {
        postNumbered(512, "Wrong Syntax for :", namingAttribute);
        return 0;
    }
    const std::string base = viewer->getProxyPrefix() + "\"" + agent + "\"" + parentPath + "/" +
                             namingAttribute + "=NULL";
    const Asn1Value instance = instanceWithValue(base, naming.get_value());
    // The class as the names know it; the image is made of the instance value itself, since
    // the text of a structured naming value does not read back as the same value.
    const Image named(DataUnit(base), DataUnit(className), Platform::def_platform);
    if (instance.empty() || named.has_error()) {
        postText(named.has_error() ? named.get_error_string()
                                   : kp_appMessage(502, "Internal Error!"));
        return 0;
    }
    const std::string name = oi2fdn(instance);
    auto created = std::make_unique<Image>(instance, named.object_class(), Platform::def_platform);
    // Asked once before the create, so that an existing entry is never overwritten.
    if (created->boot() == 1 && created->exists()) {
        postNumbered(236, "Specified object  already exists!");
        return 0;
    }
    created->reset_error();
    if (!created->set_raw(DataUnit(namingAttribute), naming, REPLACE)) {
        postNumbered(502, "Internal Error!");
        return 0;
    }
    for (const auto& c : cells) {
        MisColumn* column = viewer->getColumn(c->column);
        if (column == nullptr || column->getElementIndex() >= 0) {
            continue;
        }
        c->modified = 0;
        // An empty cell leaves the attribute to the device's default (a row status of
        // createAndGo, a storage type of its own), which an empty value would break.
        if (viewer->getValue(row, c->column).empty()) {
            continue;
        }
        if (!viewer->convertValue(row, c->column, created.get())) {
            postNumbered(512, "Wrong Syntax for :", column->getName());
            return 0;
        }
    }
    if (!created->create(nullptr)) {
        postText(created->get_error_string());
        created->reset_error();
        return 0;
    }
    viewer->restoreAccessToRow(row);
    objectName = name;
    image = std::make_unique<Image>(instance, named.object_class(), Platform::def_platform);
    booted = 0;
    viewer->changeRowTitle(row, agent + "/" + className);
    newRow = 0;
    mibview_trace_line("viewer created row " + std::to_string(row) + " " + className);
    query();
    return 1;
}

void MibViewer::deleteObject() {
    if (!maySet(this)) {
        return;
    }
    const int selected = sheet->lastRow();
    if (selected < 0) {
        postNumbered(240, "Select prototype row first!");
        return;
    }
    std::size_t k = 0;
    while (k < rows.size() && rows[k]->row != selected) {
        ++k;
    }
    if (k == rows.size()) {
        return;
    }
    MisQuery* entry = rows[k].get();
    if (entry->newRow == 0 && entry->image) {
        if (!entry->image->destroy()) {
            if (entry->image->get_error_type() != 0) {
                postText(entry->image->get_error_string());
            } else {
                postNumbered(241, "Failure to destroy table entry!");
            }
            entry->image->reset_error();
            return;
        }
        mibview_trace_line("viewer deleted row " + std::to_string(selected));
    } else {
        mibview_trace_line("viewer removed row " + std::to_string(selected));
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(k));
    shiftObjects(selected, -1);
    sheet->removeRow(selected);
    checkActions();
    sheetChanged();
}
