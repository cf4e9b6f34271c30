// The tools' table: the spreadsheet kit's table as a list of whole rows, with its own counts of
// data rows, columns and selected rows, filler rows up to a minimum, a view that stays put when
// rows come and go, and the usual mouse conventions for selecting rows. DoubleClickTable adds
// callbacks for single and double clicks on rows.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kits {
class GridTable;
struct SelectEvent;
} // namespace kits

class Table {
public:
    Table();
    explicit Table(Widget parent);
    virtual ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    virtual void add_row(int position);
    virtual void add_filled_row(int position, unsigned char **values, int count);
    virtual void allow_select(char on);
    virtual void create_cell(int row, int col, char *text);
    virtual void create_col_label(int col, char *label, int width);
    virtual void create_table();
    virtual void delete_row(int row);
    virtual int get_selected_row();
    // call_data is the kit's kits::SelectEvent.
    virtual void select_cb(Widget w, void *call_data);

    void set_parent(Widget parent) { parent_ = parent; }
    void create_table(int rows, int cols);
    void set_table(Widget table);

    void delete_selected();
    void clear_all();
    void create_edit_cell(int row, int col, char *text);
    // The cell's text as a new string, freed with XtFree; null outside the table.
    char *get_cell(int row, int col);
    void create_row_label(int row, char *label, int width);
    void set_num_cols(int cols);
    void set_num_rows(int rows);
    void commit(char unmap);
    char cancel(char unmap);

    void select_row(int row);
    void deselect_row(int row);
    void select_all();
    void deselect_all();
    int is_selected(int row);
    int get_num_selected() const { return num_selected_; }

    int get_top_row();
    void set_top_row(int row);
    void repaint_off();
    void repaint_on();
    void pointer_off();
    void pointer_on();

    int get_num_rows() const { return num_rows_; }
    int get_num_cols() const { return num_cols_; }
    Widget get_parent() const { return parent_; }
    Widget get_table() const { return table_; }

    void print_table(std::FILE *file);

protected:
    kits::GridTable *grid() const;
    // One more data row at `position`, the view and the selected row kept where they were.
    // With `exact` the widget then holds the larger of the data rows and the minimum; without,
    // the new row takes the place of a filler row while the data rows are under the minimum.
    void insert_data_row(int position, const std::vector<std::string> *values, bool exact);
    // Keeps table_ from naming a widget destroyed with its parent.
    void watch_table();
    static void table_destroyed_cb(Widget, XtPointer client, XtPointer);
    void cell_settings(int col);
    void install_select(bool on);
    // What both tables do when the kit asks about a row; returns false when it is refused.
    bool select_start(kits::SelectEvent &ev, int &anchor, bool toggle_only);
    void select_extend(kits::SelectEvent &ev, int anchor);

    int num_cols_ = 0;
    int min_cols_ = 5;
    int min_rows_ = 10;
    int num_rows_ = 0;
    int num_selected_ = 0;
    int selected_row_ = -1;
    Widget parent_ = nullptr;
    Widget table_ = nullptr;

    static int anchor_row_;
};

class DoubleClickTable : public Table {
public:
    DoubleClickTable();
    ~DoubleClickTable() override;

    void add_row(int position) override;
    void allow_select(char on) override;
    void create_cell(int row, int col, char *text) override;
    void create_col_label(int col, char *label, int width) override;
    void create_table() override;
    void delete_row(int row) override;
    int get_selected_row() override;
    void select_cb(Widget w, void *call_data) override;
    using Table::create_table;

    void add_double_click_row_call_back(void (*fn)(void *), void *data);
    void add_single_click_row_call_back(void (*fn)(void *), void *data);

private:
    static constexpr int max_callbacks = 5;
    void single_clicks();
    void (*single_fns_[max_callbacks])(void *) = {};
    void *single_data_[max_callbacks] = {};
    int num_single_ = 0;
    void (*double_fns_[max_callbacks])(void *) = {};
    void *double_data_[max_callbacks] = {};
    int num_double_ = 0;

    static int anchor_row_;
};
