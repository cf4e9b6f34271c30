// The attribute pane's spreadsheet on the table kit.
#include "mib_sheet.h"
#include "mib_text.h"

#include "mibview_trace.h"

#include "kits/grid_table.h"

#include <Xm/Xm.h>

#include <cstdlib>

using kits::Context;
using kits::GridTable;

namespace {

// The blank rows have no MisColumn behind them, so getNumRows() is 0 while the table shows five
// rows.
constexpr int blankRowsAfterInit = 5;
constexpr int multiColumnWidth = 150;

} // namespace

// Builds the table with its fonts, sizes and callbacks, then shows the blank rows. The widget of
// the table is the component's own widget, so the resources and arguments given for the sheet
// apply to the table directly.
MibSheet::MibSheet(Widget parent, const char* name, Arg* args, int numArgs) : Component(name) {
    XtResource resources[] = {
        {const_cast<char*>("fontTblCell"), const_cast<char*>("FontTblCell"), XmRString,
         sizeof(String), offsetOf(&cellFont_), XmRString,
         const_cast<char*>("-adobe-helvetica-medium-r-normal--12-120*")},
        {const_cast<char*>("fontTblTitle"), const_cast<char*>("FontTblTitle"), XmRString,
         sizeof(String), offsetOf(&titleFont_), XmRString,
         const_cast<char*>("-adobe-helvetica-bold-r-normal--12*")},
    };
    // Fills cellFont_ and titleFont_ through their offsets, so it has to run before the font calls
    // below.
    getResources(parent, resources, XtNumber(resources), args, numArgs);
    table_ = GridTable::create(parent, name, blankRowsAfterInit, 1);
    widget_ = table_->widget();
    if (numArgs > 0) {
        XtSetValues(widget_, args, static_cast<Cardinal>(numArgs));
    }
    // Any equivalent font serves where the named one is missing.
    for (Context c : {Context{kits::every, kits::label}, Context{kits::label, kits::every}}) {
        // The null test stands first, so a missing resource goes straight to "fixed" and is not
        // handed to set_font.
        if (titleFont_ == nullptr || !table_->set_font(c, titleFont_)) {
            table_->set_font(c, "fixed");
        }
        table_->set_border_type(c, kits::border_in);
    }
    if (cellFont_ == nullptr || !table_->set_font({kits::every, kits::every}, cellFont_)) {
        table_->set_font({kits::every, kits::every}, "fixed");
    }
    table_->set_shadow_thickness(1);
    table_->set_pixel_height({kits::every, 0}, 24);
    table_->set_pixel_width({kits::every, kits::label}, labelWidth_);
    table_->set_pixel_width({kits::every, 0}, cellWidth_);
    table_->set_traversable({kits::every, kits::every}, false);
    table_->set_background({kits::every, kits::every}, "white");
    table_->set_multiline(true);
    table_->set_scroll_bar_position(kits::scroll_bar_below_or_right,
                                    kits::scroll_bar_below_or_right);
    table_->set_selection_policy({kits::every, kits::every}, kits::select_none);
    table_->set_selection_policy({kits::every, kits::label}, kits::select_none);
    table_->set_selection_policy({kits::label, kits::every}, kits::select_none);
    table_->set_allow_cell_resize(1);
    // Only the label column matters here: a wider label leaves less room for the single data
    // column, so its width is worked out again. With several columns adjustColumnWidth returns at
    // once.
    table_->set_resize_callback([this](GridTable&, kits::ResizeEvent& e) {
        if (e.reason == kits::reason_resize_cell && e.column == kits::label) {
            labelWidth_ = e.width;
            adjustColumnWidth();
        }
    });
    // Label cells (negative indexes) and the cells of read-only rows refuse the entry.
    table_->set_enter_cell_callback([](GridTable& t, kits::EnterCellEvent& e) {
        e.doit = e.row >= 0 && e.column >= 0 && t.editable(e.row, e.column);
    });
    table_->set_value_changed_callback(
        [this](GridTable&, int row, int column) { cellChanged(row, column); });
    // The value callback is already set at this point; showRows raises filling_, so the blank
    // labels do not count as user changes.
    showRows(blankRowsAfterInit);
    XtManageChild(widget_);
}

