// The data sheet on the table kit. The widget always shows at least five columns and five rows
// (empty placeholders beyond the sheet's own); its highlighting follows the sheet's selection
// lists, which are the truth.
#include "data_sheet.h"

#include "mib_text.h"

#include "guikit/application.h"

#include <Xbae/Matrix.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

// The smallest grid the table is given. A sheet with 2 columns and 7 rows therefore shows 5
// columns and 7 rows, and code that walks the sheet's own data must stop at getNumColumns() and
// getNumRows(), not at the table's size.
constexpr int min_shown = 5;
// How long a single click on the row or column selected last is held before it deselects, which
// leaves time for a double click to cancel it.
constexpr unsigned long deselect_ms = 200;
// What a user may type into one cell.
constexpr int max_cell_text = 4096;
// The widest a column or the row labels grow by themselves; the user may drag them wider.
constexpr int max_fitted_width = 480;
// The padding counts toward this limit: titles 310 pixels wide ask for 324 with it and get 320.
constexpr int max_fitted_label_width = 320;
// A cell's text starts and ends this far inside its borders.
constexpr int cell_padding = 14;

// Takes out every copy of the value, not just the first, since selectRow(int) and
// selectColumn(int) append without looking for duplicates.
void eraseValue(std::vector<int>& list, int value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Accepts either Motif text widget, because each has its own getter; any other widget gives an
// empty string.
std::string fieldText(Widget w) {
    char* text = nullptr;
    if (XmIsTextField(w))
        text = XmTextFieldGetString(w);
    else if (XmIsText(w))
        text = XmTextGetString(w);
    std::string out = text ? text : "";
    // The Motif getters return an allocated copy that the caller must free. It is released only
    // after the text has been copied into the string; XtFree accepts the null left by an unknown
    // widget.
    XtFree(text);
    return out;
}

} // namespace

// Splits a column description into its fields. The first three are required and the later ones are
// optional: "path\bcls\bdoc:attr\bidx\b2\bpix\bTrue" gives display name idx, element index 2 and
// an editable column, while the sixth field is not read here.
bool ColumnSpec::parse(const std::string& text, ColumnSpec& out) {
    // A run of backspaces is one separator: an empty field is passed over.
    std::vector<std::string> f = mibtext::pieces(text, "\b");
    // Returns before the output is touched, so a rejected text leaves the caller's spec as it was.
    if (f.size() < 3)
        return false;
    out = ColumnSpec();
    out.namingPath = f[0];
    out.className = f[1];
    out.attribute = f[2];
    // "NONE" stands for no display name. The element index has a meaning only together with one,
    // so it is read only when a real name is present, and text that is not a number makes it -1.
    out.displayName = f.size() > 3 ? f[3] : "NONE";
    if (out.displayName != "NONE" && f.size() > 4 &&
        std::sscanf(f[4].c_str(), "%d", &out.elementIndex) != 1)
        out.elementIndex = -1;
    // Anything but the exact word "True" in the seventh field, or a shorter text, leaves the
    // column read-only.
    out.editable = f.size() > 6 && f[6] == "True";
    return true;
}

