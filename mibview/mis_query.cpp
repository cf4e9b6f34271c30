// The row entries of a table viewer and the viewer's traffic with the MIS: reading every row,
// writing edited cells, finding a table's rows on a device and the rows that appeared since.
#include "mib_viewer.h"

#include "data_sheet.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include "vqa/album.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <unordered_set>

namespace {

// Reads and writes the rows of a table viewer and finds out which rows exist. discovery derives
// the objects of a column's class, adds an entry for each and records the derivation in the
// holder's entry. A later query reads the entries again and then repeats the recorded derivations
// through testAlbums, adding rows that have appeared since. setMib stores edited cells and reads
// them back. Both refuse to start while `running` is set, and their loops end early once `stop` is
// set. An entry that is gone is first marked with row -1 and erased only after the loop.
void postNumbered(int number, const char* text) {
    mibview_trace_line("dialog " + std::to_string(number));
    theErrDialogManager_g->post(kp_appMessage(number, text));
}

// An error text of the management API, as the MIS or the library gave it.
void postText(const std::string& text) {
    mibview_trace_line("dialog text " + text);
    theErrDialogManager_g->post(mibtext::wrapLines(text).c_str());
}

void postUnreachable() {
    postNumbered(150, "Could not retrieve values from an  agent!");
}

// The relative names of a full name: "/a=NULL/b=NULL" gives "/a=NULL" and "/b=NULL".
std::vector<std::string> relativeNames(const std::string& full) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : full) {
        if (c == '/') {
            // The leading slash, or a doubled one, yields an empty piece that must not become a
            // name.
            if (!piece.empty()) {
                out.push_back("/" + piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    // No slash follows the last piece, so it is added here.
    if (!piece.empty()) {
        out.push_back("/" + piece);
    }
    return out;
}

} // namespace

// Row entries.

MisQuery::MisQuery(MibViewer* viewer, const std::string& agent, const std::string& className,
                   const std::string& objectName, std::unique_ptr<Image> image, int row,
                   int firstColumn, int count, char agentRow, char newRow)
    : objectName(objectName), agent(agent), className(className), row(row), image(std::move(image)),
      viewer(viewer), agentRow(agentRow), newRow(newRow) {
    // Adding a cell reads it at once, so building an entry with an image may already boot that
    // image. testAlbum passes -1 and 0 to start without cells.
    if (firstColumn >= 0 && count > 0) {
        for (int i = 0; i < count; ++i) {
            addCell(firstColumn + i, 1);
        }
    }
    // The parameter hides the member and has been moved from, so the test and the calls must go
    // through `this->image`.
    if (this->image) {
        this->image->when(DataUnit("OBJECT_DESTROYED"), &MisQuery::objDestroyCB, this);
        this->image->reset_error();
    }
}

MisQuery::~MisQuery() = default;

void MisQuery::objDestroyCB(void*, void*) {}

// For "a|b|c" `full` becomes "/a=NULL/b=NULL/c=NULL" and `parent`, copied just before the last
// piece is added, "/a=NULL/b=NULL". A path with one label leaves `parent` empty, and empty labels
// are skipped.
void MisQuery::buildObjectName(const std::string& path, std::string& parent, std::string& full) {
    parent.clear();
    full.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t bar = path.find('|', start);
        if (bar == std::string::npos) {
            bar = path.size();
        }
        const std::string token = path.substr(start, bar - start);
        if (!token.empty()) {
            parent = full;
            full += "/" + token + "=NULL";
        }
        start = bar + 1;
    }
}

// Only the first column is tested for a cell already there; if it has one, the whole call does
// nothing.
void MisQuery::addCell(int column, int count) {
    if (count <= 0 || getCell(column) != nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        cells.push_back(std::make_unique<Cell>(column + i, -1));
        if (image) {
            query(cells.back().get());
        }
    }
}

Cell* MisQuery::getCell(int column) {
    for (const auto& c : cells) {
        if (c->column == column) {
            return c.get();
        }
    }
    return nullptr;
}

void MisQuery::deletePosition(int column) {
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [column](const auto& c) { return c->column == column; }),
                cells.end());
    // Cells to the right close the gap: with columns 0, 2 and 3, deleting 2 leaves 0 and 2.
    for (const auto& c : cells) {
        if (c->column > column) {
            --c->column;
        }
    }
}

void MisQuery::addAlbum(const std::string& derivation, const std::string& className) {
    albumDerivations.push_back(derivation);
    albumClasses.push_back(className);
}

