// DataSheet: the spreadsheet of one table viewer on the table kit. Columns are MIB attributes
// (MisColumn), rows titled lines (MisRow). The sheet keeps its own lists of selected rows and
// columns, which every other operation consults, and tells its owner of cell edits and
// selection changes.
#pragma once

#include "mis_column.h"

// Before the X headers, whose Status macro it would meet otherwise.
#include "vqa/image.h"

#include "guikit/component.h"
#include "kits/grid_table.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class MisRow {
public:
    explicit MisRow(const char* title) : title(title ? title : "") {}
    std::string title;
};

// The seven fields that describe a column of a saved table, each ended by a backspace.
struct ColumnSpec {
    std::string namingPath, className, attribute, displayName;
    int elementIndex = -1;
    bool editable = false;
    // False when the text has fewer than three fields.
    static bool parse(const std::string& text, ColumnSpec& out);
};

class DataSheet : public Component {
public:
    DataSheet(Widget parent, const char* name, Arg* args, int argCount);
    ~DataSheet() override;
    const char* getClassName() const override { return "DataSheet"; }

    void registerModifyCB(void (*cb)(void*, int, int), void* client);
    void registerColumnSelectionCB(void (*cb)(void*, char), void* client);
    void registerRowSelectionCB(void (*cb)(void*, char), void* client);

    // Columns.
    void addColumns(const std::vector<std::string>& specs, int position);
    void removeColumn(int column);
    void removeAllColumns();
    int getNumColumns() const { return static_cast<int>(columns_.size()); }
    MisColumn* getColumn(int column) const;
    std::string getDocumentName(int column) const;
    std::string getAttrClassName(int column) const;
    // The naming path and the attribute's name; out of range an empty text.
    std::string getAttributeOid(int column) const;
    std::string getAttribute(int column) const;
    void getMibClassName(std::string& out, int column) const;
    bool isColumnEditable(int column) const;
    bool containsAttribute(const std::string& text) const;
    bool isAttributeExist(const std::string& spec) const;
    std::string getTableName() const;
    int getNumberTables() const;
    void getClassList(std::vector<std::string>& list) const;

    // Rows.
    void addRows(const std::vector<std::string>& titles, int position);
    void addTemporaryRow(const std::string& title, int position);
    void restoreAccessToRow(int row);
    void changeRowTitle(int row, const std::string& title);
    void removeRow(int row);
    void removeAllRows();
    int getNumRows() const { return static_cast<int>(rows_.size()); }
    const std::string& getRowTitle(int row) const { return rows_[std::size_t(row)]->title; }
    void cleanRow(int row);

    // Cells.
    std::string getValue(int row, int column) const;
    void setValue(int row, int column, const char* text, Image* image);
    bool convertValue(int row, int column, Image* image);
    void setCellUnknown(int row, int column);
    void repaint();

    // Selection.
    void select(kits::SelectEvent& event);
    void selectRow(int row, int clicks, kits::SelectEvent& event);
    void selectColumn(int column, int clicks, kits::SelectEvent& event);
    void selectAll();
    void unselectAll();
    void selectRows(int count);
    void selectColumns(int count);
    void selectRow(int row);
    void selectColumn(int column);
    void removeRowSelection(int row);
    void removeColumnSelection(int column);
    void removeAllRowsSelection();
    void removeAllColumnsSelection();
    bool isRowSelected(int row) const;
    bool isColumnSelected(int column) const;
    void sortRows();
    void sortColumns();
    const std::vector<int>& selectedRows() const { return selected_rows_; }
    const std::vector<int>& selectedColumns() const { return selected_columns_; }
    int lastRow() const { return last_row_; }
    int lastColumn() const { return last_column_; }

    // Moving.
    void shiftColumnRight(int column, int by);
    void shiftColumnLeft(int column, int by) { shiftColumnRight(column, -by); }
    void shiftRowDown(int row, int by);
    void shiftRowUp(int row, int by) { shiftRowDown(row, -by); }
    void swapColumns(int a, int b);
    void swapRows(int a, int b);

    // One line per column: naming path, class, document:name, True or False.
    void save(std::ostream& out) const;

    kits::GridTable* table() const { return table_; }

    // Widens every column to its widest value or label and the row labels to the widest
    // title, each up to a bound; never narrows, so that the first 60 pixels and a width the
    // user dragged stay.
    void fitColumns();

private:
    // The pixels of the widest line of `text` in the cells' or the labels' font.
    int textPixels(const std::string& text, bool title);
    static void deselectCB(XtPointer client, XtIntervalId*);
    static void dataModifyCB(Widget, XtPointer client, XtPointer);
    void dataModify();
    void enterCell(kits::EnterCellEvent& event);

    void showColumnLabels();
    void showRowLabels();
    void columnLook(int column);
    void selectionChanged(bool rows, bool any);
    void addRange(const kits::CellRange& range);
    void removeRange(const kits::CellRange& range);
    static kits::CellRange rowRange(int row) { return {row, 0, row, kits::last_column}; }
    static kits::CellRange columnRange(int column) { return {0, column, kits::last_row, column}; }

    String cell_font_ = nullptr;
    String title_font_ = nullptr;
    XFontStruct* cell_metrics_ = nullptr;
    XFontStruct* title_metrics_ = nullptr;
    bool metrics_loaded_ = false;
    kits::GridTable* table_ = nullptr;
    Widget edit_field_ = nullptr;
    std::string edit_text_;
    XtIntervalId deselect_timer_ = 0;
    int last_row_ = -1;
    int last_column_ = -1;
    std::vector<std::unique_ptr<MisColumn>> columns_;
    std::vector<std::unique_ptr<MisRow>> rows_;
    int current_row_ = -1;
    int current_column_ = -1;
    std::vector<int> selected_columns_;
    std::vector<int> selected_rows_;
    std::vector<int> max_lengths_;
    void (*column_cb_)(void*, char) = nullptr;
    void* column_client_ = nullptr;
    void (*row_cb_)(void*, char) = nullptr;
    void* row_client_ = nullptr;
    void (*modify_cb_)(void*, int, int) = nullptr;
    void* modify_client_ = nullptr;
};