// Builds an empty sheet: the font names are read first because the table's fonts are set from
// them, then the table gets its fixed look, and the two label calls fill it with blank
// placeholders. The callbacks are attached last, so no event reaches a half-built sheet.
DataSheet::DataSheet(Widget parent, const char* name, Arg* args, int argCount) : Component(name) {
    XtResource resources[] = {
        {const_cast<char*>("fontTblCell"), const_cast<char*>("FontTblCell"), XmRString,
         sizeof(String), offsetOf(&cell_font_), XmRString,
         const_cast<char*>("-adobe-helvetica-medium-r-normal--12-120*")},
        {const_cast<char*>("fontTblTitle"), const_cast<char*>("FontTblTitle"), XmRString,
         sizeof(String), offsetOf(&title_font_), XmRString,
         const_cast<char*>("-adobe-helvetica-bold-r-normal--12*")},
    };
    // Fills cell_font_ and title_font_ through the offsets in the list above, falling back to the
    // default fonts named there.
    getResources(parent, resources, XtNumber(resources), nullptr, 0);

    table_ = kits::GridTable::create(parent, name, min_shown, min_shown);
    widget_ = table_->widget();
    if (argCount > 0)
        XtSetValues(widget_, args, static_cast<Cardinal>(argCount));
    installDestroyHandler();

    using kits::every;
    using kits::label;
    table_->set_border_type({label, every}, kits::border_in);
    table_->set_border_type({every, label}, kits::border_in);
    table_->set_pixel_width({label, every}, 60);
    table_->set_pixel_width({every, label}, 60);
    // Columns the user can widen by dragging a label's edge.
    table_->set_allow_resize(true);
    // A new viewer asks for room for a table of a few rows, not two or three.
    table_->set_visible_rows(8);
    if (title_font_)
        table_->set_font({label, every}, title_font_);
    if (cell_font_)
        table_->set_font({every, every}, cell_font_);
    // Cells start closed to keyboard traversal; columnLook() opens them column by column where the
    // column is editable.
    table_->set_traversable({every, every}, false);
    table_->set_background({every, every}, "white");
    table_->set_shadow_thickness(1);
    table_->set_multiline(true);
    table_->set_alignment({every, every}, 0);
    table_->set_selected_background("blue");
    table_->set_scroll_bar_position(kits::scroll_bar_below_or_right,
                                    kits::scroll_bar_below_or_right);
    // One range is enough at the start. The functions that add highlighting switch to the
    // multi-range policy before they set several ranges.
    table_->set_selection_policy({every, every}, kits::select_range);
    // A value wider than its column shows where it is cut; the sheet keeps it whole.
    table_->set_cut_marks(
        [this](const std::string& text, bool title) { return textPixels(text, title); },
        cell_padding);
    showColumnLabels();
    showRowLabels();

    table_->set_select_callback([this](kits::GridTable&, kits::SelectEvent& ev) { select(ev); });
    table_->set_enter_cell_callback(
        [this](kits::GridTable&, kits::EnterCellEvent& ev) { enterCell(ev); });
    // The text field through which cells are edited. Its value-changed callback is what brings
    // each keystroke into dataModify(); without a field, the sheet takes no typed edits.
    edit_field_ = table_->text_field();
    if (edit_field_)
        XtAddCallback(edit_field_, XmNvalueChangedCallback, dataModifyCB, this);
}

DataSheet::~DataSheet() {
    // A pending timer carries a pointer to this sheet, so it must not fire after the sheet has
    // gone.
    if (deselect_timer_)
        XtRemoveTimeOut(deselect_timer_);
    if (widget_ != nullptr) {
        // The table may outlive the sheet for a moment; it measures no more with these fonts.
        table_->set_cut_marks(nullptr, 0);
        for (XFontStruct* f : {cell_metrics_, title_metrics_})
            if (f != nullptr)
                XFreeFont(XtDisplay(widget_), f);
    }
}

// Gives the pixel width of the widest line in the text, since cells may hold several lines.
// "ab\nabcd" without a font measures 4 characters, or 32 pixels. A title falls back to the cell
// font when its own could not be loaded.
int DataSheet::textPixels(const std::string& text, bool title) {
    // The fonts are loaded at the first measurement. The flag is set before the attempt, so a font
    // that fails to load is not asked for again at every cell.
    if (!metrics_loaded_ && widget_ != nullptr) {
        metrics_loaded_ = true;
        Display* display = XtDisplay(widget_);
        if (cell_font_)
            cell_metrics_ = XLoadQueryFont(display, cell_font_);
        if (title_font_)
            title_metrics_ = XLoadQueryFont(display, title_font_);
    }
    XFontStruct* font = title && title_metrics_ ? title_metrics_ : cell_metrics_;
    int widest = 0;
    std::size_t start = 0;
    // The test is <= so that an empty text, or the empty line after a final newline, still gets
    // its pass and counts as 0 pixels wide; end + 1 then goes past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const int n = static_cast<int>(end - start);
        // Without the font, a character as wide as the matrix's own guess of 8 pixels.
        const int w = font ? XTextWidth(font, text.data() + start, n) : 8 * n;
        widest = std::max(widest, w);
        start = end + 1;
    }
    return widest;
}

// Widens columns and row labels to their longest text, up to the limits. It never narrows one, so
// a width the user has dragged wider stays. A column whose widest text is 300 pixels asks for 314;
// one with 600 gets 480.
void DataSheet::fitColumns() {
    const int rows = getNumRows();
    for (int c = 0; c < getNumColumns(); ++c) {
        int want = textPixels(columns_[std::size_t(c)]->getName(), true);
        // Stops measuring a column as soon as it has reached the limit, because further rows
        // cannot change the result; this saves work on long tables.
        for (int r = 0; r < rows && want < max_fitted_width; ++r)
            want = std::max(want, textPixels(table_->value(r, c), false));
        want = std::min(want + cell_padding, max_fitted_width);
        if (want > table_->pixel_width(c))
            table_->set_pixel_width({kits::every, c}, want);
    }
    int titles = 0;
    for (int r = 0; r < rows; ++r)
        titles = std::max(titles, textPixels(rows_[std::size_t(r)]->title, true));
    titles = std::min(titles + cell_padding, max_fitted_label_width);
    if (titles > table_->row_label_width())
        table_->set_pixel_width({kits::every, kits::label}, titles);
}

