// The spreadsheet table on an Xbae matrix. The matrix draws and edits; this class keeps the
// cell attributes the matrix has no notion of (editable, traversable, selection policy) and the
// selection as ranges, and runs the select callback from its own pointer actions.
#include "kits/grid_table.h"

#include <X11/IntrinsicP.h>
#include <Xbae/Matrix.h>
#include <Xbae/MatrixP.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace kits {
namespace {

// Keeps a model of a table (whole cell texts, attributes, labels, sizes, selected ranges) and
// pushes it into an Xbae matrix, which may show shortened text. Value and size setters record a
// change in the model, then show and apply methods copy it across. User input comes back through
// matrix callbacks, which track the edit and store typed text, and through the Select action,
// which turns pointer events into ranges. The per-row and per-column vectors must stay as long as
// rows_ and columns_, so inserting and deleting change matrix and vectors together. This map leads
// from a widget to its table until the matrix is destroyed.
std::map<Widget, GridTable *> &tables() {
    static std::map<Widget, GridTable *> all;
    return all;
}

bool is_clip(Widget w) {
    return std::strcmp(XtClass(w)->core_class.class_name, "XbaeClip") == 0;
}

// Only the remainder by 3 counts, which is the horizontal part: 1, 4 and 7 all give the centre. A
// negative value never matches 1 or 2 and so falls to the beginning.
unsigned char xm_alignment(int alignment) {
    switch (alignment % 3) {
    case 1: return XmALIGNMENT_CENTER;
    case 2: return XmALIGNMENT_END;
    default: return XmALIGNMENT_BEGINNING;
    }
}

// show_fonts registers a rendition under this tag and show_row_labels marks text with it, so both
// must get the tag from here or the colour is not found.
std::string colour_tag(Pixel px) { return "qx_label_" + std::to_string(px); }

// An X font by name as a rendition of the matrix under `tag`, or null when there is none.
XmRendition font_rendition(Widget matrix, const std::string &name, const char *tag) {
    if (name.empty())
        return nullptr;
    // Loaded only to learn whether the server has the font. It is freed again at once, and the
    // rendition is made from the name, not from this structure.
    XFontStruct *font = XLoadQueryFont(XtDisplay(matrix), name.c_str());
    if (font == nullptr)
        return nullptr;
    XFreeFont(XtDisplay(matrix), font);
    Arg args[2];
    XtSetArg(args[0], XmNfontName, name.c_str());
    XtSetArg(args[1], XmNfontType, XmFONT_IS_FONT);
    // The caller owns the rendition and must free it with XmRenditionFree.
    return XmRenditionCreate(matrix, const_cast<char *>(tag), args, 2);
}

// Both buttons run the same action; run_select later reads the button from the event, where a
// press of button 2 counts as adding a range. The parameter words must match the ones select_proc
// compares.
const char *const select_translations = "<Btn1Down>: Select(Start)\n"
                                        "<Btn1Motion>: Select(Extend)\n"
                                        "<Btn1Up>: Select(End)\n"
                                        "<Btn2Down>: Select(Start)\n"
                                        "<Btn2Motion>: Select(Extend)\n"
                                        "<Btn2Up>: Select(End)";

// On every change of a column width Xbae looks up the width of the column its edit field is
// attached to, and reads before its array of widths when the field is attached to none (while
// the table is made, after columns are deleted). This attaches the field to column 0 while it
// lives and then puts it back.
class FieldOnAColumn {
public:
    // field_ doubles as the note that there is something to put back: it is cleared when there is
    // no field, no column to attach to, or a valid column already. With 3 columns, an attached
    // column of -1 or 3 moves the field to 0, while 0 to 2 leave it alone.
    FieldOnAColumn(Widget matrix, Widget field) : field_(field) {
        if (field_ == nullptr)
            return;
        XtVaGetValues(field_, XmNattachColumn, &column_, nullptr);
        int columns = XbaeMatrixNumColumns(matrix);
        if (columns == 0 || (column_ >= 0 && column_ < columns))
            field_ = nullptr;
        else
            XtVaSetValues(field_, XmNattachColumn, 0, nullptr);
    }
    ~FieldOnAColumn() {
        if (field_ != nullptr)
            XtVaSetValues(field_, XmNattachColumn, column_, nullptr);
    }
    // A copy would put the column back a second time, possibly after the field had moved on.
    FieldOnAColumn(const FieldOnAColumn &) = delete;
    FieldOnAColumn &operator=(const FieldOnAColumn &) = delete;

private:
    Widget field_;
    int column_ = -1;
};

} // namespace

// Negative sizes become 0, because the constructor converts them to std::size_t, where they would
// turn into huge lengths. The object lives as long as its matrix: destroy_cb deletes it, so the
// caller must not.
GridTable *GridTable::create(Widget parent, const char *name, int rows, int columns) {
    return new GridTable(parent, name, std::max(rows, 0), std::max(columns, 0));
}

// Climbs from w through its parents, so that a clip or any other widget inside the matrix leads to
// its table. Returns null for a null widget or when no ancestor is registered.
GridTable *GridTable::from_widget(Widget w) {
    for (; w != nullptr; w = XtParent(w)) {
        auto it = tables().find(w);
        if (it != tables().end())
            return it->second;
    }
    return nullptr;
}

// The order counts: the matrix is made first because every later step sets or reads its resources,
// and the vectors are filled before apply_widths, which indexes them for each column. Translations
// come last, once the clip children can be listed.
GridTable::GridTable(Widget parent, const char *name, int rows, int columns)
    : rows_(rows), columns_(columns) {
    // The static flag registers the action once, however many tables are made.
    static bool actions_added = false;
    XtAppContext app = XtWidgetToApplicationContext(parent);
    if (!actions_added) {
        static XtActionsRec actions[] = {{const_cast<char *>("Select"), &GridTable::select_proc}};
        XtAppAddActions(app, actions, XtNumber(actions));
        actions_added = true;
    }
    matrix_ = XtVaCreateManagedWidget(name, xbaeMatrixWidgetClass, parent, XmNrows, rows,
                                      XmNcolumns, columns, XmNcolumnWidthInPixels, True,
                                      XmNcellShadowThickness, shadow_, XmNgridType,
                                      XmGRID_CELL_SHADOW, XmNallowColumnResize, False,
                                      // A selection leaves the view where the user has it.
                                      XmNselectScrollVisible, False, nullptr);
    // Selected cells in Motif's select colour for the background rather than reversed video.
    Pixel background = 0, foreground = 0, top = 0, bottom = 0, select = 0;
    Colormap map = 0;
    XtVaGetValues(matrix_, XmNbackground, &background, XmNforeground, &foreground, XmNcolormap,
                  &map, nullptr);
    XmGetColors(XtScreen(matrix_), map, background, nullptr, &top, &bottom, &select);
    XtVaSetValues(matrix_, XmNselectedBackground, select, XmNselectedForeground, foreground,
                  nullptr);
    background_ = background;
    foreground_ = foreground;
    XmRenderTable fonts = nullptr;
    XtVaGetValues(matrix_, XmNrenderTable, &fonts, nullptr);
    // An own copy of the fonts the matrix starts with. show_fonts begins from it each time, so one
    // font change does not pile up on the one before.
    base_fonts_ = fonts != nullptr ? XmRenderTableCopy(fonts, nullptr, 0) : nullptr;
    column_labels_.assign(std::size_t(columns), std::string());
    row_labels_.assign(std::size_t(rows), std::string());
    row_heights_.assign(std::size_t(rows), unset);
    row_label_colours_.assign(std::size_t(rows), std::nullopt);
    tables()[matrix_] = this;
    XtAddCallback(matrix_, XmNdestroyCallback, &GridTable::destroy_cb, this);
    XtAddCallback(matrix_, XmNenterCellCallback, &GridTable::enter_cell_cb, this);
    XtAddCallback(matrix_, XmNleaveCellCallback, &GridTable::leave_cell_cb, this);
    XtAddCallback(matrix_, XmNtraverseCellCallback, &GridTable::traverse_cell_cb, this);
    XtAddCallback(matrix_, XmNresizeColumnCallback, &GridTable::resize_column_cb, this);
    column_defaults_.assign(std::size_t(columns), defaults_);
    cells_.assign(std::size_t(rows), std::vector<Cell>(std::size_t(columns), defaults_));
    // A column starts 10 characters wide, the same number insert_columns uses; with no cell font
    // chosen char_pixels gives 8, so that is 80 pixels.
    char_widths_.assign(std::size_t(columns), 10);
    pixel_widths_.assign(std::size_t(columns), unset);
    label_alignments_.assign(std::size_t(columns), align_middle_left);
    // Not given at creation: the matrix asks for a size from the widths it is made with, and
    // the tools' windows are laid out around the one its own default widths give.
    apply_widths();
    XtTranslations table = XtParseTranslationTable(select_translations);
    XtOverrideTranslations(matrix_, table);
    // Pointer events over cells and labels arrive at the clip windows, so these need the
    // translations as well as the matrix.
    for (Widget clip : clip_children())
        XtOverrideTranslations(clip, table);
}

