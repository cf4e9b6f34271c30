// Row tables over the spreadsheet kit. Selection is kept as one range per selected row, covering
// every column, so that counting, testing and removing a row's selection stay in step with what
// the kit shows.
#include "Table.h"

#include "kits/grid_table.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using kits::CellRange;
using kits::GridTable;
using kits::SelectEvent;

// The row a drag extends from, or -1 when there is none. It is static, so it belongs to the class
// and not to one table. DoubleClickTable keeps its own under the same name, which is why
// select_start and select_extend take the anchor as a parameter instead of reading the member.
int Table::anchor_row_ = -1;
int DoubleClickTable::anchor_row_ = -1;

namespace {

// Pixels allowed per byte of text when DoubleClickTable::create_cell widens a column: a 5-byte
// text asks for 70.
constexpr int pixels_per_char = 14;

// The first binding needs Ctrl held with Alt, Meta and Shift up. A plain Button1 press is not
// bound here, so it keeps the binding the widget already has.
const char *const table_translations = "Ctrl ~Alt ~Meta ~Shift <Btn1Down>: Select(Start) \n"
                                       "         <Btn2Down>: Select(Start) \n"
                                       "         <Btn2Up>: Select(End)";
const char *const clip_translations = "Ctrl ~Alt ~Meta ~Shift <Btn1Down>: Select(Start)\n"
                                      "<Btn2Down>: Select(Start)\n"
                                      "<Btn2Up>: Select(End)";

// Start and end row are equal. deselect_row counts on this when it erases a whole range to drop
// one row, and DoubleClickTable::get_selected_row checks for it.
CellRange whole_row(int row) { return {row, 0, row, kits::last_column}; }

// XEvent is a union, so the type has to be checked before the modifier state is read from the
// matching member. Other event types, and a null event, report no modifiers.
unsigned int event_state(const XEvent *event) {
    if (event == nullptr)
        return 0;
    switch (event->type) {
    case ButtonPress:
    case ButtonRelease: return event->xbutton.state;
    case MotionNotify: return event->xmotion.state;
    default: return 0;
    }
}

// The button of a press or release; for motion, the first button held.
unsigned int event_button(const XEvent *event) {
    if (event == nullptr)
        return 0;
    if (event->type == ButtonPress || event->type == ButtonRelease)
        return event->xbutton.button;
    // A motion event has no button field, so the held buttons are read from the state mask. With
    // buttons 1 and 2 both down the answer is Button1; with neither it is 0.
    unsigned int state = event_state(event);
    if ((state & Button1Mask) != 0)
        return Button1;
    if ((state & Button2Mask) != 0)
        return Button2;
    return 0;
}

} // namespace

Table::Table() = default;

Table::Table(Widget parent) : parent_(parent) {}

Table::~Table() {
    // The widget belongs to its parent; only the watch on it goes.
    if (table_ != nullptr)
        XtRemoveCallback(table_, XmNdestroyCallback, &Table::table_destroyed_cb, this);
}

// Must follow each assignment of a new widget to table_, with the same `this` that the destructor
// and set_table later pass to remove the callback.
void Table::watch_table() {
    if (table_ != nullptr)
        XtAddCallback(table_, XmNdestroyCallback, &Table::table_destroyed_cb, this);
}

// Once table_ is null, grid() returns null too, and the methods that test it turn into no-ops or
// return their fallback value.
void Table::table_destroyed_cb(Widget, XtPointer client, XtPointer) {
    static_cast<Table *>(client)->table_ = nullptr;
}

GridTable *Table::grid() const { return table_ != nullptr ? GridTable::from_widget(table_) : nullptr; }

// Stores the minimums first because the virtual create_table() builds the widget from them; for a
// DoubleClickTable its own version runs.
void Table::create_table(int rows, int cols) {
    min_rows_ = rows;
    min_cols_ = cols;
    create_table();
}

// Takes a column number or kits::every. The grid is not tested here, so table_ has to be set
// first, as both create_table versions do.
void Table::cell_settings(int col) {
    GridTable *g = grid();
    kits::Context at{kits::every, col};
    g->set_editable(at, false);
    g->set_traversable(at, false);
    g->set_background(at, "white");
    g->set_foreground(at, "black");
}