// There is one slot for each kind of callback, so registering again replaces the previous one. The
// client pointer is handed back unchanged at every call and must stay valid while the callback is
// registered.
void DataSheet::registerModifyCB(void (*cb)(void*, int, int), void* client) {
    modify_cb_ = cb;
    modify_client_ = client;
}
void DataSheet::registerColumnSelectionCB(void (*cb)(void*, char), void* client) {
    column_cb_ = cb;
    column_client_ = client;
}
void DataSheet::registerRowSelectionCB(void (*cb)(void*, char), void* client) {
    row_cb_ = cb;
    row_client_ = client;
}

// Passes a selection change on to the row or the column callback. The flag is 1 when something is
// selected and 0 when nothing is; no callback registered means the change goes unreported.
void DataSheet::selectionChanged(bool rows, bool any) {
    if (rows && row_cb_)
        row_cb_(row_client_, any ? 1 : 0);
    if (!rows && column_cb_)
        column_cb_(column_client_, any ? 1 : 0);
}

// Brings the table's column count and labels in line with columns_. It must run after every change
// to the list. Placeholders get an empty label, which also wipes what a removed column left in
// that place.
void DataSheet::showColumnLabels() {
    int n = getNumColumns();
    table_->set_num_columns(std::max(min_shown, n));
    for (int c = 0; c < std::max(min_shown, n); ++c)
        table_->set_value({kits::label, c}, c < n ? columns_[std::size_t(c)]->getName() : "");
    // The table widget would otherwise take no more characters than a cell shows.
    max_lengths_.assign(std::size_t(std::max(min_shown, n)), max_cell_text);
    XtVaSetValues(table_->widget(), XmNcolumnMaxLengths, max_lengths_.data(), nullptr);
    // The empty columns and rows that fill a small sheet stay off the printed page.
    table_->set_print_extent(getNumRows(), n);
}

void DataSheet::showRowLabels() {
    int n = getNumRows();
    table_->set_num_rows(std::max(min_shown, n));
    for (int r = 0; r < std::max(min_shown, n); ++r)
        table_->set_value({r, kits::label}, r < n ? rows_[std::size_t(r)]->title : "");
    table_->set_print_extent(n, getNumColumns());
}

// Sets a column's editing, traversal and color together, so that white means the user can type
// there and grey that they cannot. An index beyond the sheet's own columns counts as read-only.
void DataSheet::columnLook(int column) {
    bool on = column < getNumColumns() && columns_[std::size_t(column)]->isEditable();
    table_->set_editable({kits::every, column}, on);
    table_->set_traversable({kits::every, column}, on);
    table_->set_background({kits::every, column}, on ? "white" : "grey70");
}

// --- columns ---------------------------------------------------------------------------------

void DataSheet::addColumns(const std::vector<std::string>& specs, int position) {
    // New columns go in front of the given position; a negative position, or one past the end,
    // appends. This differs from addRows(), which inserts behind its position.
    int at = position < 0 || position > getNumColumns() ? getNumColumns() : position;
    int added = 0;
    for (const std::string& text : specs) {
        ColumnSpec spec;
        // A text that does not parse is skipped without raising the count, so the columns that
        // follow it stay next to each other.
        if (!ColumnSpec::parse(text, spec))
            continue;
        // The document is the part before the colon: "doc:attr" gives "doc". Without a colon the
        // whole attribute text is taken.
        std::string document = spec.attribute.substr(0, spec.attribute.find(':'));
        auto column = std::make_unique<MisColumn>(document.c_str(), spec.attribute.c_str(),
                                                  spec.namingPath.c_str(), spec.className.c_str(),
                                                  spec.editable);
        if (spec.displayName != "NONE") {
            column->setDisplayName(spec.displayName.c_str());
            column->setElementIndex(spec.elementIndex);
        }
        columns_.insert(columns_.begin() + at + added, std::move(column));
        ++added;
    }
    if (added > 0) {
        // Selected indexes behind the insertion move with their columns.
        for (int& c : selected_columns_)
            if (c >= at)
                c += added;
        table_->insert_columns(at, added);
    }
    showColumnLabels();
    for (int c = 0; c < getNumColumns(); ++c)
        columnLook(c);
    if (getNumRows() == 0)
        showRowLabels();
    if (column_cb_)
        column_cb_(column_client_, last_column_ >= 0 ? 1 : 0);
}