// Runs when Xt destroys the matrix and ends the object's life with it. The pending timer has to go
// before the delete, or recut_cb would be called with a pointer to a deleted table.
void GridTable::destroy_cb(Widget w, XtPointer client, XtPointer) {
    tables().erase(w);
    auto *self = static_cast<GridTable *>(client);
    if (self->cut_timer_ != 0)
        XtRemoveTimeOut(self->cut_timer_);
    // The object owns both tables: the copy taken at creation and the last one show_fonts built.
    // Either may be null.
    for (XmRenderTable fonts : {self->base_fonts_, self->shown_fonts_})
        if (fonts != nullptr)
            XmRenderTableFree(fonts);
    delete static_cast<GridTable *>(client);
}

std::vector<Widget> GridTable::clip_children() const {
    std::vector<Widget> clips;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(matrix_, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        if (is_clip(children[i]))
            clips.push_back(children[i]);
    return clips;
}

Widget GridTable::text_field() const {
    Widget text = nullptr;
    XtVaGetValues(matrix_, XmNtextField, &text, nullptr);
    return text;
}

// A new cell inherits the attributes of its column's default, or of the table's default when the
// column is out of range, but not a text.
GridTable::Cell GridTable::new_cell(int column) const {
    Cell c = column >= 0 && column < int(column_defaults_.size())
                 ? column_defaults_[std::size_t(column)]
                 : defaults_;
    c.text.clear();
    return c;
}

// Calls fn with a changeable reference for each cell the context names, `every` standing for the
// whole axis. Upper bounds are clamped, so row 9 of a 5-row table gives an empty loop; a negative
// index that is not `every` returns at once.
template <class Fn> void GridTable::for_cells(Context at, Fn fn) {
    int r0 = at.row == every ? 0 : at.row, r1 = at.row == every ? rows_ - 1 : at.row;
    int c0 = at.column == every ? 0 : at.column, c1 = at.column == every ? columns_ - 1 : at.column;
    if (r0 < 0 || c0 < 0)
        return;
    for (int r = r0; r <= std::min(r1, rows_ - 1); ++r)
        for (int c = c0; c <= std::min(c1, columns_ - 1); ++c)
            fn(r, c, cell(r, c));
}

// Defaults describe whole columns, so they change only when the context takes in every row. With
// every column too, the table's default and all column defaults change; with one column, only that
// column's; a single row changes none. insert_rows and insert_columns copy these defaults into new
// cells.
template <class Fn> void GridTable::for_defaults(Context at, Fn fn) {
    if (at.row != every)
        return;
    if (at.column == every) {
        fn(defaults_);
        for (auto &d : column_defaults_)
            fn(d);
    } else if (at.column >= 0 && at.column < columns_) {
        fn(column_defaults_[std::size_t(at.column)]);
    }
}

// The end bounds are exclusive. Each cell in the area is written, also those with no colour of
// their own, so that a colour left behind by a cell that has moved away is overwritten with the
// table's.
void GridTable::show_colours(int first_row, int end_row, int first_column, int end_column) {
    for (int r = std::max(first_row, 0); r < std::min(end_row, rows_); ++r)
        for (int c = std::max(first_column, 0); c < std::min(end_column, columns_); ++c) {
            const Cell &cl = cell(r, c);
            XbaeMatrixSetCellBackground(matrix_, r, c, cl.background.value_or(background_));
            XbaeMatrixSetCellColor(matrix_, r, c, cl.foreground.value_or(foreground_));
        }
}

// Rows come and go at the end: going from 5 to 8 inserts 3 at position 5, going from 5 to 3
// deletes 2 from position 3.
void GridTable::set_num_rows(int rows) {
    rows = std::max(rows, 0);
    if (rows > rows_)
        insert_rows(rows_, rows - rows_);
    else if (rows < rows_)
        delete_rows(rows, rows_ - rows);
}

void GridTable::set_num_columns(int columns) {
    columns = std::max(columns, 0);
    if (columns > columns_)
        insert_columns(columns_, columns - columns_);
    else if (columns < columns_)
        delete_columns(columns, columns_ - columns);
}

void GridTable::insert_columns(int position, int count) {
    if (count <= 0)
        return;
    // A position past the end appends, and a negative one inserts at the front.
    position = std::clamp(position, 0, columns_);
    // Pixels, because the matrix is made with XmNcolumnWidthInPixels: 10 characters of 8 pixels
    // give 80.
    std::vector<short> widths(std::size_t(count), short(10 * char_pixels()));
    std::vector<String> labels(std::size_t(count), const_cast<char *>(""));
    XbaeMatrixAddColumns(matrix_, position, nullptr, have_column_labels_ ? labels.data() : nullptr,
                         widths.data(), nullptr, nullptr, nullptr, nullptr, count);
    auto at = [position](auto &list) { return list.begin() + position; };
    // The same position is opened in each per-column vector, so that one index keeps describing
    // one column in all of them.
    column_defaults_.insert(at(column_defaults_), std::size_t(count), defaults_);
    char_widths_.insert(at(char_widths_), std::size_t(count), 10);
    pixel_widths_.insert(at(pixel_widths_), std::size_t(count), unset);
    label_alignments_.insert(at(label_alignments_), std::size_t(count), align_middle_left);
    column_labels_.insert(at(column_labels_), std::size_t(count), std::string());
    // The new columns' defaults are plain copies of defaults_, so their cells can be copied from
    // it directly.
    for (auto &row : cells_)
        row.insert(at(row), std::size_t(count), defaults_);
    // Raised only after the vectors have grown, since the calls below index them up to columns_.
    columns_ += count;
    renumber_selection(false, position, count);
    show_colours(0, rows_, position, position + count);
    apply_widths();
    apply_alignments();
    show_selection();
}

void GridTable::delete_columns(int position, int count) {
    if (position < 0 || position >= columns_ || count <= 0)
        return;
    // Trims the count to what exists: with 6 columns, deleting 5 from position 4 removes 2.
    // Without this the erase calls would run past the end of the vectors.
    count = std::min(count, columns_ - position);
    XbaeMatrixDeleteColumns(matrix_, position, count);
    auto erase = [position, count](auto &list) {
        list.erase(list.begin() + position, list.begin() + position + count);
    };
    erase(column_defaults_);
    erase(char_widths_);
    erase(pixel_widths_);
    erase(label_alignments_);
    erase(column_labels_);
    for (auto &row : cells_)
        erase(row);
    columns_ -= count;
    renumber_selection(false, position, -count);
    apply_alignments();
    show_selection();
}

// Moves the stored ranges along after an insertion (positive count) or a deletion (negative
// count). An end equal to last_row or last_column means that the range is open to the end, so it
// is not shifted. A range stored back to front comes out in ascending order along the changed
// axis.
void GridTable::renumber_selection(bool rows, int position, int count) {
    int limit = rows ? last_row : last_column;
    std::vector<CellRange> kept;
    for (CellRange r : selected_) {
        int &a = rows ? r.start_row : r.start_column;
        int &b = rows ? r.end_row : r.end_column;
        int lo = std::min(a, b), hi = std::max(a, b);
        // Inserting 2 rows at 3 turns the range 2 to 5 into 2 to 7, because the insertion falls
        // inside it, and 3 to 5 into 5 to 7, because it falls in front.
        if (count > 0) {
            lo += lo >= position && lo != limit ? count : 0;
            hi += hi >= position && hi != limit ? count : 0;
        } else {
            // Deleting rows 3 and 4 gives gone 2 and end 4. The range 2 to 6 becomes 2 to 4, and 4
            // to 8 becomes 3 to 6. The range 3 to 4 becomes 3 to 2, which is empty, and is
            // dropped.
            int gone = -count, end = position + gone - 1;
            int new_lo = lo == limit || lo < position ? lo : (lo > end ? lo - gone : position);
            int new_hi = hi == limit || hi < position ? hi : (hi > end ? hi - gone : position - 1);
            if (new_lo > new_hi)
                continue;
            lo = new_lo;
            hi = new_hi;
        }
        a = lo;
        b = hi;
        kept.push_back(r);
    }
    selected_ = std::move(kept);
}

namespace {
// Moves `count` entries at `position` so that they begin at `destination`, the entries between
// closing up behind them.
template <typename List> void move_block(List &list, int position, int count, int destination) {
    // The span from lo to hi covers both the old and the new place of the block; entries outside
    // it do not move.
    int lo = std::min(position, destination), hi = std::max(position, destination) + count;
    auto first = list.begin() + lo, last = list.begin() + hi;
    // In a b c d e, moving the 2 entries at 3 to 1 rotates d to the front of the span and gives a
    // d e b c. Moving the 2 entries at 1 to 3 takes the other branch and gives the same list.
    if (destination < position)
        std::rotate(first, list.begin() + position, last);
    else
        std::rotate(first, first + count, last);
}
} // namespace

// Does nothing unless the block lies wholly inside the table both before and after the move. The
// matrix is not asked to move anything: the vectors are rotated, and the rows from lo up to but
// not including hi are written to it again from the model. The selected ranges keep their row
// numbers.
void GridTable::move_rows(int position, int count, int destination) {
    if (position < 0 || count <= 0 || position + count > rows_ || destination < 0 ||
        destination + count > rows_ || destination == position)
        return;
    int lo = std::min(position, destination), hi = std::max(position, destination) + count;
    auto move = [&](auto &list) { move_block(list, position, count, destination); };
    move(cells_);
    move(row_labels_);
    move(row_heights_);
    move(row_label_colours_);
    show_rows(lo, hi);
}

// Works as move_rows does. The column defaults travel too, so that rows inserted later still get
// the right attributes under each column.
void GridTable::move_columns(int position, int count, int destination) {
    if (position < 0 || count <= 0 || position + count > columns_ || destination < 0 ||
        destination + count > columns_ || destination == position)
        return;
    int lo = std::min(position, destination), hi = std::max(position, destination) + count;
    auto move = [&](auto &list) { move_block(list, position, count, destination); };
    move(column_defaults_);
    move(char_widths_);
    move(pixel_widths_);
    move(label_alignments_);
    move(column_labels_);
    // Cells are stored row by row, so a column move has to rotate each row separately.
    for (auto &row : cells_)
        move(row);
    show_columns(lo, hi);
}

// Exchanges the entries of each per-row vector and writes just the two rows again; equal or
// out-of-range indexes change nothing.
void GridTable::swap_rows(int a, int b) {
    if (a < 0 || b < 0 || a >= rows_ || b >= rows_ || a == b)
        return;
    std::swap(cells_[std::size_t(a)], cells_[std::size_t(b)]);
    std::swap(row_labels_[std::size_t(a)], row_labels_[std::size_t(b)]);
    std::swap(row_heights_[std::size_t(a)], row_heights_[std::size_t(b)]);
    std::swap(row_label_colours_[std::size_t(a)], row_label_colours_[std::size_t(b)]);
    show_rows(a, a + 1);
    show_rows(b, b + 1);
}

void GridTable::swap_columns(int a, int b) {
    if (a < 0 || b < 0 || a >= columns_ || b >= columns_ || a == b)
        return;
    auto swap = [a, b](auto &list) { std::swap(list[std::size_t(a)], list[std::size_t(b)]); };
    swap(column_defaults_);
    swap(char_widths_);
    swap(pixel_widths_);
    swap(label_alignments_);
    swap(column_labels_);
    for (auto &row : cells_)
        swap(row);
    show_columns(a, a + 1);
    show_columns(b, b + 1);
}

// Copies the rows from first up to but not including end out of the model into the matrix, which
// serves both moves and swaps.
void GridTable::show_rows(int first, int end) {
    // Redisplay is held back so that the changes appear together. When set_repaint has already
    // switched it off, this method neither disables nor enables it, so the caller's setting stays
    // in force at the end.
    if (repaint_)
        XbaeMatrixDisableRedisplay(matrix_);
    for (int r = first; r < end; ++r) {
        for (int c = 0; c < columns_; ++c)
            show_cell(r, c);
        // Coloured labels are handed over as one complete list by show_row_labels below, not one
        // at a time.
        if (have_row_labels_ && !coloured_row_labels_)
            show_row_label(r);
    }
    show_row_labels();
    show_colours(first, end, 0, columns_);
    show_heights(first, end);
    if (repaint_)
        XbaeMatrixEnableRedisplay(matrix_, True);
}

void GridTable::show_columns(int first, int end) {
    if (repaint_)
        XbaeMatrixDisableRedisplay(matrix_);
    for (int c = first; c < end; ++c) {
        for (int r = 0; r < rows_; ++r)
            show_cell(r, c);
        if (have_column_labels_)
            show_column_label(c);
    }
    show_colours(0, rows_, first, end);
    // The texts above were cut to the widths the matrix had before. This call sets the widths that
    // now belong to the columns and cuts the texts again.
    apply_widths();
    apply_alignments();
    if (repaint_)
        XbaeMatrixEnableRedisplay(matrix_, True);
}

// New rows start from the column defaults. When values are given they fill the first new row only:
// surplus values are dropped, and columns beyond the list stay without a value.
void GridTable::insert_rows(int position, int count, const std::vector<std::string> *values) {
    if (count <= 0)
        return;
    position = std::clamp(position, 0, rows_);
    std::vector<std::vector<Cell>> fresh(static_cast<std::size_t>(count));
    for (auto &row : fresh)
        for (int c = 0; c < columns_; ++c)
            row.push_back(new_cell(c));
    if (values != nullptr)
        for (int c = 0; c < columns_ && std::size_t(c) < values->size(); ++c) {
            fresh[0][std::size_t(c)].text = (*values)[std::size_t(c)];
            fresh[0][std::size_t(c)].has_value = true;
        }
    // These pointers borrow the strings inside `fresh`, one row after another, so `fresh` must
    // stay untouched until the matrix has taken the rows.
    std::vector<String> texts;
    for (auto &row : fresh)
        for (auto &c : row)
            texts.push_back(const_cast<char *>(c.text.c_str()));
    std::vector<String> labels(std::size_t(count), const_cast<char *>(""));
    XbaeMatrixAddRows(matrix_, position, columns_ > 0 ? texts.data() : nullptr,
                      have_row_labels_ ? labels.data() : nullptr, nullptr, count);
    cells_.insert(cells_.begin() + position, fresh.begin(), fresh.end());
    row_labels_.insert(row_labels_.begin() + position, std::size_t(count), std::string());
    // A height set for every row is remembered in new_row_height_ and so holds for rows added
    // later as well.
    row_heights_.insert(row_heights_.begin() + position, std::size_t(count), new_row_height_);
    row_label_colours_.insert(row_label_colours_.begin() + position, std::size_t(count),
                              std::nullopt);
    rows_ += count;
    // The matrix was given the whole texts. With a measure set, the one row that has values is
    // shown again so that wide ones are cut; this needs cells_ and rows_ to be up to date.
    if (measure_ && values != nullptr)
        for (int c = 0; c < columns_; ++c)
            show_cell(position, c);
    show_heights(position, position + count);
    show_row_labels();
    renumber_selection(true, position, count);
    // Xbae gives new cells the default colours: give them their column's again.
    show_colours(position, position + count, 0, columns_);
    show_selection();
}

void GridTable::delete_rows(int position, int count) {
    if (position < 0 || position >= rows_ || count <= 0)
        return;
    count = std::min(count, rows_ - position);
    // The matrix deletes first, while rows_ and its own row count still agree.
    XbaeMatrixDeleteRows(matrix_, position, count);
    cells_.erase(cells_.begin() + position, cells_.begin() + position + count);
    row_labels_.erase(row_labels_.begin() + position, row_labels_.begin() + position + count);
    row_heights_.erase(row_heights_.begin() + position, row_heights_.begin() + position + count);
    row_label_colours_.erase(row_label_colours_.begin() + position,
                             row_label_colours_.begin() + position + count);
    // Must come before show_row_labels, which builds one label for each of rows_.
    rows_ -= count;
    show_row_labels();
    renumber_selection(true, position, -count);
    show_selection();
}

// Gives the matrix a full set of empty labels once, before the first single label is set. The flag
// also tells insert_columns to pass labels for new columns.
void GridTable::ensure_labels() {
    if (!have_column_labels_) {
        std::vector<String> labels(std::size_t(columns_), const_cast<char *>(""));
        XtVaSetValues(matrix_, XmNcolumnLabels, labels.data(), nullptr);
        have_column_labels_ = true;
    }
}

// The `label` row and the `label` column are dealt with first; what remains addresses cells, where
// `every` may fill whole rows or columns. The model keeps the text whole, and the show calls put
// the possibly shortened form into the matrix.
void GridTable::set_value(Context at, const std::string &text) {
    if (at.row == label) {
        // The label row is set up even when the column turns out to be outside the table; only the
        // text is dropped then.
        ensure_labels();
        if (at.column >= 0 && at.column < columns_) {
            column_labels_[std::size_t(at.column)] = text;
            show_column_label(at.column);
        }
        return;
    }
    if (at.column == label) {
        if (at.row < 0 || at.row >= rows_)
            return;
        // The matrix gets its row labels as a whole list the first time one is set; from then on
        // single labels can be replaced.
        if (!have_row_labels_) {
            std::vector<String> labels(std::size_t(rows_), const_cast<char *>(""));
            XtVaSetValues(matrix_, XmNrowLabels, labels.data(), nullptr);
            have_row_labels_ = true;
        }
        row_labels_[std::size_t(at.row)] = text;
        if (coloured_row_labels_)
            show_row_labels();
        else
            show_row_label(at.row);
        return;
    }
    for_cells(at, [&](int r, int c, Cell &cl) {
        cl.text = text;
        cl.has_value = true;
        show_cell(r, c);
    });
}

// Answers from the model, so the text comes back whole even where the matrix shows it cut. A
// position outside the table gives an empty string.
std::string GridTable::value(int row, int column) const {
    if (row == label)
        return column >= 0 && std::size_t(column) < column_labels_.size()
                   ? column_labels_[std::size_t(column)]
                   : std::string();
    if (column == label)
        return row >= 0 && std::size_t(row) < row_labels_.size() ? row_labels_[std::size_t(row)]
                                                                : std::string();
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return {};
    return cell(row, column).text;
}

// Tells a cell that was set to an empty text, which counts as having a value, from one that was
// not set.
bool GridTable::has_value(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_ &&
           cell(row, column).has_value;
}

// Returns counts rather than indexes: when only row 2, column 4 has a value the result is {3, 5},
// and a table without values gives {0, 0}.
std::pair<int, int> GridTable::value_extent() const {
    int rows = 0, columns = 0;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            if (cell(r, c).has_value) {
                rows = std::max(rows, r + 1);
                columns = std::max(columns, c + 1);
            }
    return {rows, columns};
}

void GridTable::clear_values() {
    // The edit has to end first: a field left open could later commit its old text into a cleared
    // cell, and the cell under it would be treated as being edited.
    cancel_edit(true);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            cell(r, c).text.clear();
            cell(r, c).has_value = false;
            XbaeMatrixSetCell(matrix_, r, c, const_cast<char *>(""));
        }
}