// Does nothing without a parent. num_cols_ is not set here, so create_cell refuses columns until
// set_num_cols has raised it.
void Table::create_table() {
    if (parent_ == nullptr)
        return;
    GridTable *g = GridTable::create(parent_, "al_table", min_rows_, min_cols_);
    table_ = g->widget();
    watch_table();
    g->set_allow_resize(false);
    // The first context is the label column beside the rows, the second the label row above the
    // columns. Neither can be selected, since selection works on data rows.
    for (kits::Context labels : {kits::Context{kits::every, kits::label},
                                 kits::Context{kits::label, kits::every}}) {
        g->set_border_type(labels, kits::border_in);
        g->set_selection_policy(labels, kits::select_none);
    }
    g->set_shadow_thickness(1);
    cell_settings(kits::every);
}

void Table::set_table(Widget table) {
    // Returning early for the same widget keeps the destroy callback from being added twice and
    // the table from being unmanaged for nothing.
    if (table == table_)
        return;
    if (table_ != nullptr) {
        XtRemoveCallback(table_, XmNdestroyCallback, &Table::table_destroyed_cb, this);
        // The old widget is hidden, not destroyed. The row, column and selection counts carry over
        // unchanged to the new one.
        XtUnmanageChild(table_);
    }
    table_ = table;
    if (table_ != nullptr) {
        watch_table();
        XtManageChild(table_);
    }
}

void Table::add_row(int position) { add_filled_row(position, nullptr, 0); }

// Copies the texts into strings, with a null entry becoming an empty cell. A null array is passed
// on as no list at all, which is different from an empty list.
void Table::add_filled_row(int position, unsigned char **values, int count) {
    std::vector<std::string> texts;
    for (int i = 0; values != nullptr && i < count; ++i)
        texts.emplace_back(values[i] != nullptr ? reinterpret_cast<char *>(values[i]) : "");
    insert_data_row(position, values != nullptr ? &texts : nullptr, false);
}

void Table::insert_data_row(int position, const std::vector<std::string> *values, bool exact) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    int left = g->left_column();
    int top = g->top_row();
    int old_rows = num_rows_;
    ++num_rows_;
    // A position past the data rows appends: the new row goes right after the last data row,
    // never behind a filler row.
    position = std::clamp(position, 0, old_rows);
    g->insert_rows(position, 1, values);
    // The exact form sets the size outright: with 3 data rows and a minimum of 10, the insert
    // makes 11 kit rows and this trims them to 10. The other form gets there by deleting the last
    // row, a filler, while the data rows are below the minimum.
    if (exact)
        g->set_num_rows(std::max(num_rows_, min_rows_));
    else if (num_rows_ < min_rows_)
        g->delete_rows(g->num_rows() - 1, 1);
    // A row inserted at or above the top pushes the shown rows down by one, so the view follows:
    // top 5 with an insert at 2 becomes 6. A top of 0 is left alone here, so that a new first row
    // can be seen.
    if (top > 0 && top >= position)
        g->set_top_row(top + 1);
    if (selected_row_ >= 0) {
        int old_selected = selected_row_;
        bool above = position <= old_selected;
        if (above)
            ++selected_row_;
        // Keeps a visible selected row at the same height on screen, even from top 0: with row 4
        // selected, an insert at 2 makes it row 5 and the top 1. Visibility is tested in the
        // leftmost shown column, so sideways scrolling does not make the row count as hidden.
        if (g->cell_visible(old_selected, left))
            g->set_top_row(top + (above ? 1 : 0));
    }
}

void Table::delete_row(int row) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    int old_top = g->top_row();
    if (row >= 0 && row < num_rows_) {
        --num_rows_;
        // Asked before the kit's row goes, because afterwards the same index names the row that
        // followed it.
        if (is_selected(row) >= 0) {
            --num_selected_;
            selected_row_ = -1;
        }
        g->delete_rows(row, 1);
        if (num_rows_ < min_rows_)
            g->insert_rows(g->num_rows(), 1);
    }
    // The rows below the deleted one moved up, so the top moves with them: top 5 with row 2
    // deleted becomes 4.
    if (old_top > 0 && old_top >= row)
        g->set_top_row(old_top - 1);
    // The view must not start past the data. With a minimum of 10, deleting row 12 of 13 while it
    // is the top leaves 12 rows, so the top becomes 11. At or below the minimum the view goes back
    // to 0.
    if (old_top >= num_rows_)
        g->set_top_row(num_rows_ > min_rows_ ? num_rows_ - 1 : 0);
}

