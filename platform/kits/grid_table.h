// The spreadsheet table of the tools: an Xbae matrix under an interface of cell contexts,
// multi-range selection with a vetoable select callback, per-cell editing and colours, and
// PostScript output of the whole table.
#pragma once

#include <Xm/Xm.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kits {

// Context values: a row or column number, every row or column, or the labels.
inline constexpr int every = -2;
inline constexpr int label = -1;
// The end column of a range that covers a whole row, and the end row of one that covers a whole
// column.
inline constexpr int last_column = 2147483647;
inline constexpr int last_row = 2147483647;
// A pixel width or height that is not set (character widths apply).
inline constexpr int unset = -999;

// (r, c) a cell; (every, every) every cell; (every, c) every cell of column c; (r, every)
// every cell of row r; (label, c) a column label; (label, every) the column-label row;
// (r, label) a row label; (every, label) the row-label column.
struct Context {
    int row;
    int column;
};

struct CellRange {
    int start_row;
    int start_column;
    int end_row;
    int end_column;
    bool operator==(const CellRange &) const = default;
};

enum Reason {
    reason_enter_cell = 108,
    reason_resize_cell = 126,
    reason_select_start = 129,
    reason_select_extend = 130,
    reason_select_end = 131,
    reason_unselect = 136,
};

enum SelectionPolicy {
    select_none = 0,
    select_single = 1,
    select_range = 2,
    select_multirange = 3,
};

// Horizontal placement in the low digit's column of a 3x3 grid (0 top left ... 8 bottom
// right): 3 is middle left, 4 middle centre, 5 middle right.
enum Alignment { align_middle_left = 3, align_middle_center = 4, align_middle_right = 5 };

// Border types of label cells (kept for printing and shadow).
enum BorderType { border_none = 0, border_in = 4 };

// Given to the select callback, for cells and for labels: row -1 is the column-label row, column
// -1 the row-label column (both -1, the corner where they meet). click_count counts presses on
// one cell or label within the multi-click time. The callback may clear doit to refuse the kit's
// own action, or widen it: action_column -1 makes a start or extension cover the whole row,
// action_row -1 the whole column (a label click starts as one of these).
struct SelectEvent {
    int reason;
    XEvent *event;
    int row;
    int column;
    int click_count;
    bool doit;
    int action_row;
    int action_column;
};

// Given before the edit field moves into a cell; doit false keeps it out.
struct EnterCellEvent {
    int reason;
    XEvent *event;
    int row;
    int column;
    bool doit;
};

// Where a scroll bar goes: the horizontal one above or below the cells, the vertical one left or
// right of them.
enum ScrollBarPosition { scroll_bar_above_or_left = 0, scroll_bar_below_or_right = 1 };

// Given when the user has dragged the right edge of the row-label column to a new width: row is
// the row whose label the drag began on (-1 from the corner), column is `label`, width the new
// width in pixels, as near the drag as whole characters of the labels' font allow. doit false
// keeps the old width.
struct ResizeEvent {
    int reason;
    XEvent *event;
    int row;
    int column;
    int width;
    bool doit;
};

// PostScript options, as (code, value) pairs.
enum PsOption {
    ps_margin = 7,      // page margins in points
    ps_font_size = 20,  // text size in points
    ps_labels = 27,     // non-zero prints the label row and column
};

class GridTable {
public:
    using SelectCallback = std::function<void(GridTable &, SelectEvent &)>;
    using EnterCellCallback = std::function<void(GridTable &, EnterCellEvent &)>;
    using ResizeCallback = std::function<void(GridTable &, ResizeEvent &)>;
    using ValueChangedCallback = std::function<void(GridTable &, int row, int column)>;

    // A new table widget under `parent`; the object lives until the widget is destroyed.
    static GridTable *create(Widget parent, const char *name, int rows, int columns);
    // The table that owns `w` (the matrix or one of its children), or null.
    static GridTable *from_widget(Widget w);

    GridTable(const GridTable &) = delete;
    GridTable &operator=(const GridTable &) = delete;