// Changes the matching defaults along with the cells, so that rows or columns added later agree
// with those already there. set_traversable and the other attribute setters follow the same
// pattern.
void GridTable::set_editable(Context at, bool on) {
    auto set = [&](Cell &c) { c.editable = on; };
    for_defaults(at, set);
    for_cells(at, [&](int, int, Cell &c) { set(c); });
}

void GridTable::set_traversable(Context at, bool on) {
    auto set = [&](Cell &c) { c.traversable = on; };
    for_defaults(at, set);
    for_cells(at, [&](int, int, Cell &c) { set(c); });
}

bool GridTable::editable(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_ &&
           cell(row, column).editable;
}

bool GridTable::traversable(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_ &&
           cell(row, column).traversable;
}

// Leaves `out` unchanged when it returns false, which happens for a null name or when the colour
// cannot be allocated.
bool GridTable::colour(const char *name, Pixel &out) const {
    if (name == nullptr)
        return false;
    Display *dpy = XtDisplay(matrix_);
    Colormap map = DefaultColormapOfScreen(XtScreen(matrix_));
    XColor exact, screen;
    if (XAllocNamedColor(dpy, map, name, &screen, &exact) == 0)
        return false;
    // The pixel comes from the first of the two results, the colour the screen really provides;
    // the other describes the named colour as defined.
    out = screen.pixel;
    return true;
}

