// MibSheet: the attribute pane's spreadsheet: one row per attribute of the class shown, one
// data column per instance of the class on the device. Writable rows are white and editable,
// the others grey; the cells the user changed are recorded for the write-back.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/image.h"

#include "guikit/component.h"
#include "mis_column.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kits {
class GridTable;
}

class MibSheet : public Component {
public:
    MibSheet(Widget parent, const char* name, Arg* args, int numArgs);
    ~MibSheet() override;
    const char* getClassName() const override { return "MibSheet"; }

    // Appends a row for an item string: naming path, class, attribute, "NONE" or an index
    // attribute, its position, the label's pixel, "True" when writable; fields separated by
    // backspaces (a run counts as one).
    void addRow(const std::string& attributeItem);
    void removeAllRows();
    void initRows();
    void setColumns(int n);
    void addColumns(int n);
    void clearColumns();
    void adjustColumnWidth();

    int getNumRows() const { return static_cast<int>(rows_.size()); }
    int getNumColumns() const { return columns_; }
    std::string getOidString() const;
    std::string getAttrClassName() const;
    std::string getAttrName(int row) const;
    // The row's attribute and its value text, as the item string gave it.
    const MisColumn& row(int r) const { return *rows_[static_cast<std::size_t>(r)]; }

    void setValue(int row, int column, Image* object);
    std::string getCellValue(int row, int column) const;
    void setCellValue(int row, int column, const char* text);
    // Puts the cell's text into the object's value of the row's attribute; false when the
    // attribute's syntax refuses the text.
    bool convertValue(int row, int column, Image* object);
    // Ends an edit in progress, so that its text counts as a change.
    void commitEdit();

    bool modified = false;
    // One (row, column) per change the user made, in order; the same cell may come again.
    std::vector<std::pair<int, int>> modifiedCells;

    kits::GridTable* table() const { return table_; }

private:
    void showRows(int blank);
    void showLooks(int row);
    void showAllLooks();
    void showColumns();
    void cellChanged(int row, int column);

    kits::GridTable* table_ = nullptr;
    std::vector<std::unique_ptr<MisColumn>> rows_;
    int columns_ = 1;
    int labelWidth_ = 120;
    int cellWidth_ = 120;
    String cellFont_ = nullptr;
    String titleFont_ = nullptr;
    // Set while the sheet writes cells itself, which are no user changes.
    bool filling_ = false;
};