void DataSheet::removeColumn(int column) {
    if (column < 0 || column >= getNumColumns())
        return;
    // The column's own index goes first. If it stayed, it would afterwards name the neighbor that
    // moves into its place. Later indexes then drop by one: with 1, 2 and 4 selected, removing 2
    // leaves 1 and 3.
    eraseValue(selected_columns_, column);
    for (int& c : selected_columns_)
        if (c > column)
            --c;
    columns_.erase(columns_.begin() + column);
    table_->delete_columns(column, 1);
    // Deleting may take the table below its minimum size, so the labels are rebuilt after it: with
    // 5 columns, the deletion leaves 4 and this call brings back a fifth, blank one.
    showColumnLabels();
    last_row_ = -1;
    last_column_ = -1;
    if (selected_columns_.empty())
        selectionChanged(false, false);
}

void DataSheet::removeAllColumns() {
    // The highlighting is taken off while the selected indexes still name existing columns, before
    // the lists and the table are emptied.
    for (int c : selected_columns_)
        removeRange(columnRange(c));
    selected_columns_.clear();
    // Needs the column count, so it comes before columns_ is cleared; afterwards the count would
    // be 0.
    if (!columns_.empty())
        table_->delete_columns(0, getNumColumns());
    columns_.clear();
    showColumnLabels();
    last_column_ = -1;
}

// The range check that the other column getters rely on: a bad index gives null, and they turn
// that into an empty string or false. The column stays owned by the sheet, so the pointer is good
// only until the column is removed.
MisColumn* DataSheet::getColumn(int column) const {
    return column >= 0 && column < getNumColumns() ? columns_[std::size_t(column)].get() : nullptr;
}

std::string DataSheet::getDocumentName(int column) const {
    MisColumn* c = getColumn(column);
    return c ? c->getDocName() : std::string();
}

std::string DataSheet::getAttrClassName(int column) const {
    MisColumn* c = getColumn(column);
    return c ? c->getClassName() : std::string();
}

// Returns the column's naming path. A bad index is reported on the error stream as well as giving
// an empty string, as in getAttribute(); the document and class getters stay silent.
std::string DataSheet::getAttributeOid(int column) const {
    MisColumn* c = getColumn(column);
    if (!c) {
        std::cerr << kp_appMessage(308, "Invalid count number") << '\n';
        return {};
    }
    return c->getNamingPath();
}

std::string DataSheet::getAttribute(int column) const {
    MisColumn* c = getColumn(column);
    if (!c) {
        std::cerr << kp_appMessage(309, "Invalid count number") << '\n';
        return {};
    }
    return c->getName();
}

void DataSheet::getMibClassName(std::string& out, int column) const {
    out = getAttrClassName(column);
}

bool DataSheet::isColumnEditable(int column) const {
    MisColumn* c = getColumn(column);
    return c && c->isEditable();
}

// Matches any part of an attribute's text, so "attr" is also found in "doc:attrTwo". Use
// isAttributeExist() for an exact comparison; it takes a whole column description.
bool DataSheet::containsAttribute(const std::string& text) const {
    for (const auto& c : columns_)
        if (c->getAttribute().find(text) != std::string::npos)
            return true;
    return false;
}

bool DataSheet::isAttributeExist(const std::string& text) const {
    ColumnSpec spec;
    if (!ColumnSpec::parse(text, spec))
        return false;
    for (const auto& c : columns_)
        if (c->getAttribute() == spec.attribute)
            return true;
    return false;
}

// A '|' in the naming path marks a column that belongs to a table. The class of the first such
// column is the answer, and a sheet without one gives an empty string.
std::string DataSheet::getTableName() const {
    for (const auto& c : columns_)
        if (c->getNamingPath().find('|') != std::string::npos)
            return c->getClassName();
    return {};
}

int DataSheet::getNumberTables() const {
    std::vector<std::string> seen;
    int tables = 0;
    for (const auto& c : columns_) {
        // A class counts once, judged by its first column.
        if (std::find(seen.begin(), seen.end(), c->getClassName()) != seen.end())
            continue;
        seen.push_back(c->getClassName());
        if (c->getNamingPath().find('|') != std::string::npos)
            ++tables;
    }
    return tables;
}