void GridTable::set_background(Context at, const char *colour_name) {
    Pixel px;
    if (!colour(colour_name, px))
        return;
    // The matrix has one background for all column labels and one for all row labels, so the other
    // index of the context does not matter here.
    if (at.row == label || at.column == label) {
        XtVaSetValues(matrix_, at.row == label ? XmNcolumnLabelBackground : XmNrowLabelBackground,
                      px, nullptr);
        return;
    }
    for_defaults(at, [&](Cell &c) { c.background = px; });
    for_cells(at, [&](int r, int c, Cell &cl) {
        cl.background = px;
        XbaeMatrixSetCellBackground(matrix_, r, c, px);
    });
}

void GridTable::set_foreground(Context at, const char *colour_name) {
    Pixel px;
    if (colour(colour_name, px))
        set_foreground_pixel(at, px);
}

void GridTable::set_foreground_pixel(Context at, Pixel px) {
    // A single row label may have its own colour, which the matrix's one row-label colour cannot
    // express. The labels then change over to tagged strings: show_fonts has to run first, so that
    // the rendition for the colour exists when show_row_labels refers to it.
    if (at.column == label && at.row >= 0) {
        if (at.row < rows_) {
            row_label_colours_[std::size_t(at.row)] = px;
            coloured_row_labels_ = true;
            show_fonts();
            show_row_labels();
        }
        return;
    }
    if (at.row == label || at.column == label) {
        XtVaSetValues(matrix_, at.row == label ? XmNcolumnLabelColor : XmNrowLabelColor, px,
                      nullptr);
        return;
    }
    for_defaults(at, [&](Cell &c) { c.foreground = px; });
    for_cells(at, [&](int r, int c, Cell &cl) {
        cl.foreground = px;
        XbaeMatrixSetCellColor(matrix_, r, c, px);
    });
}

void GridTable::set_selected_background(const char *colour_name) {
    Pixel px;
    if (colour(colour_name, px))
        XtVaSetValues(matrix_, XmNselectedBackground, px, nullptr);
}

// Label policies are kept once for the row labels and once for the column labels, not for each
// label. A context that names the corner sets both.
void GridTable::set_selection_policy(Context at, int policy) {
    if (at.row == label || at.column == label) {
        if (at.column == label)
            row_label_policy_ = policy;
        if (at.row == label)
            column_label_policy_ = policy;
        return;
    }
    auto set = [&](Cell &c) { c.policy = policy; };
    for_defaults(at, set);
    for_cells(at, [&](int, int, Cell &c) { set(c); });
}

// The corner belongs to both label strips and gets the smaller of their two policies. Any other
// position outside the table gives select_none, so callers need no bounds check of their own.
int GridTable::selection_policy(int row, int column) const {
    if (row == label && column == label)
        return std::min(row_label_policy_, column_label_policy_);
    if (column == label)
        return row >= 0 && row < rows_ ? row_label_policy_ : select_none;
    if (row == label)
        return column >= 0 && column < columns_ ? column_label_policy_ : select_none;
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return select_none;
    return cell(row, column).policy;
}

void GridTable::set_alignment(Context at, int alignment) {
    // Column labels are aligned one by one, while the row labels share a single alignment, which
    // goes straight to the matrix.
    if (at.row == label) {
        if (at.column == every)
            std::fill(label_alignments_.begin(), label_alignments_.end(), alignment);
        else if (at.column >= 0 && at.column < columns_)
            label_alignments_[std::size_t(at.column)] = alignment;
    } else if (at.column == label) {
        XtVaSetValues(matrix_, XmNrowLabelAlignment, xm_alignment(alignment), nullptr);
        return;
    } else {
        auto set = [&](Cell &c) { c.alignment = alignment; };
        for_defaults(at, set);
        for_cells(at, [&](int, int, Cell &c) { set(c); });
    }
    apply_alignments();
}

void GridTable::apply_alignments() {
    // The matrix aligns by column: a column takes the alignment of its column default.
    std::vector<unsigned char> cells(static_cast<std::size_t>(columns_)),
        labels(static_cast<std::size_t>(columns_));
    for (int c = 0; c < columns_; ++c) {
        cells[std::size_t(c)] = xm_alignment(column_defaults_[std::size_t(c)].alignment);
        labels[std::size_t(c)] = xm_alignment(label_alignments_[std::size_t(c)]);
    }
    // Both arrays hold one entry per column, so this may run only while columns_ matches the
    // matrix's own column count.
    if (columns_ > 0)
        XtVaSetValues(matrix_, XmNcolumnAlignments, cells.data(), XmNcolumnLabelAlignments,
                      labels.data(), nullptr);
}