    Widget widget() const { return matrix_; }
    // The windows that show cells: translations set on the table go on these too.
    std::vector<Widget> clip_children() const;
    // The edit field that moves from cell to cell.
    Widget text_field() const;

    int num_rows() const { return rows_; }
    int num_columns() const { return columns_; }
    void set_num_rows(int rows);
    void set_num_columns(int columns);
    // Inserts rows before `position` (num_rows() appends); values, when given, fill the first
    // of them column by column.
    void insert_rows(int position, int count, const std::vector<std::string> *values = nullptr);
    void delete_rows(int position, int count);
    // Inserts empty columns before `position` (num_columns() appends); the columns from there
    // move right with their cells, labels, widths and looks. The selection stays on its cells.
    void insert_columns(int position, int count);
    void delete_columns(int position, int count);
    // Moves `count` rows (columns) from `position` so that the first of them is then at
    // `destination`, the others closing up; the cells go with their values and looks, the
    // labels and sizes with them. The selection names places and stays where it is.
    void move_rows(int position, int count, int destination);
    void move_columns(int position, int count, int destination);
    void swap_rows(int a, int b);
    void swap_columns(int a, int b);

    // Cell values and labels; out-of-range contexts are ignored.
    void set_value(Context at, const std::string &text);
    std::string value(int row, int column) const;
    // Whether a cell has been given a value since the table was made or last cleared; the
    // extent is one past the last row and column that have.
    bool has_value(int row, int column) const;
    std::pair<int, int> value_extent() const;
    void clear_values();

    void set_editable(Context at, bool on);
    void set_traversable(Context at, bool on);
    bool editable(int row, int column) const;
    bool traversable(int row, int column) const;
    // Colour names as X knows them ("white", "grey70"); an unknown name is ignored.
    void set_background(Context at, const char *colour);
    // A row label's foreground with (r, label) is that row's own and moves with it; (every,
    // label) colours the row labels that have none, (label, any column) the column labels.
    void set_foreground(Context at, const char *colour);
    void set_foreground_pixel(Context at, Pixel pixel);
    void set_selected_background(const char *colour);
    // Cells' policies by their contexts; the row labels' with (every, label) or (r, label), the
    // column labels' with (label, every) or (label, c), each label area as a whole. A label
    // area whose policy is select_none keeps its clicks from the select callback; the corner
    // counts as a label of both areas.
    void set_selection_policy(Context at, int policy);
    int selection_policy(int row, int column) const;
    void set_alignment(Context at, int alignment);
    // Widths of columns (and of the row-label column with column `label`) in characters or
    // pixels; a pixel width other than `unset` wins.
    void set_char_width(Context at, int chars);
    void set_pixel_width(Context at, int pixels);
    int pixel_width(int column) const;
    void set_border_type(Context at, int type);
    void set_shadow_thickness(int pixels);
    void set_frozen_columns(int columns);
    void set_visible_rows(int rows);
    void set_visible_columns(int columns);
    void set_allow_resize(bool on);
    // The labels' font with a label context, the cells' (and the edit field's) with (every,
    // every), by X font name; false, and nothing changed, when the server has no such font or
    // the context is another.
    bool set_font(Context at, const char *font_name);
    // Heights in pixels of a row (r, any column) or of every row (every, any column), new rows
    // included. Rows never given one are a line of the cells' font high; the column-label row
    // is as high as its font and lines need.
    void set_pixel_height(Context at, int pixels);
    int pixel_height(int row) const;
    // Cells show their text's line breaks as lines (as many as their rows' heights hold).
    void set_multiline(bool on);
    void set_scroll_bar_position(int horizontal, int vertical);
    // 0 keeps the user from resizing the row-label column; any other mode lets a drag of its
    // right edge with button 1 do it.
    void set_allow_cell_resize(int mode) { allow_cell_resize_ = mode; }
    // The row-label column's width on screen, in pixels.
    int row_label_width() const;

    const std::vector<CellRange> &selected() const { return selected_; }
    void set_selected(std::vector<CellRange> ranges);