void MisQuery::setAttrIndexList(const std::vector<std::string>& names) {
    indexAttributes.insert(indexAttributes.end(), names.begin(), names.end());
}

void MisQuery::markUnknown() {
    for (const auto& c : cells) {
        viewer->setValue(row, c->column, unknown_value_text, nullptr);
    }
}

void MisQuery::query() {
    if (!image) {
        return;
    }
    // A failed boot only flags the entry and leaves the cells' text alone; the viewer decides in
    // retireGoneEntry what becomes of the row.
    if (image->boot() != 1) {
        gone = 1;
        image->reset_error();
        return;
    }
    booted = 1;
    if (!image->exists()) {
        markUnknown();
        gone = 1;
        return;
    }
    // A good read ends an outage: the entry is no longer to be removed.
    gone = 0;
    for (const auto& c : cells) {
        queryColumn(c.get());
    }
}

void MisQuery::query(Cell* cell) {
    if (!image) {
        return;
    }
    // The image is booted for the first cell only, and further cells use what it then holds. After
    // a failure `booted` stays 0, so the next cell tries again.
    if (booted == 0) {
        if (image->boot() != 1 || !image->exists()) {
            image->reset_error();
            markUnknown();
            gone = 1;
            return;
        }
        booted = 1;
        gone = 0;
    }
    queryColumn(cell);
}

void MisQuery::queryColumn(Cell* cell) {
    // The value read replaces what was typed, so the cell no longer counts as edited.
    cell->modified = 0;
    viewer->setValue(row, cell->column, "", image.get());
}

void MisQuery::setObject() {
    if (!image) {
        return;
    }
    // Remembers which cells were staged, so that only their marks are cleared after the store.
    std::vector<Cell*> written;
    for (const auto& c : cells) {
        if (c->modified != 0 && viewer->isColumnEditable(c->column)) {
            written.push_back(c.get());
            viewer->convertValue(row, c->column, image.get());
        }
    }
    if (written.empty()) {
        return;
    }
    // One store sends all staged cells of the row together. On failure this returns before the
    // marks are cleared and before the read below, which would overwrite the typed text.
    if (!image->store()) {
        postText(image->get_error_string());
        image->reset_error();
        return;
    }
    mibview_trace_line("viewer stored " + std::to_string(written.size()) + " in row " +
                       std::to_string(row));
    for (Cell* c : written) {
        c->modified = 0;
    }
    // Reads the row back, so the cells show what the object holds now; this may also set `gone`,
    // which setMib checks next.
    query();
}

void MisQuery::testAlbums() {
    // By index: an album test may add albums to no entry but could in principle to this one.
    for (std::size_t i = 0; i < albumDerivations.size() && viewer->stop == 0; ++i) {
        // Copied because testAlbum takes references, and an album added meanwhile could move the
        // strings in these vectors.
        const std::string derivation = albumDerivations[i];
        const std::string className = albumClasses[i];
        viewer->testAlbum(this, derivation, className);
    }
}

// The first column showing the attribute decides. The result is 1 when it is editable; otherwise
// it is 0 and `message` says why.
char MisQuery::testAttribute(const std::string& attribute, std::string& message) {
    for (const auto& c : cells) {
        if (viewer->getAttribute(c->column) == attribute) {
            if (viewer->isColumnEditable(c->column)) {
                return 1;
            }
            message = kp_appMessage(229, "Table does not allow to create new entry!");
            return 0;
        }
    }
    message =
        std::string(kp_appMessage(230, "Table does not contain index attribute :\n")) + attribute;
    return 0;
}

bool MisQuery::hasEdits() const {
    return std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c->modified != 0; });
}

// Reading and writing the viewer's rows.

void MibViewer::insertEntry(std::unique_ptr<MisQuery> entry) {
    // Before the first entry below it: the list keeps the sheet's order, which the data
    // collector's hand-off and saved definitions follow.
    const int r = entry->row;
    const auto at =
        std::find_if(rows.begin(), rows.end(), [r](const auto& q) { return q->row > r; });
    // Entries on the same row stay in front of the new one.
    rows.insert(at, std::move(entry));
}