void GridTable::set_char_width(Context at, int chars) {
    if (at.column == label) {
        // label_pixels_for reads this again; 0 there means that the longest label decides the
        // width.
        row_label_chars_ = std::max(chars, 0);
        XtVaSetValues(matrix_, XmNrowLabelWidth, short(row_label_chars_), nullptr);
        show_cuts();
        // The label clip takes its new width once the matrix has laid itself out.
        schedule_cuts();
        return;
    }
    int c0 = at.column == every ? 0 : at.column, c1 = at.column == every ? columns_ - 1 : at.column;
    for (int c = std::max(c0, 0); c <= std::min(c1, columns_ - 1); ++c)
        char_widths_[std::size_t(c)] = std::max(chars, 0);
    apply_widths();
}

// The row-label column can be sized only in characters, so its pixels are converted. For cells the
// pixel width takes precedence over the character width in apply_widths, and a value of 0 or less
// brings the character width back.
void GridTable::set_pixel_width(Context at, int pixels) {
    if (at.column == label) {
        if (pixels > 0)
            set_char_width(at, label_chars_for(pixels));
        return;
    }
    int c0 = at.column == every ? 0 : at.column, c1 = at.column == every ? columns_ - 1 : at.column;
    for (int c = std::max(c0, 0); c <= std::min(c1, columns_ - 1); ++c)
        pixel_widths_[std::size_t(c)] = pixels;
    apply_widths();
}

// Asks the matrix and not pixel_widths_, because the width in force may come from characters or
// from the user dragging a column border.
int GridTable::pixel_width(int column) const {
    if (column < 0 || column >= columns_)
        return 0;
    return XbaeMatrixGetColumnWidth(matrix_, column);
}

void GridTable::apply_widths() {
    int per_char = char_pixels();
    {
        // The inner block ends this object's life before show_cuts runs, so the edit field is back
        // on its former column by then.
        FieldOnAColumn attached(matrix_, text_field());
        for (int c = 0; c < columns_; ++c) {
            // A pixel width of 120 is used as it is; without one, 10 characters of 8 pixels give
            // 80. The lower bound of 1 below keeps a column of 0 characters at one pixel.
            int px = pixel_widths_[std::size_t(c)] != unset && pixel_widths_[std::size_t(c)] > 0
                         ? pixel_widths_[std::size_t(c)]
                         : char_widths_[std::size_t(c)] * per_char;
            XbaeMatrixSetColumnWidth(matrix_, c, std::max(px, 1));
        }
    }
    show_cuts();
}

void GridTable::set_border_type(Context at, int type) {
    if (at.row == label || at.column == label)
        label_border_ = type;
}

void GridTable::set_shadow_thickness(int pixels) {
    shadow_ = std::max(pixels, 0);
    XtVaSetValues(matrix_, XmNcellShadowThickness, Dimension(shadow_), nullptr);
}

void GridTable::set_frozen_columns(int columns) {
    XtVaSetValues(matrix_, XmNfixedColumns, Dimension(std::clamp(columns, 0, columns_)), nullptr);
}

void GridTable::set_visible_rows(int rows) {
    XtVaSetValues(matrix_, XmNvisibleRows, std::max(rows, 1), nullptr);
}

void GridTable::set_visible_columns(int columns) {
    XtVaSetValues(matrix_, XmNvisibleColumns, std::max(columns, 1), nullptr);
}

void GridTable::set_allow_resize(bool on) {
    XtVaSetValues(matrix_, XmNallowColumnResize, Boolean(on), nullptr);
}

// Fonts apply to all labels or to all cells: a context that names a single row, column or cell is
// refused.
bool GridTable::set_font(Context at, const char *font_name) {
    bool labels = at.row == label || at.column == label;
    if (font_name == nullptr || (!labels && (at.row != every || at.column != every)))
        return false;
    // A trial run: the name is stored only if the font can be loaded, so a call with an unknown or
    // empty name leaves the present fonts in place.
    XmRendition probe = font_rendition(matrix_, font_name, "probe");
    if (probe == nullptr)
        return false;
    XmRenditionFree(probe);
    (labels ? label_font_ : cell_font_) = font_name;
    show_fonts();
    apply_widths(); // widths in characters follow the cells' font
    return true;
}

// Builds a complete render table from base_fonts_, adds the chosen fonts and the label colours,
// and puts it in place of the last one. It has to run again whenever a font name or a row-label
// colour changes.
void GridTable::show_fonts() {
    // Xbae draws cells with the render table's locale entry and labels with its "labels" one.
    XmRenderTable table = XmRenderTableCopy(base_fonts_, nullptr, 0);
    std::vector<XmRendition> renditions;
    if (XmRendition cells = font_rendition(matrix_, cell_font_, _MOTIF_DEFAULT_LOCALE))
        renditions.push_back(cells);
    // Coloured row labels need a labels entry to draw the others, and one entry per colour.
    std::string label_font = !label_font_.empty()  ? label_font_
                             : !cell_font_.empty() ? cell_font_
                             : coloured_row_labels_ ? "fixed"
                                                    : "";
    if (XmRendition labels = font_rendition(matrix_, label_font, "labels"))
        renditions.push_back(labels);
    // One rendition for each distinct colour, however many rows share it.
    std::vector<Pixel> colours;
    for (const auto &c : row_label_colours_)
        if (c && std::find(colours.begin(), colours.end(), *c) == colours.end())
            colours.push_back(*c);
    for (Pixel px : colours) {
        XmRendition r = font_rendition(matrix_, label_font, colour_tag(px).c_str());
        if (r == nullptr)
            continue;
        Arg arg;
        XtSetArg(arg, XmNrenditionForeground, px);
        XmRenditionUpdate(r, &arg, 1);
        renditions.push_back(r);
    }
    // Motif releases the table passed in and returns another, so only the returned pointer may be
    // used afterwards. Entries with a tag that exists already replace the old ones.
    table = XmRenderTableAddRenditions(table, renditions.data(), Cardinal(renditions.size()),
                                       XmMERGE_REPLACE);
    for (XmRendition r : renditions)
        XmRenditionFree(r);
    XtVaSetValues(matrix_, XmNrenderTable, table, nullptr);
    // Freed only now that the matrix has been given the new table.
    if (shown_fonts_ != nullptr)
        XmRenderTableFree(shown_fonts_);
    shown_fonts_ = table;
}

// Sets all row labels at once as compound strings, because the resource takes a complete list. A
// label with a colour carries that colour's tag and the others carry \"labels\". Until a label has
// been coloured this does nothing, and show_row_label serves instead.
void GridTable::show_row_labels() {
    if (!coloured_row_labels_ || !have_row_labels_ || rows_ == 0)
        return;
    std::vector<XmString> labels;
    for (int r = 0; r < rows_; ++r) {
        const auto &colour = row_label_colours_[std::size_t(r)];
        std::string tag = colour ? colour_tag(*colour) : std::string("labels");
        std::string shown = cut(row_labels_[std::size_t(r)], row_label_width(), true);
        auto *text = const_cast<char *>(shown.c_str());
        labels.push_back(
            XmStringGenerate(text, nullptr, XmCHARSET_TEXT, const_cast<char *>(tag.c_str())));
    }
    XtVaSetValues(matrix_, XmNxmRowLabels, labels.data(), nullptr);
    for (XmString l : labels)
        XmStringFree(l);
}

// Measures the digit 0 in the fonts the matrix has now, so after a font change show_fonts must run
// before the widths are worked out. Without a chosen cell font, without a render table or with a
// width of 0, the answer is 8.
int GridTable::char_pixels() const {
    if (cell_font_.empty())
        return 8;
    XmRenderTable fonts = nullptr;
    XtVaGetValues(matrix_, XmNrenderTable, &fonts, nullptr);
    if (fonts == nullptr)
        return 8;
    XmString zero = XmStringCreateLocalized(const_cast<char *>("0"));
    int width = XmStringWidth(fonts, zero);
    XmStringFree(zero);
    return width > 0 ? width : 8;
}