    void set_select_callback(SelectCallback cb) { select_cb_ = std::move(cb); }
    void set_enter_cell_callback(EnterCellCallback cb) { enter_cb_ = std::move(cb); }
    void set_resize_callback(ResizeCallback cb) { resize_cb_ = std::move(cb); }
    void set_value_changed_callback(ValueChangedCallback cb) { changed_cb_ = std::move(cb); }

    int top_row() const;
    void set_top_row(int row);
    int left_column() const;
    void set_left_column(int column);
    void make_visible(int row, int column);
    bool cell_visible(int row, int column) const;
    void set_repaint(bool on);
    bool repaint() const { return repaint_; }
    void set_track_cursor(bool on) { track_cursor_ = on; }
    bool track_cursor() const { return track_cursor_; }

    // Ends or abandons the edit in progress; false when none could be ended.
    bool commit_edit(bool unmap);
    bool cancel_edit(bool unmap);
    // Moves the edit field into a cell, asking the enter-cell callback first.
    bool edit_cell(int row, int column, XEvent *event = nullptr);

    // Measures a text in pixels: in the cells' font, or the labels' with `label`.
    using TextMeasure = std::function<int(const std::string &, bool label)>;
    // With a measure, a cell or label too wide for its column (less `padding` pixels) shows
    // the start of each line that fits and "..."; value(), printing and the edit field keep
    // the whole text. Widening the column shows more of it.
    void set_cut_marks(TextMeasure measure, int padding);
    // What the cell (or label, with `label`) shows on the screen.
    std::string shown_value(int row, int column) const;

    // Printing covers only the first `rows` and `columns`; the others are placeholders. A
    // negative count prints all.
    void set_print_extent(int rows, int columns);

    // The whole table (every row, not only the visible ones) as PostScript pages.
    bool print_postscript(std::FILE *out, const std::vector<std::pair<int, int>> &options) const;

    // Runs the select logic for a pointer event at a cell, as the "Select" action does. Cells
    // whose selection policy is select_none neither call the callback nor select.
    void select_action(XEvent *event, int reason, int row, int column);

private:
    struct Cell {
        std::string text;
        bool has_value = false;
        bool editable = false;
        bool traversable = true;
        int policy = select_multirange;
        int alignment = align_middle_left;
        // Colours given to the cell, its column or the table; the matrix's own otherwise.
        std::optional<Pixel> background;
        std::optional<Pixel> foreground;
    };
    GridTable(Widget parent, const char *name, int rows, int columns);
    static void destroy_cb(Widget, XtPointer client, XtPointer);
    static void enter_cell_cb(Widget, XtPointer client, XtPointer call);
    static void leave_cell_cb(Widget, XtPointer client, XtPointer call);
    static void traverse_cell_cb(Widget, XtPointer client, XtPointer call);
    static void resize_column_cb(Widget, XtPointer client, XtPointer call);
    static void recut_cb(XtPointer client, XtIntervalId *);
    static void select_proc(Widget w, XEvent *event, String *params, Cardinal *count);