void Table::delete_selected() {
    bool top_set = false;
    for (int row = 0; row < num_rows_;) {
        if (is_selected(row) >= 0) {
            // The row is not advanced after a delete, because the next row now has this index. The
            // call is virtual, so a DoubleClickTable removes rows its own way.
            delete_row(row);
            continue;
        }
        // Runs once, at the first row that is kept. Since the index grows only past kept rows, it
        // is still 0 here, and the view returns to the start of the table.
        if (!top_set) {
            set_top_row(row);
            top_set = true;
        }
        ++row;
    }
}

void Table::clear_all() {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    g->clear_values();
    // The kit's selection goes too: left behind it would show (and count as) selected filler.
    g->set_selected({});
    g->set_num_rows(min_rows_);
    num_rows_ = 0;
    num_selected_ = 0;
    selected_row_ = -1;
}

void Table::create_cell(int row, int col, char *text) {
    GridTable *g = grid();
    // Tested against the data counts, not the kit's size, so filler rows cannot be written: add
    // the row first, then fill its cells.
    if (g == nullptr || row < 0 || col < 0 || row >= num_rows_ || col >= num_cols_) {
        std::printf("Error: create_cell -row or column not created yet.\n");
        return;
    }
    g->set_value({row, col}, text != nullptr ? text : "");
    g->set_editable({row, col}, false);
}

void Table::create_edit_cell(int row, int col, char *text) {
    GridTable *g = grid();
    if (g == nullptr || row < 0 || col < 0 || row >= num_rows_ || col >= num_cols_) {
        std::printf("Error: create_edit_cell -row or column not created yet.\n");
        return;
    }
    g->set_value({row, col}, text != nullptr ? text : "");
    g->set_editable({row, col}, true);
    // cell_settings made the cells non-traversable, so an editable cell needs this as well as the
    // editable flag.
    g->set_traversable({row, col}, true);
}

char *Table::get_cell(int row, int col) {
    GridTable *g = grid();
    // The kit's own size is the limit here, so filler rows can be read although create_cell
    // refuses them.
    if (g == nullptr || row < 0 || col < 0 || row >= g->num_rows() || col >= g->num_columns())
        return nullptr;
    return XtNewString(g->value(row, col).c_str());
}

void Table::create_col_label(int col, char *label, int width) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    g->set_value({kits::label, col}, label != nullptr ? label : "");
    g->set_char_width({kits::every, col}, width);
    g->set_alignment({kits::label, col}, kits::align_middle_left);
}

void Table::create_row_label(int row, char *label, int width) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    g->set_value({row, kits::label}, label != nullptr ? label : "");
    g->set_char_width({row, kits::label}, width);
    g->set_alignment({row, kits::label}, kits::align_middle_right);
    // These last three calls apply to the whole table, not just to this row, so the width given by
    // the latest call is the one that stays.
    g->set_char_width({kits::every, kits::every}, width);
    g->set_pixel_width({kits::every, kits::every}, kits::unset);
    g->set_alignment({kits::every, kits::every}, kits::align_middle_left);
}

// Moves the minimum along with the count, so a call before create_table() decides how many columns
// the widget is built with. Negative counts become 0.
void Table::set_num_cols(int cols) {
    num_cols_ = min_cols_ = std::max(cols, 0);
    if (GridTable *g = grid())
        g->set_num_columns(num_cols_);
}

// Makes all the rows data rows and their number the new minimum. After set_num_rows(4), deleting
// one leaves 3 data rows and a filler.
void Table::set_num_rows(int rows) {
    num_rows_ = min_rows_ = std::max(rows, 0);
    if (GridTable *g = grid())
        g->set_num_rows(num_rows_);
}

void Table::commit(char unmap) {
    if (GridTable *g = grid())
        g->commit_edit(unmap != 0);
}

char Table::cancel(char unmap) {
    GridTable *g = grid();
    return g != nullptr && g->cancel_edit(unmap != 0) ? 1 : 0;
}

// Returns the index of the range holding the row, not a yes or no: 0 means selected, -1 means not.
// The min and max allow for a range whose end row comes before its start.
int Table::is_selected(int row) {
    GridTable *g = grid();
    if (g == nullptr)
        return -1;
    const auto &ranges = g->selected();
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (row >= std::min(ranges[i].start_row, ranges[i].end_row) &&
            row <= std::max(ranges[i].start_row, ranges[i].end_row))
            return int(i);
    return -1;
}