void GridTable::set_pixel_height(Context at, int pixels) {
    if (at.row == label || pixels <= 0)
        return;
    // Remembered for rows that insert_rows adds later.
    if (at.row == every)
        new_row_height_ = pixels;
    int r0 = at.row == every ? 0 : at.row, r1 = at.row == every ? rows_ - 1 : at.row;
    for (int r = std::max(r0, 0); r <= std::min(r1, rows_ - 1); ++r)
        row_heights_[std::size_t(r)] = pixels;
    // The second bound is exclusive, hence the added 1.
    show_heights(std::max(r0, 0), std::min(r1, rows_ - 1) + 1);
}

int GridTable::pixel_height(int row) const {
    return row >= 0 && row < rows_ ? XbaeMatrixGetRowHeight(matrix_, row) : 0;
}

// Rows whose height is `unset` are passed over and keep the height the matrix gives them.
void GridTable::show_heights(int first, int end) {
    for (int r = std::max(first, 0); r < std::min(end, rows_); ++r)
        if (row_heights_[std::size_t(r)] != unset)
            XbaeMatrixSetRowHeight(matrix_, r, row_heights_[std::size_t(r)]);
}

void GridTable::set_multiline(bool on) {
    XtVaSetValues(matrix_, XmNmultiLineCell, Boolean(on), nullptr);
}

void GridTable::set_scroll_bar_position(int horizontal, int vertical) {
    // Any value other than scroll_bar_below_or_right counts as above or left.
    bool below = horizontal == scroll_bar_below_or_right;
    bool right = vertical == scroll_bar_below_or_right;
    unsigned char placement = below ? (right ? XmBOTTOM_RIGHT : XmBOTTOM_LEFT)
                                    : (right ? XmTOP_RIGHT : XmTOP_LEFT);
    XtVaSetValues(matrix_, XmNscrollBarPlacement, placement, nullptr);
}

// Takes the ranges as they are, since show_selection clips them when drawing. The select callback
// is not run.
void GridTable::set_selected(std::vector<CellRange> ranges) {
    selected_ = std::move(ranges);
    show_selection();
}

// Looks at rows only, so a range over a single column counts for its rows too. A drag upwards
// stores the end before the start, hence the minimum and maximum.
bool GridTable::is_selected(int row) const {
    for (const CellRange &r : selected_)
        if (row >= std::min(r.start_row, r.end_row) && row <= std::max(r.start_row, r.end_row))
            return true;
    return false;
}

// Clears the matrix's selection and draws it again from selected_, so the two cannot drift apart.
void GridTable::show_selection() {
    if (repaint_)
        XbaeMatrixDisableRedisplay(matrix_);
    XbaeMatrixDeselectAll(matrix_);
    for (const CellRange &r : selected_) {
        // Orders and clips the ends: in a table of 10 rows a range from 7 to 2 selects 2 to 7, and
        // one that ends at last_row stops at 9.
        int r0 = std::max(std::min(r.start_row, r.end_row), 0);
        int r1 = std::min(std::max(r.start_row, r.end_row), rows_ - 1);
        int c0 = std::max(std::min(r.start_column, r.end_column), 0);
        int c1 = std::min(std::max(r.start_column, r.end_column), columns_ - 1);
        for (int row = r0; row <= r1; ++row) {
            // A range over the full width needs one call for each row instead of one for each
            // cell.
            if (c0 == 0 && c1 == columns_ - 1)
                XbaeMatrixSelectRow(matrix_, row);
            else
                for (int c = c0; c <= c1; ++c)
                    XbaeMatrixSelectCell(matrix_, row, c);
        }
    }
    if (repaint_)
        XbaeMatrixEnableRedisplay(matrix_, True);
}

int GridTable::top_row() const {
    int top = 0;
    XtVaGetValues(matrix_, XmNtopRow, &top, nullptr);
    return top;
}

void GridTable::set_top_row(int row) {
    // The bound of at least 1 lets row 0 be set while the table is still empty; set_left_column
    // does the same for column 0.
    if (row >= 0 && row < std::max(rows_, 1))
        XtVaSetValues(matrix_, XmNtopRow, row, nullptr);
}

int GridTable::left_column() const {
    int left = 0;
    XtVaGetValues(matrix_, XmNleftColumn, &left, nullptr);
    return left;
}

void GridTable::set_left_column(int column) {
    if (column >= 0 && column < std::max(columns_, 1))
        XtVaSetValues(matrix_, XmNleftColumn, column, nullptr);
}

void GridTable::make_visible(int row, int column) {
    if (row >= 0 && row < rows_ && column >= 0 && column < columns_)
        XbaeMatrixMakeCellVisible(matrix_, row, column);
}

bool GridTable::cell_visible(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_ &&
           XbaeMatrixIsCellVisible(matrix_, row, column) != False;
}

// Repeating the present state does nothing, which keeps disabling and enabling in pairs. While
// repaint_ is off the show methods leave redisplay alone, so a caller can make many changes and
// have them drawn once.
void GridTable::set_repaint(bool on) {
    if (on == repaint_)
        return;
    repaint_ = on;
    if (on)
        XbaeMatrixEnableRedisplay(matrix_, True);
    else
        XbaeMatrixDisableRedisplay(matrix_);
}

// Returns false when there is no edit or the matrix refuses the text, and a refusal leaves the
// edit state alone. Without unmap the field stays over its cell, so editing_ stays true.
bool GridTable::commit_edit(bool unmap) {
    if (!editing_)
        return false;
    bool done = XbaeMatrixCommitEdit(matrix_, Boolean(unmap)) != False;
    if (done)
        editing_ = !unmap;
    // The cell now holds the whole text in the matrix, so it is to be shortened again shortly.
    if (done && unmap)
        schedule_cuts();
    return done;
}

bool GridTable::cancel_edit(bool unmap) {
    if (!editing_)
        return false;
    XbaeMatrixCancelEdit(matrix_, Boolean(unmap));
    if (unmap) {
        editing_ = false;
        // Both marks must be cleared before show_cuts, or in_edit would still name this cell and
        // its text would not be shown again.
        edit_row_ = edit_column_ = -1;
        show_cuts();
    }
    return true;
}

bool GridTable::edit_cell(int row, int column, XEvent *) {
    if (!editable(row, column) || !traversable(row, column))
        return false;
    // The matrix calls the enter-cell callback, which asks ours.
    XbaeMatrixEditCell(matrix_, row, column);
    // The enter-cell callback may have refused, so success is read back: an edit must be under way
    // and the matrix's current cell must be the one asked for.
    int r = -1, c = -1;
    XbaeMatrixGetCurrentCell(matrix_, &r, &c);
    return editing_ && r == row && c == column;
}

// Decides whether the matrix may open its edit field. The cell must be both editable and
// traversable, and after that enter_cb_ can still refuse by clearing doit. On consent the edit
// state is recorded for in_edit, commit_edit and cancel_edit.
void GridTable::enter_cell_cb(Widget, XtPointer client, XtPointer call) {
    auto *self = static_cast<GridTable *>(client);
    auto *cbs = static_cast<XbaeMatrixEnterCellCallbackStruct *>(call);
    bool ok = self->editable(cbs->row, cbs->column) && self->traversable(cbs->row, cbs->column);
    if (ok && self->enter_cb_) {
        EnterCellEvent ev{reason_enter_cell, cbs->event, cbs->row, cbs->column, true};
        self->enter_cb_(*self, ev);
        ok = ev.doit;
    }
    cbs->doit = Boolean(ok);
    cbs->map = Boolean(ok);
    if (ok) {
        self->editing_ = true;
        // The edit field takes the matrix's text of the cell: the whole one, not its cut.
        const Cell &cl = self->cell(cbs->row, cbs->column);
        String now = XbaeMatrixGetCell(self->matrix_, cbs->row, cbs->column);
        if (now == nullptr || cl.text != now)
            XbaeMatrixSetCell(self->matrix_, cbs->row, cbs->column,
                              const_cast<char *>(cl.text.c_str()));
        // From here on in_edit holds for this cell, so a new cut of the table does not overwrite
        // what is being typed.
        self->edit_row_ = cbs->row;
        self->edit_column_ = cbs->column;
    }
}

// Takes the field's text into the model when the user leaves a cell. The model is updated before
// changed_cb_ runs, so the callback can read the new text with value.
void GridTable::leave_cell_cb(Widget, XtPointer client, XtPointer call) {
    auto *self = static_cast<GridTable *>(client);
    auto *cbs = static_cast<XbaeMatrixLeaveCellCallbackStruct *>(call);
    // cell() indexes the vectors directly, so a position outside the table must not get past here.
    if (cbs->row < 0 || cbs->row >= self->rows_ || cbs->column < 0 ||
        cbs->column >= self->columns_)
        return;
    std::string text = cbs->value != nullptr ? cbs->value : "";
    Cell &c = self->cell(cbs->row, cbs->column);
    // The matrix puts the field's text into the cell after this: cut it then.
    self->edit_row_ = self->edit_column_ = -1;
    self->schedule_cuts();
    // has_value is set only when the text differs, so passing through an empty cell does not make
    // it count in value_extent.
    if (cbs->doit && c.text != text) {
        c.text = text;
        c.has_value = true;
        if (self->changed_cb_)
            self->changed_cb_(*self, cbs->row, cbs->column);
    }
}