    // The cell (or label, -1) under a pointer event on the matrix or one of its clip windows.
    bool event_cell(const XEvent *event, int &row, int &column) const;
    // The position of a pointer event in the matrix's own window.
    bool matrix_point(const XEvent *event, int &x, int &y) const;
    // Runs a drag of the row-label column's edge; false when the event is not part of one.
    bool resize_drag(XEvent *event, int reason);
    // The row-label column's width in characters for a width in pixels, and back.
    int label_chars_for(int pixels) const;
    int label_pixels_for(int chars) const;
    void run_select(XEvent *event, int reason, int row, int column);
    template <class Fn> void for_cells(Context at, Fn fn);
    // Runs fn on the defaults that new cells of the context take: the table's and every
    // column's for every cell, a column's for every cell of that column.
    template <class Fn> void for_defaults(Context at, Fn fn);
    // Shows the cells' own colours in the matrix, which gives new cells its defaults.
    void show_colours(int first_row, int end_row, int first_column, int end_column);
    // Shows in the matrix what the rows (columns) from first up to end hold after a move.
    void show_rows(int first, int end);
    void show_columns(int first, int end);
    void show_heights(int first, int end);
    void show_fonts();
    void show_row_labels();
    // `text` as a place `pixels` wide shows it: cut with a mark when a measure is set.
    std::string cut(const std::string &text, int pixels, bool for_label) const;
    // Whether the edit field is on the cell, which then shows its whole text.
    bool in_edit(int row, int column) const;
    void show_cell(int row, int column);
    void show_column_label(int column);
    void show_row_label(int row);
    // Shows every cell and label again for the widths now on the screen; the cell being
    // edited keeps its whole text.
    void show_cuts();
    // show_cuts once the matrix has finished what it is doing (an edit's end, a drag).
    void schedule_cuts();
    int char_pixels() const;
    // Keeps the selected ranges on their cells when rows or columns come (count > 0) or go
    // (count < 0) at `position`; a range left with no cell goes.
    void renumber_selection(bool rows, int position, int count);
    Cell &cell(int row, int column) { return cells_[std::size_t(row)][std::size_t(column)]; }
    const Cell &cell(int row, int column) const {
        return cells_[std::size_t(row)][std::size_t(column)];
    }
    Cell new_cell(int column) const;
    void ensure_labels();
    void apply_widths();
    void apply_alignments();
    void show_selection();
    bool is_selected(int row) const;
    bool colour(const char *name, Pixel &out) const;

    Widget matrix_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<std::vector<Cell>> cells_;
    std::vector<Cell> column_defaults_;
    Cell defaults_;
    // One entry per column and per row, kept whether or not the labels are shown.
    std::vector<std::string> column_labels_;
    std::vector<std::string> row_labels_;
    Pixel background_ = 0;
    Pixel foreground_ = 0;
    bool have_column_labels_ = false;
    bool have_row_labels_ = false;
    std::vector<int> char_widths_;
    std::vector<int> pixel_widths_;
    int row_label_chars_ = 0;
    std::vector<int> label_alignments_;
    std::vector<CellRange> selected_;
    SelectCallback select_cb_;
    EnterCellCallback enter_cb_;
    ResizeCallback resize_cb_;
    ValueChangedCallback changed_cb_;
    bool repaint_ = true;
    bool track_cursor_ = true;
    int allow_cell_resize_ = 1;
    // A drag of the row-label column's edge in progress: where it began and from what width.
    bool resizing_ = false;
    int resize_x_ = 0;
    int resize_width_ = 0;
    int resize_row_ = -1;
    // Fonts by name, empty for the matrix's own; the matrix gets them in one render table.
    std::string label_font_;
    std::string cell_font_;
    XmRenderTable base_fonts_ = nullptr;  // the matrix's own, as it was made
    XmRenderTable shown_fonts_ = nullptr; // the one the matrix has from us, kept while it may
                                          // refer to it
    std::vector<int> row_heights_;
    // Row labels' own colours: once one is set, the labels are compound strings, each in the
    // rendition of its colour.
    std::vector<std::optional<Pixel>> row_label_colours_;
    bool coloured_row_labels_ = false;
    int new_row_height_ = unset;
    int row_label_policy_ = select_multirange;
    int column_label_policy_ = select_multirange;
    int label_border_ = border_none;
    int shadow_ = 1;
    // Double-click detection.
    Time last_press_ = 0;
    int last_row_ = -2;
    int last_column_ = -2;
    int clicks_ = 0;
    int extend_row_ = -2;
    int extend_column_ = -2;
    bool editing_ = false;
    TextMeasure measure_;
    int cut_padding_ = 0;
    // The cell the edit field is in, which shows its whole text; -1 for none.
    int edit_row_ = -1;
    int edit_column_ = -1;
    XtIntervalId cut_timer_ = 0;
    int print_rows_ = -1;
    int print_columns_ = -1;
};

} // namespace kits