// Appends to the list and keeps what is already in it, adding each class once in column order.
void DataSheet::getClassList(std::vector<std::string>& list) const {
    for (const auto& c : columns_)
        if (std::find(list.begin(), list.end(), c->getClassName()) == list.end())
            list.push_back(c->getClassName());
}

// --- rows ------------------------------------------------------------------------------------

void DataSheet::addRows(const std::vector<std::string>& titles, int position) {
    // Rows go in behind the given position, so position 0 makes the first new row number 1. A
    // negative position, or the last row or beyond, appends.
    int at = position < 0 || position >= getNumRows() ? getNumRows() : position + 1;
    int added = 0;
    for (const std::string& title : titles) {
        rows_.insert(rows_.begin() + at + added, std::make_unique<MisRow>(title.c_str()));
        ++added;
    }
    if (added > 0) {
        // Keeps the selection on the same rows. With two titles added behind row 0, a selected row
        // 2 becomes row 4, while a selected row 0 stays.
        for (int& r : selected_rows_)
            if (r >= at)
                r += added;
        table_->insert_rows(at, added);
    }
    showRowLabels();
    for (int c = 0; c < getNumColumns(); ++c)
        columnLook(c);
    if (getNumColumns() == 0)
        showColumnLabels();
    if (row_cb_)
        row_cb_(row_client_, last_row_ >= 0 ? 1 : 0);
}

// Adds one row whose cells can all be typed into, even in read-only columns. restoreAccessToRow()
// later puts it back under the columns' rules.
void DataSheet::addTemporaryRow(const std::string& title, int position) {
    addRows({title}, position);
    // Works out where addRows() put the row, now that the count is one higher. With 3 rows before
    // and position 1, the count is 4 and the row is 2; with position 2 it is the last row, 3. This
    // must mirror the choice made in addRows().
    int row = position < 0 || position >= getNumRows() - 1 ? getNumRows() - 1 : position + 1;
    for (int c = 0; c < getNumColumns(); ++c) {
        table_->set_editable({row, c}, true);
        table_->set_traversable({row, c}, true);
        table_->set_background({row, c}, "white");
    }
}

void DataSheet::restoreAccessToRow(int row) {
    for (int c = 0; c < getNumColumns(); ++c) {
        bool on = columns_[std::size_t(c)]->isEditable();
        table_->set_editable({row, c}, on);
        table_->set_traversable({row, c}, on);
        table_->set_background({row, c}, on ? "white" : "grey70");
    }
}

// The row object is replaced by a new one built from the title alone, so pointers to the old
// object are no longer good.
void DataSheet::changeRowTitle(int row, const std::string& title) {
    if (row < 0 || row >= getNumRows())
        return;
    rows_[std::size_t(row)] = std::make_unique<MisRow>(title.c_str());
    showRowLabels();
}

void DataSheet::removeRow(int row) {
    if (row < 0 || row >= getNumRows())
        return;
    eraseValue(selected_rows_, row);
    for (int& r : selected_rows_)
        if (r > row)
            --r;
    rows_.erase(rows_.begin() + row);
    table_->delete_rows(row, 1);
    showRowLabels();
    last_row_ = -1;
    // Told 0 even when other rows stay selected: the viewer asks again.
    selectionChanged(true, false);
}

// Works in the same order as removeAllColumns(): highlighting first, then the table while the
// count is still known, then the list. No selection callback is made from here.
void DataSheet::removeAllRows() {
    for (int r : selected_rows_)
        removeRange(rowRange(r));
    selected_rows_.clear();
    if (!rows_.empty())
        table_->delete_rows(0, getNumRows());
    rows_.clear();
    showRowLabels();
    last_row_ = -1;
}

// Blanks the texts only; the row itself, its title and its selection stay.
void DataSheet::cleanRow(int row) {
    for (int c = 0; c < getNumColumns(); ++c)
        table_->set_value({row, c}, "");
}

// --- cells -----------------------------------------------------------------------------------

std::string DataSheet::getValue(int row, int column) const {
    return table_->value(row, column);
}

// An image takes precedence over the text: when both it and the column exist, the column formats
// the value from the image. A null text is stored as an empty cell.
void DataSheet::setValue(int row, int column, const char* text, Image* image) {
    MisColumn* c = getColumn(column);
    if (image && c)
        text = c->getConvert(image);
    table_->set_value({row, column}, text ? text : "");
}