void GridTable::traverse_cell_cb(Widget, XtPointer client, XtPointer call) {
    auto *self = static_cast<GridTable *>(client);
    auto *cbs = static_cast<XbaeMatrixTraverseCellCallbackStruct *>(call);
    // Keyboard traversal skips cells that cannot be entered by staying put.
    if (!self->traversable(cbs->next_row, cbs->next_column)) {
        cbs->next_row = cbs->row;
        cbs->next_column = cbs->column;
    }
}

// The event may have come to the matrix or to one of its clips, so the table is looked up from the
// widget. An unknown parameter word is ignored.
void GridTable::select_proc(Widget w, XEvent *event, String *params, Cardinal *count) {
    GridTable *self = from_widget(w);
    if (self == nullptr || event == nullptr || count == nullptr || *count == 0)
        return;
    int reason = reason_select_start;
    if (std::strcmp(params[0], "Extend") == 0)
        reason = reason_select_extend;
    else if (std::strcmp(params[0], "End") == 0)
        reason = reason_select_end;
    else if (std::strcmp(params[0], "Start") != 0)
        return;
    // Asked before the selection, so that dragging the border of the row-label column does not
    // select cells as well.
    if (self->resize_drag(event, reason))
        return;
    int row = -1, column = -1;
    if (!self->event_cell(event, row, column))
        return;
    self->select_action(event, reason, row, column);
}

// New widths change what fits. The work is put off, so several reports in a row lead to one pass.
void GridTable::resize_column_cb(Widget, XtPointer client, XtPointer) {
    static_cast<GridTable *>(client)->schedule_cuts();
}

void GridTable::recut_cb(XtPointer client, XtIntervalId *) {
    auto *self = static_cast<GridTable *>(client);
    // The timer is spent once it has fired. Clearing the id first lets schedule_cuts ask for
    // another and keeps destroy_cb from removing one that is gone.
    self->cut_timer_ = 0;
    self->show_cuts();
}

// A timeout of 0 runs from the event loop, after the current callback has returned to the matrix
// and the matrix has finished its own changes. While one is pending, further requests are covered
// by it.
void GridTable::schedule_cuts() {
    if (measure_ && cut_timer_ == 0)
        cut_timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(matrix_), 0,
                                     &GridTable::recut_cb, this);
}

// The measure returns a text's width in pixels, and its second argument says whether the text is a
// label. While no measure is set, cut returns every text unchanged.
void GridTable::set_cut_marks(TextMeasure measure, int padding) {
    measure_ = std::move(measure);
    cut_padding_ = std::max(padding, 0);
    show_cuts();
}

void GridTable::set_print_extent(int rows, int columns) {
    print_rows_ = rows;
    print_columns_ = columns;
}