// Takes the entry's row off the sheet, unless other entries share that row. The entry itself stays
// in the list until dropGoneEntries runs.
void MibViewer::retireGoneEntry(std::size_t k) {
    MisQuery* q = rows[k].get();
    const int r = q->row;
    const bool shared = std::any_of(rows.begin(), rows.end(), [q, r](const auto& other) {
        return other.get() != q && other->row == r;
    });
    if (shared) {
        // Removing the row would leave the other entries' values on the wrong rows. The entry
        // keeps its object, so that a later read shows the values again.
        q->markUnknown();
        q->gone = 0;
        // Makes the next single-cell read boot the image again instead of relying on its old
        // values.
        q->booted = 0;
        return;
    }
    if (r >= 0 && r < sheet->getNumRows()) {
        sheet->removeRow(r);
    }
    shiftObjects(r, -1);
    // Marks the entry for dropGoneEntries. Erasing it here would shift the entries that the
    // callers' index loops have yet to visit.
    q->row = -1;
}

void MibViewer::dropGoneEntries() {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& q) { return q->row < 0; }),
               rows.end());
}

void MibViewer::query() {
    // A Get pressed while this viewer waits for the MIS comes back here from the nested loop.
    if (running) {
        return;
    }
    {
        // The guard lives for this block only; setRowInfo, checkActions and sheetChanged run after
        // it has gone.
        RunningGuard guard(running);
        busyOn();
        const std::size_t total = rows.size();
        for (std::size_t k = 0; k < rows.size() && stop == 0; ++k) {
            if (rows[k]->row < 0) {
                continue;
            }
            rows[k]->query();
            // Progress uses the size from before the loop: entry 3 of 8 shows 37 percent.
            displayDone(total == 0 ? 100 : static_cast<int>(k * 100 / total));
            if (rows[k]->gone != 0) {
                retireGoneEntry(k);
            }
        }
        // Must come before testAlbums, which skips names still in the list: a retired entry left
        // there would hide its object if it has come back.
        dropGoneEntries();
        displayDone(100);
        testAlbums();
        busyOff();
    }
    setRowInfo();
    checkActions();
    sheetChanged();
    mibview_trace_line("viewer got");
}

// Unlike query, this looks for no new rows; it only writes the edited ones.
void MibViewer::setMib() {
    if (running) {
        return;
    }
    {
        RunningGuard guard(running);
        busyOn();
        for (std::size_t k = 0; k < rows.size() && stop == 0; ++k) {
            if (rows[k]->row < 0) {
                continue;
            }
            rows[k]->setObject();
            // An entry whose store failed keeps its typed cells for the next Set, and its row.
            if (rows[k]->gone != 0 && !rows[k]->hasEdits()) {
                retireGoneEntry(k);
            }
        }
        dropGoneEntries();
        busyOff();
    }
    setRowInfo();
    checkActions();
    sheetChanged();
    mibview_trace_line("viewer set");
}

void MibViewer::testAlbums() {
    // testAlbum may insert into `rows` during the loop. An index survives the reallocation where
    // an iterator would not, and the entry at work stays in place because the list holds pointers.
    for (std::size_t k = 0; k < rows.size() && stop == 0; ++k) {
        rows[k]->testAlbums();
    }
}

std::string MibViewer::instanceName(const Image& image) const {
    std::string name = image.get_objname().str();
    // The prefix ends with a "/", the MIS's names begin with one.
    if (!name.empty() && name.front() == '/') {
        name.erase(0, 1);
    }
    // discovery and testAlbum both name album rows here, which lets testAlbum recognise the rows
    // it already has.
    return systemPrefix + name;
}

void MibViewer::testAlbum(MisQuery* holder, const std::string& derivation,
                          const std::string& className) {
    // The last row filled so far: with the holder on row 4, two new objects land on rows 5 and 6.
    int r = holder->row;
    Album album(DataUnit("sssss"), Platform::def_platform);
    album.reset_error();
    // A walk that the device broke off is a failure, not a shorter table.
    album.set_prop(DataUnit("REPORT_ANY_ERROR"), DataUnit("YES"));
    if (stop != 0) {
        return;
    }
    if (!album.set_derivation(DataUnit(derivation))) {
        postText(album.get_error_string());
        album.reset_error();
        return;
    }
    if (stop != 0) {
        return;
    }
    if (!album.derive()) {
        postText(album.get_error_string());
        album.reset_error();
        return;
    }
    if (stop != 0) {
        return;
    }
    // Taken once, before rows are added; each new row gets its cells for this many columns.
    const int n = sheet->getNumColumns();
    // Once per test, not once per image: a Get of a long table looks up every row.
    std::unordered_set<std::string> known;
    known.reserve(rows.size());
    for (const auto& q : rows) {
        known.insert(q->objectName);
    }
    for (AlbumImage* a = album.first_image(); a != nullptr; a = a->next_image()) {
        const std::string name = instanceName(*a);
        // The insertion fails for a name already known, which also drops an object that the album
        // lists twice.
        if (!known.insert(name).second) {
            continue;
        }
        // The album ends with this function, so the entry needs an image of its own.
        auto copy = std::make_unique<Image>(static_cast<const Image&>(*a));
        // Entries below make room before the sheet row and the new entry are added, or two entries
        // would claim row r + 1.
        shiftObjects(r, 1);
        addRows(holder->agent, className, r, 1);
        insertEntry(std::make_unique<MisQuery>(this, holder->agent, className, name,
                                               std::move(copy), r + 1, -1, 0, char(0), char(0)));
        ++r;
        for (int c = 0; c < n; ++c) {
            addCell(r, c, 1);
        }
        mibview_trace_line("viewer found " + name.substr(systemPrefix.size()));
        if (stop != 0) {
            return;
        }
    }
}