MibSheet::~MibSheet() = default;

// An item with fewer than three fields is ignored. The later fields are each tested for presence,
// so a short item still gives a row: read-only, without an index attribute and without a label
// colour.
void MibSheet::addRow(const std::string& attributeItem) {
    const std::vector<std::string> f = mibtext::pieces(attributeItem, "\b");
    if (f.size() < 3) {
        return;
    }
    // The document is what stands before the first colon: "DOC":ifIndex gives "DOC" with its
    // quotes. Without a colon, find returns npos and the whole field is taken.
    const std::string document = f[2].substr(0, f[2].find(':'));
    auto column = std::make_unique<MisColumn>(document.c_str(), f[2].c_str(), f[0].c_str(),
                                              f[1].c_str(), f.size() > 6 && f[6] == "True");
    if (f.size() > 4 && f[3] != "NONE") {
        column->setDisplayName(f[3].c_str());
        column->setElementIndex(std::atoi(f[4].c_str()));
    }
    const Pixel labelPixel = f.size() > 5 ? std::strtoul(f[5].c_str(), nullptr, 10) : 0;
    // The first real row drops the blank ones. From then on a table row and its element of rows_
    // have the same index, which the other methods rely on.
    if (rows_.empty()) {
        table_->set_num_rows(0);
    }
    // The column is stored first because showLooks and getAttrName below read it from rows_.
    rows_.push_back(std::move(column));
    const int at = getNumRows() - 1;
    table_->insert_rows(at, 1);
    showLooks(at);
    if (f.size() > 5) {
        table_->set_foreground_pixel({at, kits::label}, labelPixel);
    }
    table_->set_value({at, kits::label}, getAttrName(at));
}

// Indexes rows_ without a range check, so the caller passes a row below getNumRows(); a blank row
// has no look of its own.
void MibSheet::showLooks(int row) {
    const bool editable = rows_[static_cast<std::size_t>(row)]->isEditable();
    table_->set_editable({row, kits::every}, editable);
    table_->set_traversable({row, kits::every}, editable);
    table_->set_background({row, kits::every}, editable ? "white" : "grey70");
}

void MibSheet::showAllLooks() {
    // New columns take the table's defaults: the rows' looks are given again.
    for (int r = 0; r < getNumRows(); ++r) {
        showLooks(r);
    }
}

// Cancels an open edit, then goes through zero rows so that no old text survives in the new ones.
// rows_ is left alone: the callers clear it first.
void MibSheet::showRows(int blank) {
    filling_ = true;
    table_->cancel_edit(true);
    table_->set_num_rows(0);
    table_->set_num_rows(blank);
    for (int r = 0; r < blank; ++r) {
        table_->set_value({r, kits::label}, "");
    }
    filling_ = false;
}

void MibSheet::removeAllRows() {
    rows_.clear();
    showRows(1);
}

void MibSheet::initRows() {
    rows_.clear();
    showRows(blankRowsAfterInit);
}

// Unlike addColumns, this empties the data cells it keeps. A count below 1 becomes 1, and a single
// column gets a blank title where several get "#1", "#2" and so on.
void MibSheet::setColumns(int n) {
    if (n < 1) {
        n = 1;
    }
    filling_ = true;
    table_->cancel_edit(true);
    table_->set_num_columns(n);
    for (int c = 0; c < n; ++c) {
        table_->set_value({kits::label, c}, n == 1 ? " " : "#" + std::to_string(c + 1));
        for (int r = 0; r < table_->num_rows(); ++r) {
            table_->set_value({r, c}, "");
        }
    }
    filling_ = false;
    // Set before showColumns, which chooses between the shared width and the fitted one by it.
    columns_ = n;
    showColumns();
}