void Table::select_row(int row) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    // The row becomes the current one even if it was selected already, but a range is added and
    // counted only for a newly selected row. This keeps num_selected_ in step with the number of
    // ranges.
    selected_row_ = row;
    if (is_selected(row) < 0) {
        auto ranges = g->selected();
        ranges.push_back(whole_row(row));
        g->set_selected(std::move(ranges));
        ++num_selected_;
    }
}

void Table::deselect_row(int row) {
    GridTable *g = grid();
    if (g == nullptr || row < 0 || row >= num_rows_)
        return;
    int index = is_selected(row);
    if (index < 0)
        return;
    auto ranges = g->selected();
    ranges.erase(ranges.begin() + index);
    g->set_selected(std::move(ranges));
    if (--num_selected_ <= 0) {
        num_selected_ = 0;
        selected_row_ = -1;
    }
}

void Table::select_all() {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    repaint_off();
    deselect_all();
    // All ranges are built first and set in one call. Only data rows get one, so filler rows stay
    // unselected and num_rows_ is the right count.
    std::vector<CellRange> ranges;
    for (int row = 0; row < num_rows_; ++row)
        ranges.push_back(whole_row(row));
    g->set_selected(std::move(ranges));
    num_selected_ = num_rows_;
    selected_row_ = get_top_row();
    repaint_on();
}

// The counts are reset even when the widget is gone.
void Table::deselect_all() {
    if (GridTable *g = grid())
        g->set_selected({});
    num_selected_ = 0;
    selected_row_ = -1;
}

int Table::get_selected_row() { return selected_row_; }

int Table::get_top_row() {
    GridTable *g = grid();
    return g != nullptr ? g->top_row() : 0;
}

void Table::set_top_row(int row) {
    GridTable *g = grid();
    // A row equal to num_rows_ is accepted, which lets an empty table go to row 0. Rows outside
    // the limits are ignored.
    if (g != nullptr && row >= 0 && row <= num_rows_)
        g->set_top_row(row);
}

void Table::repaint_off() {
    if (GridTable *g = grid())
        g->set_repaint(false);
}

void Table::repaint_on() {
    if (GridTable *g = grid())
        g->set_repaint(true);
}

void Table::pointer_off() {
    if (GridTable *g = grid())
        g->set_track_cursor(false);
}

void Table::pointer_on() {
    if (GridTable *g = grid())
        g->set_track_cursor(true);
}

void Table::print_table(std::FILE *file) {
    if (GridTable *g = grid())
        g->print_postscript(file, {{kits::ps_font_size, 12}, {kits::ps_labels, 1},
                                   {kits::ps_margin, 18}});
}

void Table::install_select(bool on) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    // The handler calls the virtual select_cb, so a DoubleClickTable gets its own version.
    if (on)
        g->set_select_callback([this](GridTable &t, SelectEvent &ev) { select_cb(t.widget(), &ev); });
    else
        g->set_select_callback(nullptr);
    XtOverrideTranslations(table_, XtParseTranslationTable(table_translations));
    XtTranslations clips = XtParseTranslationTable(clip_translations);
    // The clip children are widgets with translations of their own, so overriding the table's does
    // not reach them.
    for (Widget clip : g->clip_children())
        XtOverrideTranslations(clip, clips);
}

void Table::allow_select(char on) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    if (on != 0) {
        g->set_background({kits::every, kits::every}, "white");
        g->set_foreground({kits::every, kits::every}, "black");
        g->set_selection_policy({kits::every, kits::every}, kits::select_multirange);
    } else {
        g->set_selection_policy({kits::every, kits::every}, kits::select_none);
    }
    install_select(on != 0);
}

// True means the row ends up selected and is the anchor; false means it was deselected and the
// anchor cleared. With rows 2 and 4 selected, a plain click on 4 leaves only 4, and a second one
// leaves nothing. Button2, or Button1 with Control, toggles the row and leaves the others alone.
bool Table::select_start(SelectEvent &ev, int &anchor, bool toggle_only) {
    unsigned int button = event_button(ev.event);
    bool control = (event_state(ev.event) & ControlMask) != 0;
    bool adding = button == Button2 || (button == Button1 && control) || toggle_only;
    anchor = ev.row;
    if (is_selected(ev.row) >= 0) {
        if (adding) {
            deselect_row(ev.row);
            anchor = -1;
            return false;
        }
        if (num_selected_ > 1) {
            deselect_all();
            select_row(ev.row);
            anchor = ev.row;
            return true;
        }
        deselect_row(ev.row);
        anchor = -1;
        return false;
    }
    if (!adding)
        deselect_all();
    select_row(ev.row);
    anchor = ev.row;
    return true;
}