// Shortens each line that is wider than the place less the padding and ends it with the mark.
// Lines are judged separately, and the line breaks between them are kept.
std::string GridTable::cut(const std::string &text, int pixels, bool for_label) const {
    // Before the matrix has a width for the place, nothing is known to be too wide.
    if (!measure_ || pixels <= 0)
        return text;
    static const std::string mark = "...";
    const int room = pixels - cut_padding_;
    std::string out;
    for (std::size_t start = 0;;) {
        // On the last line find returns npos, which becomes text.size() and ends the loop below. A
        // text that ends in a line break therefore has an empty last line and keeps its break.
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (measure_(line, for_label) > room) {
            // The longest start that fits with the mark, ended on a whole UTF-8 character.
            std::size_t lo = 0, hi = line.size();
            // lo is a length known to fit, and rounding mid up makes sure that each turn shrinks
            // the range. With 10 pixels per character and room for 60, an 8-character line tries 4
            // (70, too wide), 2 (50) and 3 (60), and keeps 3 characters before the mark. If
            // nothing fits, lo stays 0 and the mark stands alone.
            while (lo < hi) {
                std::size_t mid = (lo + hi + 1) / 2;
                if (measure_(line.substr(0, mid) + mark, for_label) <= room)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            // line[lo] is the first byte dropped. If it continues a character, the cut steps back
            // to that character's first byte: in the bytes 61 c3 a9 a length of 2 becomes 1.
            while (lo > 0 && (static_cast<unsigned char>(line[lo]) & 0xc0) == 0x80)
                --lo;
            line = line.substr(0, lo) + mark;
        }
        out += line;
        if (end >= text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// Gives the text the matrix ought to display at a place, shortened to the width the matrix has
// now. A cell in edit is given whole.
std::string GridTable::shown_value(int row, int column) const {
    if (row == label)
        return column >= 0 && column < columns_
                   ? cut(column_labels_[std::size_t(column)], pixel_width(column), true)
                   : std::string();
    if (column == label)
        return row >= 0 && row < rows_ ? cut(row_labels_[std::size_t(row)], row_label_width(), true)
                                       : std::string();
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return std::string();
    if (in_edit(row, column))
        return cell(row, column).text;
    return cut(cell(row, column).text, pixel_width(column), false);
}

bool GridTable::in_edit(int row, int column) const {
    // Set from entering a cell until leaving it; the check below covers the time after that while
    // the field is still open.
    if (row == edit_row_ && column == edit_column_)
        return true;
    // The field may stay over its cell after the matrix has taken its text; setting that
    // cell would put the cut text into the field, and a later commit would store it.
    if (!editing_)
        return false;
    int r = -1, c = -1;
    XbaeMatrixGetCurrentCell(matrix_, &r, &c);
    return r == row && c == column;
}

void GridTable::show_cell(int row, int column) {
    // The cell being edited holds what the user types: left alone.
    if (in_edit(row, column))
        return;
    std::string shown = shown_value(row, column);
    String now = XbaeMatrixGetCell(matrix_, row, column);
    // Setting a cell redraws it: only the ones that change.
    if (now == nullptr || shown != now)
        XbaeMatrixSetCell(matrix_, row, column, const_cast<char *>(shown.c_str()));
}

void GridTable::show_column_label(int column) {
    std::string shown = shown_value(label, column);
    XbaeMatrixSetColumnLabel(matrix_, column, const_cast<char *>(shown.c_str()));
}

void GridTable::show_row_label(int row) {
    std::string shown = shown_value(row, label);
    XbaeMatrixSetRowLabel(matrix_, row, const_cast<char *>(shown.c_str()));
}

// Goes through all cells and labels and shows each at its present width. It is needed after any
// change of widths or of the measure; without a measure nothing depends on the width and it
// returns at once.
void GridTable::show_cuts() {
    if (!measure_)
        return;
    if (repaint_)
        XbaeMatrixDisableRedisplay(matrix_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            show_cell(r, c);
    if (have_column_labels_)
        for (int c = 0; c < columns_; ++c)
            show_column_label(c);
    if (have_row_labels_ && !coloured_row_labels_)
        for (int r = 0; r < rows_; ++r)
            show_row_label(r);
    show_row_labels();
    if (repaint_)
        XbaeMatrixEnableRedisplay(matrix_, True);
}

// Returns 0 when no row-label column is showing. cut then leaves labels whole, and resize_drag
// finds no border to take hold of.
int GridTable::row_label_width() const {
    Widget labels = XtNameToWidget(matrix_, "rowlabelclip");
    return have_row_labels_ && labels != nullptr && XtIsManaged(labels) ? labels->core.width : 0;
}

// Xbae sizes the row-label column in characters of the labels' font (kept in its private part),
// plus a fixed margin.
int GridTable::label_pixels_for(int chars) const {
    auto *mw = reinterpret_cast<XbaeMatrixWidget>(matrix_);
    // At least 1, because label_chars_for divides by the same quantity.
    int per_char = std::max<int>(mw->matrix.label_font.width, 1);
    int shown = 0;
    for (const std::string &l : row_labels_)
        shown = std::max(shown, int(l.size()));
    if (row_label_chars_ > 0)
        shown = row_label_chars_;
    // The margin is whatever the present width has beyond its characters: a column 76 wide showing
    // 8 characters of 8 pixels has 12, so 10 characters need 92.
    int margin = have_row_labels_ ? row_label_width() - shown * per_char : 0;
    return chars * per_char + std::max(margin, 0);
}

// The reverse of label_pixels_for, rounded to the nearest character. With a margin of 12 and 8
// pixels per character, 90 pixels give (90 - 12 + 4) / 8, which is 10. The result is at least 1,
// since set_char_width takes 0 as a different request.
int GridTable::label_chars_for(int pixels) const {
    auto *mw = reinterpret_cast<XbaeMatrixWidget>(matrix_);
    int per_char = std::max<int>(mw->matrix.label_font.width, 1);
    int margin = label_pixels_for(0);
    return std::max(1, (pixels - margin + per_char / 2) / per_char);
}

// Returns true when the event belongs to a drag of the row-label column's border, which tells
// select_proc to stop. A press of button 1 near the border starts the drag, motion is swallowed,
// and the release applies the new width.
bool GridTable::resize_drag(XEvent *event, int reason) {
    int x = 0, y = 0;
    if (!resizing_) {
        Widget labels = XtNameToWidget(matrix_, "rowlabelclip");
        if (reason != reason_select_start || event->type != ButtonPress ||
            event->xbutton.button != Button1 || allow_cell_resize_ == 0 ||
            row_label_width() == 0 || !matrix_point(event, x, y))
            return false;
        // The edge is a few pixels either side of the column's right border, from the top.
        int edge = labels->core.x + int(labels->core.width);
        if (std::abs(x - edge) > 3 || y < 0 || y >= labels->core.y + int(labels->core.height))
            return false;
        int row = -1, column = -1;
        // Stays -1 when the press is level with the column labels or the point names no cell.
        resize_row_ = y >= labels->core.y && event_cell(event, row, column) ? row : -1;
        resizing_ = true;
        resize_x_ = x;
        resize_width_ = labels->core.width;
        return true;
    }
    if (reason != reason_select_end)
        return true;
    // Cleared before the point is converted, so that the drag is over even if this event has no
    // usable position.
    resizing_ = false;
    if (!matrix_point(event, x, y))
        return true;
    // A column 98 wide, pressed at x 100 and released at 126, is to be 124 wide; this is then
    // rounded to whole characters. The callback is told the rounded width and can refuse it
    // through doit.
    int chars = label_chars_for(resize_width_ + x - resize_x_);
    ResizeEvent ev{reason_resize_cell, event, resize_row_, label, label_pixels_for(chars), true};
    if (resize_cb_)
        resize_cb_(*this, ev);
    if (ev.doit)
        set_char_width({every, label}, chars);
    return true;
}

// Turns a position in the event's window into one in the matrix by adding the offset and border of
// each widget on the way up: (5, 3) in a borderless clip at (60, 20) becomes (65, 23). Returns
// false for other kinds of event or a window outside the matrix, and x and y must not be used
// then.
bool GridTable::matrix_point(const XEvent *event, int &x, int &y) const {
    if (event->type != ButtonPress && event->type != ButtonRelease && event->type != MotionNotify)
        return false;
    x = event->type == MotionNotify ? event->xmotion.x : event->xbutton.x;
    y = event->type == MotionNotify ? event->xmotion.y : event->xbutton.y;
    Widget w = XtWindowToWidget(event->xany.display, event->xany.window);
    for (; w != nullptr && w != matrix_; w = XtParent(w)) {
        x += w->core.x + w->core.border_width;
        y += w->core.y + w->core.border_width;
    }
    return w == matrix_;
}

bool GridTable::event_cell(const XEvent *event, int &row, int &column) const {
    // Xbae reads an event's position as one in the matrix's own window, whatever window it came
    // to; the cells lie in clip windows below the column labels, so a position there must be
    // moved into the matrix's frame first or it lands a label's height (a row) too high.
    XEvent at = *event;
    // These refer into the copy, so matrix_point writes the converted position there and the
    // caller's event stays as it was.
    int &x = event->type == MotionNotify ? at.xmotion.x : at.xbutton.x;
    int &y = event->type == MotionNotify ? at.xmotion.y : at.xbutton.y;
    if (!matrix_point(event, x, y))
        return false;
    at.xany.window = XtWindow(matrix_);
    row = column = -1;
    if (XbaeMatrixGetEventRowColumn(matrix_, &at, &row, &column) != 0)
        return true;
    // Xbae names no cell for the corner where the label row meets the label column.
    Widget row_labels = XtNameToWidget(matrix_, "rowlabelclip");
    Widget column_labels = XtNameToWidget(matrix_, "columnlabelclip");
    // For the corner both stay -1, and the return value of true tells it from a point that lies on
    // nothing.
    row = column = -1;
    return have_row_labels_ && have_column_labels_ && row_labels != nullptr &&
           column_labels != nullptr && x >= 0 && y >= 0 &&
           x < row_labels->core.x + int(row_labels->core.width) &&
           y < column_labels->core.y + int(column_labels->core.height);
}

// Selects first and then opens the cell, so the select callback runs before the edit field
// appears. The edit does not depend on the selection policy, but it needs a press of button 1
// without Control or Shift.
void GridTable::select_action(XEvent *event, int reason, int row, int column) {
    bool plain_press = reason == reason_select_start && event != nullptr &&
                       event->type == ButtonPress && event->xbutton.button == Button1 &&
                       (event->xbutton.state & (ControlMask | ShiftMask)) == 0;
    if (selection_policy(row, column) != select_none)
        run_select(event, reason, row, column);
    if (plain_press)
        edit_cell(row, column, event);
}

void GridTable::run_select(XEvent *event, int reason, int row, int column) {
    if (reason == reason_select_start) {
        Time now = event != nullptr && (event->type == ButtonPress || event->type == ButtonRelease)
                       ? event->xbutton.time
                       : 0;
        unsigned long gap = now - last_press_;
        // Presses on the same cell within the multi-click time count up; another cell or a longer
        // pause starts at 1 again. With a time of 200, presses at 1000, 1150 and 1500 count 1, 2
        // and 1.
        bool again = row == last_row_ && column == last_column_ && clicks_ > 0 &&
                     gap <= static_cast<unsigned long>(XtGetMultiClickTime(XtDisplay(matrix_)));
        clicks_ = again ? clicks_ + 1 : 1;
        last_press_ = now;
        last_row_ = row;
        last_column_ = column;
        extend_row_ = row;
        extend_column_ = column;
    } else if (reason == reason_select_extend) {
        // Motion inside the cell reached last is dropped, so the callback runs only when the drag
        // comes to a different cell.
        if (row == extend_row_ && column == extend_column_)
            return;
        extend_row_ = row;
        extend_column_ = column;
    }
    // The last two fields start as the cell itself. The callback can change them to select
    // something else, or clear doit to leave the selection alone.
    SelectEvent ev{reason, event, row, column, clicks_, true, row, column};
    if (select_cb_)
        select_cb_(*this, ev);
    if (!ev.doit)
        return;
    // Read after the callback, so a policy that the callback has just changed already counts.
    int policy = selection_policy(row, column);
    // Button and motion events have the same layout up to and including state, so xbutton serves
    // for both.
    unsigned int state =
        event != nullptr && (event->type == ButtonPress || event->type == ButtonRelease ||
                             event->type == MotionNotify)
            ? event->xbutton.state
            : 0;
    bool adding = (state & ControlMask) != 0 || (event != nullptr && event->type == ButtonPress &&
                                                 event->xbutton.button == Button2);
    // A negative action index stands for the whole axis: action row 4 with action column -1 gives
    // row 4 from column 0 to last_column. That end is stored unclipped, so the range also takes in
    // columns added later.
    int c0 = ev.action_column < 0 ? 0 : ev.action_column;
    int c1 = ev.action_column < 0 ? last_column : ev.action_column;
    int r0 = ev.action_row < 0 ? 0 : ev.action_row;
    int r1 = ev.action_row < 0 ? last_row : ev.action_row;
    if (reason == reason_select_start) {
        CellRange range{r0, c0, r1, c1};
        // Only the multirange policy together with Control or button 2 keeps the earlier ranges;
        // any other press replaces them all.
        if (policy == select_multirange && adding)
            selected_.push_back(range);
        else
            selected_.assign(1, range);
        show_selection();
    } else if (reason == reason_select_extend && policy >= select_range && !selected_.empty()) {
        // Dragging over a column label keeps the rows the range has.
        if (ev.action_row >= 0)
            selected_.back().end_row = ev.action_row;
        selected_.back().end_column = c1;
        show_selection();
    }
}

} // namespace kits