// Goes the other way from setValue(): the column converts the cell's text into the image. The
// result is false when the conversion fails or the column does not exist.
bool DataSheet::convertValue(int row, int column, Image* image) {
    MisColumn* c = getColumn(column);
    return c && c->convertString(image, table_->value(row, column));
}

// Changes only the color, to a darker grey than a read-only cell, and leaves the text and the
// editing state alone.
void DataSheet::setCellUnknown(int row, int column) {
    table_->set_background({row, column}, "grey40");
}

void DataSheet::repaint() {
    // The kit redraws the cells and labels it holds when repainting is switched on again.
    table_->set_repaint(false);
    table_->set_repaint(true);
}

// Remembers which cell the edit field now belongs to. dataModify() depends on it, because the
// field's own callback does not say which cell is being edited.
void DataSheet::enterCell(kits::EnterCellEvent& event) {
    if (event.reason != kits::reason_enter_cell)
        return;
    current_row_ = event.row;
    current_column_ = event.column;
}

void DataSheet::dataModifyCB(Widget, XtPointer client, XtPointer) {
    static_cast<DataSheet*>(client)->dataModify();
}

void DataSheet::dataModify() {
    if (!edit_field_ || current_row_ < 0 || current_column_ < 0)
        return;
    edit_text_ = fieldText(edit_field_);
    // Text equal to the stored value is no edit. This keeps the modify callback quiet when the
    // field merely shows what the cell already holds.
    if (edit_text_ == table_->value(current_row_, current_column_))
        return;
    // The cursor position is read before the cell is written and put back after it, so that typing
    // in the middle of a text carries on from the same place.
    XmTextPosition cursor = 0;
    XtVaGetValues(edit_field_, XmNcursorPosition, &cursor, nullptr);
    setValue(current_row_, current_column_, edit_text_.c_str(), nullptr);
    XtVaSetValues(edit_field_, XmNcursorPosition, cursor, nullptr);
    if (modify_cb_)
        modify_cb_(modify_client_, current_row_, current_column_);
}

// --- selection -------------------------------------------------------------------------------

void DataSheet::addRange(const kits::CellRange& range) {
    std::vector<kits::CellRange> ranges = table_->selected();
    ranges.push_back(range);
    table_->set_selection_policy({kits::every, kits::every}, kits::select_multirange);
    table_->set_selected(std::move(ranges));
}

// Removes the ranges equal to the given one. The range must therefore be built just as it was when
// added, by rowRange() or columnRange(); a range that only overlaps stays.
void DataSheet::removeRange(const kits::CellRange& range) {
    std::vector<kits::CellRange> ranges = table_->selected();
    ranges.erase(std::remove(ranges.begin(), ranges.end(), range), ranges.end());
    table_->set_selected(std::move(ranges));
}

void DataSheet::select(kits::SelectEvent& event) {
    // The kit's own selection never happens: the sheet sets the highlighting from its lists.
    event.doit = false;
    // Only the start of a click on a label goes further. Index -1 is the label position, so a
    // click with both indexes at 0 or above is in a data cell and selects nothing.
    if (event.reason != kits::reason_select_start || (event.row != -1 && event.column != -1))
        return;
    if (event.column == -1) {
        // Labels of the blank placeholders are clickable in the widget but have no row or column
        // behind them, so the index is checked against the sheet's own count.
        if (event.row < getNumRows())
            selectRow(event.row, event.click_count, event);
    } else if (event.column < getNumColumns()) {
        selectColumn(event.column, event.click_count, event);
    }
}

void DataSheet::selectRow(int row, int clicks, kits::SelectEvent&) {
    if (row < 0 || row >= getNumRows()) {
        std::fprintf(stderr, kp_appMessage(307, "Throw Exception %s"),
                     kp_appMessage(306, "Invalid row number"));
        std::fputc('\n', stderr);
        return;
    }
    if (isRowSelected(row)) {
        removeRowSelection(row);
    } else if (row == last_row_ && clicks == 1) {
        // A second single click on the row selected last waits to see whether it is a double.
        deselect_timer_ =
            XtAppAddTimeOut(XtWidgetToApplicationContext(widget_), deselect_ms, deselectCB, this);
    } else if (clicks == 2) {
        if (deselect_timer_)
            XtRemoveTimeOut(deselect_timer_);
        deselect_timer_ = 0;
    } else {
        selectRow(row);
        last_row_ = row;
    }
}