void Table::select_extend(SelectEvent &ev, int anchor) {
    // Without Control the span replaces the selection, so it can shrink again: from anchor 5,
    // dragging to 3 selects 3 to 5, and moving back to 4 leaves 4 and 5. With Control the span is
    // added, and select_row skips rows already counted.
    if ((event_state(ev.event) & ControlMask) == 0)
        deselect_all();
    int from = std::min(anchor, ev.row), to = std::max(anchor, ev.row);
    for (int row = from; row <= to; ++row)
        select_row(row);
}

// The kit's own action is always refused: the wrapper changes the selection itself, so that its
// counts and the kit's ranges cannot drift apart.
void Table::select_cb(Widget, void *call_data) {
    auto *ev = static_cast<SelectEvent *>(call_data);
    if (ev == nullptr || ev->event == nullptr)
        return;
    // Set before the row is tested, so that clicks on labels and filler rows are refused as well.
    ev->doit = false;
    if (ev->row < 0 || ev->row >= num_rows_)
        return;
    repaint_off();
    ev->action_column = -1;
    switch (ev->reason) {
    case kits::reason_select_start: select_start(*ev, anchor_row_, false); break;
    case kits::reason_select_end:
        // A click that deselected its row cleared the anchor, so a drag right after it extends
        // nothing. The release sets the anchor again for a later extend.
        if (anchor_row_ < 0)
            anchor_row_ = ev->row;
        break;
    case kits::reason_select_extend:
        if (event_button(ev->event) == Button1 && anchor_row_ >= 0)
            select_extend(*ev, anchor_row_);
        break;
    default: break;
    }
    repaint_on();
}

DoubleClickTable::DoubleClickTable() = default;

DoubleClickTable::~DoubleClickTable() {
    if (table_ != nullptr) {
        Widget table = table_;
        // The callback goes and table_ is cleared before the destroy, since Xt may finish
        // destroying the widget later, when this object no longer exists. The base destructor then
        // finds null and does nothing.
        XtRemoveCallback(table, XmNdestroyCallback, &Table::table_destroyed_cb, this);
        table_ = nullptr;
        XtDestroyWidget(table);
    }
}

void DoubleClickTable::create_table() {
    if (parent_ == nullptr)
        return;
    GridTable *g = GridTable::create(parent_, "al_table", min_rows_, min_cols_);
    table_ = g->widget();
    watch_table();
    g->set_allow_resize(false);
    g->set_visible_rows(min_rows_);
    g->set_visible_columns(min_cols_);
    // Lets create_cell accept these columns at once, without a call to set_num_cols.
    num_cols_ = min_cols_;
    g->set_selection_policy({kits::every, kits::label}, kits::select_none);
    g->set_selection_policy({kits::label, kits::every}, kits::select_none);
    g->set_shadow_thickness(1);
    for (int col = 0; col < min_cols_; ++col)
        cell_settings(col);
    g->set_allow_cell_resize(2);
    g->set_frozen_columns(1);
}

// Filler rows make up the minimum and no more, as delete_row leaves them.
void DoubleClickTable::add_row(int position) { insert_data_row(position, nullptr, true); }

void DoubleClickTable::delete_row(int row) {
    GridTable *g = grid();
    if (g == nullptr || row < 0 || row >= num_rows_)
        return;
    --num_rows_;
    if (is_selected(row) >= 0) {
        --num_selected_;
        selected_row_ = -1;
    }
    g->delete_rows(row, 1);
    // Makes up the minimum with filler: with a minimum of 10, deleting one of 10 data rows leaves
    // 9 and one filler row. The view is not moved here.
    g->set_num_rows(std::max(num_rows_, min_rows_));
}