// Each cell's look, and the widths: one column fits its values, several share one width.
void MibSheet::showColumns() {
    showAllLooks();
    if (columns_ != 1) {
        table_->set_pixel_width({kits::every, kits::every}, multiColumnWidth);
        // Recorded because adjustColumnWidth compares against it once the sheet is back to one
        // column.
        cellWidth_ = multiColumnWidth;
    } else {
        adjustColumnWidth();
    }
}

// Keeps the values already shown. Going from 1 column to 3 inserts two after column 0, titles them
// "#2" and "#3", and turns the blank title of column 0 into "#1".
void MibSheet::addColumns(int n) {
    if (n > columns_) {
        table_->insert_columns(1, n - columns_);
        for (int c = columns_; c < n; ++c) {
            table_->set_value({kits::label, c}, "#" + std::to_string(c + 1));
        }
        table_->set_value({kits::label, 0}, n == 1 ? " " : "#1");
    }
    columns_ = n;
    showColumns();
}

// The extra columns go first; setColumns then empties the one that is left.
void MibSheet::clearColumns() {
    if (columns_ > 1) {
        table_->delete_columns(1, columns_ - 1);
        columns_ = 1;
    }
    setColumns(1);
}

// The column only grows. In a 500 pixel sheet with 120 pixel labels it gets 500 - 120 - 24 = 356;
// shrunk to 300 the sheet would give 156, and the column stays at 356. Before the widget is
// realized nothing is done.
void MibSheet::adjustColumnWidth() {
    if (widget_ == nullptr || !XtIsRealized(widget_) || columns_ != 1) {
        return;
    }
    Dimension width = 0;
    XtVaGetValues(widget_, XmNwidth, &width, nullptr);
    // Room for the frame and the vertical scroll bar.
    int w = static_cast<int>(width) - table_->row_label_width() - 24;
    if (w < 100) {
        w = 100;
    }
    if (w > cellWidth_) {
        table_->set_pixel_width({kits::every, 0}, w);
        cellWidth_ = w;
    }
}

// The first row answers for the sheet, since the rows belong to one class; an empty sheet gives an
// empty text.
std::string MibSheet::getOidString() const {
    return rows_.empty() ? std::string() : rows_.front()->getNamingPath();
}

std::string MibSheet::getAttrClassName() const {
    return rows_.empty() ? std::string() : rows_.front()->getClassName();
}

std::string MibSheet::getAttrName(int row) const {
    if (row < 0 || row >= getNumRows()) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)]->getName();
}

void MibSheet::setValue(int row, int column, Image* object) {
    if (object == nullptr || row < 0 || row >= getNumRows()) {
        return;
    }
    // Copied at once: the text lives in the buffer every column shares.
    const std::string text = rows_[static_cast<std::size_t>(row)]->getConvert(object);
    filling_ = true;
    table_->set_value({row, column}, text);
    filling_ = false;
    if (mibview_trace.is_on()) {
        mibview_trace_line("cell " + getAttrName(row) + " #" + std::to_string(column + 1) + " " +
                           text);
    }
}

std::string MibSheet::getCellValue(int row, int column) const {
    return table_->value(row, column);
}

// Sets modified but adds nothing to modifiedCells, because filling_ makes cellChanged return
// early.
void MibSheet::setCellValue(int row, int column, const char* text) {
    modified = true;
    filling_ = true;
    table_->set_value({row, column}, text ? text : "");
    filling_ = false;
}

// Works from the text the cell holds now. An edit still open is taken in by commitEdit, so that
// has to come first where its text counts.
bool MibSheet::convertValue(int row, int column, Image* object) {
    if (object == nullptr || row < 0 || row >= getNumRows()) {
        return false;
    }
    return rows_[static_cast<std::size_t>(row)]->convertString(object, getCellValue(row, column));
}

void MibSheet::commitEdit() {
    table_->commit_edit(true);
}

// Drops the sheet's own writes and anything in a blank row, which has no attribute to write back
// to.
void MibSheet::cellChanged(int row, int column) {
    if (filling_ || row < 0 || row >= getNumRows()) {
        return;
    }
    modified = true;
    modifiedCells.emplace_back(row, column);
}