void DataSheet::selectColumn(int column, int clicks, kits::SelectEvent&) {
    if (column < 0 || column >= getNumColumns()) {
        std::fprintf(stderr, kp_appMessage(305, "Throw Exception %s"),
                     kp_appMessage(304, "Invalid column number"));
        std::fputc('\n', stderr);
        return;
    }
    if (isColumnSelected(column)) {
        removeColumnSelection(column);
    } else if (column == last_column_ && clicks == 1) {
        deselect_timer_ =
            XtAppAddTimeOut(XtWidgetToApplicationContext(widget_), deselect_ms, deselectCB, this);
    } else if (clicks == 2) {
        if (deselect_timer_)
            XtRemoveTimeOut(deselect_timer_);
        deselect_timer_ = 0;
    } else {
        selectColumn(column);
        last_column_ = column;
    }
}

void DataSheet::deselectCB(XtPointer client, XtIntervalId* id) {
    auto* self = static_cast<DataSheet*>(client);
    // Xt has already dropped a timer that fired. Forgetting its id keeps the destructor or a later
    // double click from removing it a second time.
    if (self->deselect_timer_ == *id)
        self->deselect_timer_ = 0;
    if (self->last_row_ >= 0)
        self->removeRowSelection(self->last_row_);
    else
        self->removeColumnSelection(self->last_column_);
}

// Adds the row to the list, highlights it and reports it, with no check of range or duplicates;
// the caller makes those checks.
void DataSheet::selectRow(int row) {
    last_row_ = row;
    selected_rows_.push_back(row);
    addRange(rowRange(row));
    selectionChanged(true, true);
}

void DataSheet::selectColumn(int column) {
    selected_columns_.push_back(column);
    addRange(columnRange(column));
    selectionChanged(false, true);
}

// Reports whether other rows remain selected, so taking out one row of two still tells the
// callback 1.
void DataSheet::removeRowSelection(int row) {
    last_row_ = -1;
    eraseValue(selected_rows_, row);
    removeRange(rowRange(row));
    selectionChanged(true, !selected_rows_.empty());
}

void DataSheet::removeColumnSelection(int column) {
    last_column_ = -1;
    eraseValue(selected_columns_, column);
    removeRange(columnRange(column));
    selectionChanged(false, !selected_columns_.empty());
}

// Selects rows 0 to count - 1 and keeps those already selected. The ranges are collected and
// handed to the table once, not row by row through addRange(), and the callback is called once at
// the end.
void DataSheet::selectRows(int count) {
    std::vector<kits::CellRange> ranges = table_->selected();
    for (int r = 0; r < count; ++r)
        if (!isRowSelected(r)) {
            selected_rows_.push_back(r);
            ranges.push_back(rowRange(r));
        }
    table_->set_selection_policy({kits::every, kits::every}, kits::select_multirange);
    table_->set_selected(std::move(ranges));
    if (!selected_rows_.empty())
        selectionChanged(true, true);
}

void DataSheet::selectColumns(int count) {
    std::vector<kits::CellRange> ranges = table_->selected();
    for (int c = 0; c < count; ++c)
        if (!isColumnSelected(c)) {
            selected_columns_.push_back(c);
            ranges.push_back(columnRange(c));
        }
    table_->set_selection_policy({kits::every, kits::every}, kits::select_multirange);
    table_->set_selected(std::move(ranges));
    if (!selected_columns_.empty())
        selectionChanged(false, true);
}

void DataSheet::selectAll() {
    selectRows(getNumRows());
    selectColumns(getNumColumns());
}

// Leaves the column highlighting in place by erasing just the row ranges. With no row selected it
// does nothing and makes no callback.
void DataSheet::removeAllRowsSelection() {
    if (selected_rows_.empty())
        return;
    std::vector<kits::CellRange> ranges = table_->selected();
    for (int r : selected_rows_)
        ranges.erase(std::remove(ranges.begin(), ranges.end(), rowRange(r)), ranges.end());
    selected_rows_.clear();
    table_->set_selected(std::move(ranges));
    selectionChanged(true, false);
}

void DataSheet::removeAllColumnsSelection() {
    if (selected_columns_.empty())
        return;
    std::vector<kits::CellRange> ranges = table_->selected();
    for (int c : selected_columns_)
        ranges.erase(std::remove(ranges.begin(), ranges.end(), columnRange(c)), ranges.end());
    selected_columns_.clear();
    table_->set_selected(std::move(ranges));
    selectionChanged(false, false);
}