// Returns the number of entries added, 0 when nothing was found, a step failed with its dialog or
// `stop` was set early, and -1 when the row has no entry, the single object does not exist or the
// album cannot be derived. New entries are also listed in `created`.
int MibViewer::discovery(const std::string& fullName, const std::string&, int row, int column,
                         int count, std::vector<MisQuery*>& created) {
    std::string className;
    getMibClassName(className, column);
    MisQuery* holder = isRowExist(row);
    if (holder == nullptr) {
        return -1;
    }
    const std::string agent = holder->agent;
    const std::vector<std::string> names = relativeNames(fullName);

    // A single relative name means one object rather than a table, so it is read directly, without
    // an album.
    if (names.size() <= 1) {
        const std::string name = proxyPrefix + "\"" + agent + "\"" + fullName;
        auto image = std::make_unique<Image>(DataUnit(name), DataUnit(), Platform::def_platform);
        if (image->boot() != 1) {
            postUnreachable();
            postText(image->get_error_string());
            image->reset_error();
            return 0;
        }
        int result = 1;
        if (!image->exists()) {
            // The entry is still added, but without an image: its cells exist and no read touches
            // them.
            image.reset();
            postUnreachable();
            result = -1;
        }
        rows.push_back(std::make_unique<MisQuery>(this, agent, className, name, std::move(image),
                                                  row, column, count, char(1), char(0)));
        created.push_back(rows.back().get());
        return result;
    }

    std::string parent;
    // Joins all names but the last: "/a=NULL/b=NULL" gives "/a=NULL", and the derivation then asks
    // for whatever lies directly below it.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        parent += names[i];
    }
    const std::string derivation = proxyPrefix + "\"" + agent + "\"" + parent + "/*";
    // The counter gives each album made here a different name.
    Album album(DataUnit("test" + std::to_string(instanceId_i++)), Platform::def_platform);
    album.reset_error();
    album.set_prop(DataUnit("REPORT_ANY_ERROR"), DataUnit("YES"));
    if (stop != 0) {
        return 0;
    }
    if (!album.set_derivation(DataUnit(derivation))) {
        postText(album.get_error_string());
        album.reset_error();
        return 0;
    }
    if (stop != 0) {
        return 0;
    }
    if (!album.derive()) {
        album.reset_error();
        postUnreachable();
        return -1;
    }
    const int n = album.num_images();
    // Recorded even when the album is empty, so that a later Get can find rows that appear
    // afterwards.
    holder->addAlbum(derivation, className);
    mibview_trace_line("viewer derived " + className + " " + std::to_string(n));
    if (n == 0) {
        return 0;
    }
    // Room for all rows is made in one step: with row 2 and n 3 the new entries take rows 3, 4 and
    // 5.
    shiftObjects(row, n);
    addRows(agent, row, n, column);
    int k = 0;
    // Bounded by n as well, because only n rows were made.
    for (AlbumImage* a = album.first_image(); a != nullptr && k < n; a = a->next_image(), ++k) {
        auto copy = std::make_unique<Image>(static_cast<const Image&>(*a));
        const std::string name = instanceName(*a);
        displayDone(k * 100 / n);
        rows.push_back(std::make_unique<MisQuery>(this, agent, className, name, std::move(copy),
                                                  row + 1 + k, column, count, char(0), char(0)));
        created.push_back(rows.back().get());
        // Redraws on the first row and on every twentieth after it, so a long table shows progress
        // without a redraw for each row.
        if (k % 20 == 0) {
            XmUpdateDisplay(widget_);
        }
        if (stop != 0) {
            // The entry for k has already been added, hence one more than the index.
            return k + 1;
        }
    }
    displayDone(100);
    return n;
}