void DoubleClickTable::create_cell(int row, int col, char *text) {
    GridTable *g = grid();
    if (g == nullptr || row < 0 || col < 0 || row > num_rows_ || col > num_cols_) {
        std::printf("Error: create_cell -row or column not created yet.\n");
        return;
    }
    std::string value = text != nullptr ? text : "";
    g->set_value({row, col}, value);
    g->set_editable({row, col}, false);
    int width = pixels_per_char * int(value.size());
    // Columns only grow: a 5-byte text widens a 60-pixel column to 70, and a shorter one later
    // leaves it so.
    if (col < g->num_columns() && g->pixel_width(col) < width)
        g->set_pixel_width({kits::every, col}, width);
}

void DoubleClickTable::create_col_label(int col, char *label, int width) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    g->set_value({kits::label, col}, label != nullptr ? label : "");
    g->set_char_width({kits::every, col}, width);
    g->set_alignment({kits::label, col}, kits::align_middle_left);
    g->set_alignment({kits::every, col}, kits::align_middle_left);
    // Turns selection off for this column, so allow_select(1) has to come after the labels are
    // made.
    g->set_selection_policy({kits::every, col}, kits::select_none);
}

void DoubleClickTable::allow_select(char on) {
    GridTable *g = grid();
    if (g == nullptr)
        return;
    g->set_selection_policy({kits::every, kits::every},
                            on != 0 ? kits::select_multirange : kits::select_none);
    install_select(on != 0);
}

// Gives a row only when exactly one is selected; none or several give -1. The row is read from the
// kit's range, not from selected_row_.
int DoubleClickTable::get_selected_row() {
    GridTable *g = grid();
    if (g == nullptr || num_selected_ != 1 || g->selected().empty())
        return -1;
    const CellRange &first = g->selected().front();
    return first.start_row == first.end_row ? first.start_row : -1;
}

void DoubleClickTable::add_double_click_row_call_back(void (*fn)(void *), void *data) {
    if (num_double_ >= max_callbacks) {
        std::fprintf(stderr, "DoubleClickTable::set_double_click_row_call_back: "
                             "Exceeded MAX registered table callbacks!\n");
        return;
    }
    // Function and data share an index, so the count goes up only after both are stored. Functions
    // run in the order they were added, and one beyond the five slots is reported and dropped.
    double_fns_[num_double_] = fn;
    double_data_[num_double_++] = data;
}

void DoubleClickTable::add_single_click_row_call_back(void (*fn)(void *), void *data) {
    if (num_single_ >= max_callbacks) {
        std::fprintf(stderr, "DoubleClickTable::set_single_click_row_call_back: "
                             "Exceeded MAX registered table callbacks!\n");
        return;
    }
    single_fns_[num_single_] = fn;
    single_data_[num_single_++] = data;
}

void DoubleClickTable::single_clicks() {
    for (int i = 0; i < num_single_; ++i)
        if (single_fns_[i] != nullptr)
            single_fns_[i](single_data_[i]);
}

void DoubleClickTable::select_cb(Widget, void *call_data) {
    auto *ev = static_cast<SelectEvent *>(call_data);
    if (ev == nullptr || ev->event == nullptr)
        return;
    ev->doit = false;
    if (ev->row < 0 || ev->row >= num_rows_)
        return;
    repaint_off();
    ev->action_column = -1;
    unsigned int button = event_button(ev->event);
    switch (ev->reason) {
    case kits::reason_select_start:
        // A double click with Button1 runs only the double-click functions and leaves the
        // selection as it is.
        if (ev->click_count >= 2 && button == Button1) {
            for (int i = 0; i < num_double_; ++i)
                if (double_fns_[i] != nullptr)
                    double_fns_[i](double_data_[i]);
        } else if (ev->click_count >= 2 && button == Button2) {
            select_start(*ev, anchor_row_, true);
            single_clicks();
        } else {
            select_start(*ev, anchor_row_, false);
            // Called after select_start, so the functions see the new selection. They run while
            // repainting is still off.
            single_clicks();
        }
        break;
    case kits::reason_select_end:
        if (anchor_row_ < 0)
            anchor_row_ = ev->row;
        // The release reports too, so the functions can run more than once for a single click and
        // have to allow for that.
        single_clicks();
        break;
    case kits::reason_select_extend:
        if (button == Button1 && anchor_row_ >= 0) {
            select_extend(*ev, anchor_row_);
            single_clicks();
        }
        break;
    default: break;
    }
    repaint_on();
}