void DataSheet::unselectAll() {
    removeAllRowsSelection();
    removeAllColumnsSelection();
    // Clears whatever highlighting is left that neither list accounts for. Both callbacks are then
    // told 0 even when the lists were empty from the start.
    table_->set_selected({});
    selectionChanged(true, false);
    selectionChanged(false, false);
}

bool DataSheet::isRowSelected(int row) const {
    return std::find(selected_rows_.begin(), selected_rows_.end(), row) != selected_rows_.end();
}

bool DataSheet::isColumnSelected(int column) const {
    return std::find(selected_columns_.begin(), selected_columns_.end(), column) !=
           selected_columns_.end();
}

// The list is otherwise in the order in which rows were selected; after this it runs from top to
// bottom.
void DataSheet::sortRows() {
    std::stable_sort(selected_rows_.begin(), selected_rows_.end());
}

void DataSheet::sortColumns() {
    std::stable_sort(selected_columns_.begin(), selected_columns_.end());
}

// --- moving ----------------------------------------------------------------------------------

void DataSheet::shiftColumnRight(int column, int by) {
    int n = getNumColumns();
    if (n < 2)
        return;
    if (column < 0)
        column = last_column_;
    // Nothing is remembered to move.
    if (column < 0 || column >= n)
        return;
    // The added n keeps the result from going negative, as C++ gives -1 for -1 % 5. With 5
    // columns, column 0 moved by -1 gives (-1 + 5) % 5 = 4, and column 4 moved by 1 gives 0.
    int target = ((column + by) % n + n) % n;
    if (!isColumnSelected(target) && isColumnSelected(column)) {
        removeRange(columnRange(column));
        addRange(columnRange(target));
    }
    // Both indexes are exchanged in one pass; in two passes, the second would turn the indexes
    // just changed back again.
    for (int& c : selected_columns_)
        c = c == column ? target : c == target ? column : c;
    if (last_column_ == column)
        last_column_ = target;
    swapColumns(column, target);
}

// The row counterpart of shiftColumnRight(), with the same wrap: of 3 rows, row 2 moved by 1
// changes places with row 0.
void DataSheet::shiftRowDown(int row, int by) {
    int n = getNumRows();
    if (n < 2)
        return;
    if (row < 0)
        row = last_row_;
    if (row < 0 || row >= n)
        return;
    int target = ((row + by) % n + n) % n;
    if (!isRowSelected(target) && isRowSelected(row)) {
        removeRange(rowRange(row));
        addRange(rowRange(target));
    }
    for (int& r : selected_rows_)
        r = r == row ? target : r == target ? row : r;
    if (last_row_ == row)
        last_row_ = target;
    swapRows(row, target);
}

void DataSheet::swapColumns(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= getNumColumns() || b >= getNumColumns())
        return;
    // The column objects and the cell texts are kept apart, the texts only in the table, so both
    // must be exchanged or values would appear under the wrong attribute.
    std::swap(columns_[std::size_t(a)], columns_[std::size_t(b)]);
    for (int r = 0; r < getNumRows(); ++r) {
        std::string va = table_->value(r, a);
        table_->set_value({r, a}, table_->value(r, b));
        table_->set_value({r, b}, va);
    }
    // Whether cells can be edited belongs to the column object, so both places need their look set
    // again after the exchange.
    columnLook(a);
    columnLook(b);
    showColumnLabels();
    // Scrolls to the second position, where a shifted column has gone, so that it stays in view
    // when moved repeatedly.
    if (!table_->cell_visible(0, b))
        table_->make_visible(0, b);
}

// Exchanges the row objects along with the texts, so that each title stays with its values. Equal
// or bad indexes change nothing.
void DataSheet::swapRows(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= getNumRows() || b >= getNumRows())
        return;
    std::swap(rows_[std::size_t(a)], rows_[std::size_t(b)]);
    for (int c = 0; c < getNumColumns(); ++c) {
        std::string va = table_->value(a, c);
        table_->set_value({a, c}, table_->value(b, c));
        table_->set_value({b, c}, va);
    }
    showRowLabels();
    if (!table_->cell_visible(b, 0))
        table_->make_visible(b, 0);
}

void DataSheet::save(std::ostream& out) const {
    for (const auto& c : columns_)
        out << c->getNamingPath() << '\b' << c->getClassName() << '\b' << c->getDocName() << ':'
            << c->getName() << '\b' << (c->isEditable() ? "True" : "False") << '\b' << '\n';
}
