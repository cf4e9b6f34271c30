// The table kit on a real X server: rows and values, selection from real pointer events with the
// select callback's veto and widening, editing, and PostScript that Ghostscript accepts.
// GoogleTest goes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "kits/grid_table.h"
#include "table_pointer.h"
#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <Xbae/Matrix.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kits::CellRange;
using kits::GridTable;

// Each test gets its own shell, form and table of ten rows and four columns, while the X session
// is shared between tests. The fixture keeps plain pointers only, and destroying the shell in
// TearDown takes down the widgets below it, so nothing from one test stays on the display for the
// next.
class GridTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "no private X server";
        shell = x.new_shell();
        form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
        table = GridTable::create(form, "al_table", 10, 4);
        XtRealizeWidget(shell);
        x.flush();
    }
    void TearDown() override {
        // The shell is still null when SetUp stopped at its first assertion, since GoogleTest runs
        // TearDown even after a fatal failure in SetUp.
        if (shell != nullptr)
            XtDestroyWidget(shell);
        x.flush();
    }

    // One text for each of the table's four columns: "r2c" gives r2c0, r2c1, r2c2 and r2c3.
    std::vector<std::string> row_of(const std::string &prefix) {
        std::vector<std::string> v;
        for (int c = 0; c < 4; ++c)
            v.push_back(prefix + std::to_string(c));
        return v;
    }

    // With the default `to_row` of -1 the button is pressed and released on one row; another value
    // drags from `row` to `to_row`. The assertion ends only this helper, so after a failed click
    // the test itself carries on with the failure recorded.
    void click(int row, int button = 1, unsigned int key = 0, int to_row = -1) {
        ASSERT_TRUE(kits::testing::TablePointer(x, *table).click(row, button, key, to_row));
    }

    kits::testing::XvfbSession &x = kits::testing::XvfbSession::shared();
    Widget shell = nullptr;
    Widget form = nullptr;
    GridTable *table = nullptr;
};

// Values, stored selection and the matrix's own highlighting are compared after each change of
// rows, because the table holds its own values and ranges beside what the matrix shows.
TEST_F(GridTableTest, RowsKeepValuesAndSelectionInStepWhenRowsComeAndGo) {
    EXPECT_EQ(table->num_rows(), 10);
    EXPECT_EQ(XbaeMatrixNumRows(table->widget()), 10);
    for (int r = 0; r < 6; ++r) {
        auto values = row_of("r" + std::to_string(r) + "c");
        table->insert_rows(r, 1, &values);
    }
    // The six filled rows went in ahead of the ten empty ones the table started with, so it has
    // sixteen here. Cutting it to six drops the empty ones from the end.
    table->set_num_rows(6);
    EXPECT_EQ(table->value(5, 3), "r5c3");
    EXPECT_STREQ(XbaeMatrixGetCell(table->widget(), 5, 3), "r5c3");

    table->set_selected({{1, 0, 1, kits::last_column}, {3, 0, 4, kits::last_column}});
    // Deleting row 3 from the range 3 to 4 leaves a range of one row. The old row 4 moves up into
    // place 3, so the range, the highlighting and the value r4c0 must agree there.
    table->delete_rows(3, 1);
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{1, 0, 1, kits::last_column},
                                                        {3, 0, 3, kits::last_column}}));
    EXPECT_TRUE(XbaeMatrixIsRowSelected(table->widget(), 3));
    EXPECT_EQ(table->value(3, 0), "r4c0");
    // Two rows put in at the top push the selected row 1 to 3 and the old row 0 to 2.
    table->insert_rows(0, 2);
    EXPECT_EQ(table->selected().front().start_row, 3);
    EXPECT_EQ(table->value(2, 0), "r0c0");
    // Five rows plus the two inserted make seven. Deleting from row 1 takes the six that exist,
    // and both selected ranges go with them.
    table->delete_rows(1, 100); // clipped at the last row
    EXPECT_EQ(table->num_rows(), 1);
    EXPECT_TRUE(table->selected().empty());

    // Out-of-range contexts change nothing and do not fail.
    table->set_value({7, 0}, "x");
    table->set_value({0, 9}, "x");
    EXPECT_EQ(table->value(7, 0), "");
}

TEST_F(GridTableTest, PointerSelectionRunsTheCallbackWhichCanWidenOrRefuseIt) {
    table->set_num_rows(0);
    for (int r = 0; r < 6; ++r)
        table->insert_rows(r, 1);
    std::vector<kits::SelectEvent> seen;
    bool refuse = false;
    table->set_select_callback([&](GridTable &, kits::SelectEvent &ev) {
        // The event is copied before the callback changes it, so `seen` keeps what the table
        // reported, while the changes made through the reference are what the table acts on.
        seen.push_back(ev);
        ev.action_column = -1; // whole rows
        if (refuse)
            ev.doit = false;
    });
    click(2);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().reason, kits::reason_select_start);
    EXPECT_EQ(seen.front().row, 2);
    EXPECT_EQ(seen.front().click_count, 1);
    EXPECT_EQ(seen.back().reason, kits::reason_select_end);
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{2, 0, 2, kits::last_column}}));

    // Control adds a range; a plain click replaces the selection.
    unsigned int ctrl = kits::testing::TablePointer(x, *table).control();
    // The key is held during the click, so row 4 joins row 2 as a second range instead of
    // replacing it.
    click(4, 1, ctrl);
    EXPECT_EQ(table->selected().size(), 2u);
    click(0);
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{0, 0, 0, kits::last_column}}));

    // Dragging extends the range from the row pressed to the row released.
    seen.clear();
    // The press is on row 1 and the release on row 4. Besides the start and end events, at least
    // one extend event must arrive, and the result is one range from 1 to 4 rather than four
    // ranges.
    click(1, 1, 0, 4);
    bool extended = false;
    for (const auto &ev : seen)
        extended = extended || ev.reason == kits::reason_select_extend;
    EXPECT_TRUE(extended);
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{1, 0, 4, kits::last_column}}));
    for (int r = 1; r <= 4; ++r)
        EXPECT_TRUE(XbaeMatrixIsRowSelected(table->widget(), r)) << r;

    // A second press on the same cell soon after is a double click.
    seen.clear();
    click(5);
    click(5);
    // The loop keeps the count of the last start event only. The first click on row 5 follows a
    // press on another row, and the second must report 2.
    int last_start_count = 0;
    for (const auto &ev : seen)
        if (ev.reason == kits::reason_select_start)
            last_start_count = ev.click_count;
    EXPECT_EQ(last_start_count, 2);

    for (int c = 0; c < 4; ++c) {
        table->set_value({kits::label, c}, "Column " + std::to_string(c));
        table->set_value({0, c}, "cell 0," + std::to_string(c));
    }
    table->set_visible_columns(4);
    table->set_visible_rows(6);
    x.screenshot(shell, "grid_table");

    // A refused selection must leave the earlier one alone: row 5 from the double click stays
    // selected, and row 3 is not.
    refuse = true;
    click(3);
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{5, 0, 5, kits::last_column}}));
}

TEST_F(GridTableTest, LabelClicksReachTheCallbackAsMinusOneAndSelectWholeRowsOrColumns) {
    for (int c = 0; c < 4; ++c)
        table->set_value({kits::label, c}, "Column " + std::to_string(c));
    for (int r = 0; r < 10; ++r)
        table->set_value({r, kits::label}, "Row " + std::to_string(r));
    x.flush();
    std::vector<kits::SelectEvent> starts;
    bool refuse = false;
    // Only start events are recorded, but the veto is written into every event, so a refused click
    // cannot be accepted by its later end event.
    table->set_select_callback([&](GridTable &, kits::SelectEvent &ev) {
        if (ev.reason == kits::reason_select_start)
            starts.push_back(ev);
        ev.doit = !refuse;
    });
    kits::testing::TablePointer p(x, *table);
    struct Case {
        int row, column;
        CellRange selected;
    };
    // Without widening by the callback, a row label selects its row, a column label its column,
    // the corner where both are labels the whole table, and an ordinary cell itself alone. Each
    // case clicks a different place from the one before, which keeps the click count at 1.
    for (const Case &c : {Case{2, kits::label, {2, 0, 2, kits::last_column}},
                          Case{kits::label, 1, {0, 1, kits::last_row, 1}},
                          Case{kits::label, kits::label, {0, 0, kits::last_row, kits::last_column}},
                          Case{3, 0, {3, 0, 3, 0}}}) {
        starts.clear();
        ASSERT_TRUE(p.click(c.row, 1, 0, -1, c.column)) << c.row << "," << c.column;
        ASSERT_EQ(starts.size(), 1u) << c.row << "," << c.column;
        EXPECT_EQ(starts[0].row, c.row);
        EXPECT_EQ(starts[0].column, c.column);
        EXPECT_EQ(starts[0].click_count, 1);
        EXPECT_EQ(table->selected(), std::vector<CellRange>{c.selected})
            << c.row << "," << c.column;
    }
    // The last case clicked cell (3, 0), so this press on the label of column 1 is a single click
    // again. The next one at the same spot is then the second of a pair.
    ASSERT_TRUE(p.click(kits::label, 1, 0, -1, 1));
    EXPECT_TRUE(XbaeMatrixIsColumnSelected(table->widget(), 1));
    EXPECT_FALSE(XbaeMatrixIsColumnSelected(table->widget(), 2));
    starts.clear();
    ASSERT_TRUE(p.click(kits::label, 1, 0, -1, 1)); // the same label again: a double click
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].click_count, 2);

    // The refused click on a row label still reaches the callback, which records row 5, but the
    // selection stays on column 1 from the double click.
    refuse = true;
    ASSERT_TRUE(p.click(5, 1, 0, -1, kits::label));
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{0, 1, kits::last_row, 1}}));
    EXPECT_EQ(starts.back().row, 5);

    // Row labels that allow no selection keep their clicks; the column labels still answer.
    table->set_selection_policy({kits::every, kits::label}, kits::select_none);
    starts.clear();
    ASSERT_TRUE(p.click(4, 1, 0, -1, kits::label));
    EXPECT_TRUE(starts.empty());
    // The veto is still on here, which does not matter: the start is recorded before the veto is
    // read, so one entry proves that column labels still call back under the row labels' policy.
    ASSERT_TRUE(p.click(kits::label, 1, 0, -1, 0));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(GridTableTest, ColumnsComeAndGoAtAPlaceAndMovesCarryCellsLabelsAndLooks) {
    table->set_num_rows(3);
    for (int c = 0; c < 4; ++c) {
        table->set_value({kits::label, c}, "C" + std::to_string(c));
        for (int r = 0; r < 3; ++r)
            table->set_value({r, c}, "r" + std::to_string(r) + "c" + std::to_string(c));
    }
    for (int r = 0; r < 3; ++r)
        table->set_value({r, kits::label}, "R" + std::to_string(r));
    // The grey background and the editable flag mark columns 2 and 3, so that later checks can
    // tell whether a column's looks and settings travelled with its cells.
    table->set_background({kits::every, 2}, "grey70");
    table->set_editable({kits::every, 3}, true);
    // Five visible columns keep column 3 on screen after two more are inserted, which the pointer
    // click further down needs.
    table->set_visible_columns(5);
    Widget w = table->widget();
    Pixel grey = XbaeMatrixGetCellBackground(w, 0, 2);
    // If grey came out the same pixel as the default background, the later comparisons could not
    // tell a moved column from one left behind.
    ASSERT_NE(grey, XbaeMatrixGetCellBackground(w, 0, 0));
    table->set_selected({{0, 2, 0, 2}, {1, 0, 1, kits::last_column}});
    // What the table holds and what the matrix shows, row 0 and the labels, column by column.
    auto shown = [&](int r) {
        std::string out;
        for (int c = 0; c < table->num_columns(); ++c) {
            // The matrix may return null for a cell without a value, which counts as the empty
            // text the table gives. Each call thus checks a whole row of the table against the
            // matrix before returning its text.
            EXPECT_EQ(table->value(r, c), XbaeMatrixGetCell(w, r, c) ? XbaeMatrixGetCell(w, r, c)
                                                                       : "");
            out += (c > 0 ? " " : "") + table->value(r, c);
        }
        return out;
    };

    // The new columns take places 1 and 2, so the old 1, 2 and 3 become 3, 4 and 5. The selected
    // cell moves from column 2 to 4, while the whole-row range keeps its open end at the last
    // column.
    table->insert_columns(1, 2);
    // The three spaces come from joining two empty cells: each column after the first puts one
    // space before its text, even when that text is empty.
    EXPECT_EQ(shown(0), "r0c0   r0c1 r0c2 r0c3");
    EXPECT_STREQ(XbaeMatrixGetColumnLabel(w, 3), "C1");
    EXPECT_EQ(XbaeMatrixGetCellBackground(w, 2, 4), grey);
    EXPECT_TRUE(table->editable(2, 5));
    EXPECT_FALSE(table->editable(2, 1)); // the new columns take the table's defaults
    EXPECT_EQ(table->selected(),
              (std::vector<CellRange>{{0, 4, 0, 4}, {1, 0, 1, kits::last_column}}));

    // The pointer finds the moved cells where they are shown.
    std::vector<kits::SelectEvent> starts;
    table->set_select_callback([&](GridTable &, kits::SelectEvent &ev) {
        if (ev.reason == kits::reason_select_start)
            starts.push_back(ev);
    });
    kits::testing::TablePointer p(x, *table);
    x.flush();
    // Row 2 has not moved, and place 3 now holds the old column 1, so the reported cell must
    // contain r2c1.
    ASSERT_TRUE(p.click(2, 1, 0, -1, 3));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(table->value(starts[0].row, starts[0].column), "r2c1");
    table->delete_columns(1, 2);
    EXPECT_EQ(shown(0), "r0c0 r0c1 r0c2 r0c3");
    EXPECT_STREQ(XbaeMatrixGetColumnLabel(w, 1), "C1");
    // The click selected column 3, and deleting the two columns to its left brings that selection
    // to column 1.
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{2, 1, 2, 1}})); // the click's

    // The cases build on each other. `grey_column` is where the original column 2 stands after the
    // move, checked by its background and by its label C2.
    struct Case {
        const char *what;
        std::function<void()> move;
        std::string row0;
        int grey_column;
    };
    // From C0 C1 C2 C3, the first move gives C1 C2 C0 C3. The second takes C2 and C0 to the front,
    // giving C2 C0 C1 C3. The swap ends with C3 C0 C1 C2. The last argument of a move is thus the
    // place the block has afterwards.
    for (const Case &c : {
             Case{"first column to the third place", [&] { table->move_columns(0, 1, 2); },
                  "r0c1 r0c2 r0c0 r0c3", 1},
             Case{"two columns back to the front", [&] { table->move_columns(1, 2, 0); },
                  "r0c2 r0c0 r0c1 r0c3", 0},
             Case{"the outer columns swapped", [&] { table->swap_columns(0, 3); },
                  "r0c3 r0c0 r0c1 r0c2", 3},
         }) {
        c.move();
        EXPECT_EQ(shown(0), c.row0) << c.what;
        EXPECT_EQ(XbaeMatrixGetCellBackground(w, 0, c.grey_column), grey) << c.what;
        EXPECT_EQ(table->value(kits::label, c.grey_column), "C2") << c.what;
    }
    EXPECT_EQ(table->selected(), (std::vector<CellRange>{{2, 1, 2, 1}})); // places, not cells

    // Row 2 goes to the top, giving the order R2, R0, R1. The swap of places 0 and 2 then gives
    // R1, R0, R2, and the columns keep the order from the cases above.
    table->move_rows(2, 1, 0);
    EXPECT_EQ(shown(0), "r2c3 r2c0 r2c1 r2c2");
    EXPECT_STREQ(XbaeMatrixGetRowLabel(w, 0), "R2");
    EXPECT_STREQ(XbaeMatrixGetRowLabel(w, 2), "R1");
    table->swap_rows(0, 2);
    EXPECT_EQ(shown(0), "r1c3 r1c0 r1c1 r1c2");
    EXPECT_EQ(table->value(2, kits::label), "R2");
    starts.clear();
    ASSERT_TRUE(p.click(0, 1, 0, -1, 1));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(table->value(starts[0].row, starts[0].column), "r1c0");

    // Places outside the table change nothing.
    table->move_rows(2, 2, 0);
    // Place 4 is one past the last column, so the move, the swap and the deletion that name it are
    // refused whole, as is the row move that would need a fourth row. None is clipped to what
    // fits.
    table->move_columns(0, 1, 4);
    table->swap_columns(0, 4);
    table->delete_columns(4, 1);
    EXPECT_EQ(shown(0), "r1c3 r1c0 r1c1 r1c2");
}

// The root position of a spot of a widget.
void root_of(Widget w, int wx, int wy, int &rx, int &ry) {
    // X insists on a place to store the child window, though it is not used. The widget must be
    // realized, since the translation starts from its window.
    Window child;
    XTranslateCoordinates(XtDisplay(w), XtWindow(w), DefaultRootWindow(XtDisplay(w)), wx, wy, &rx,
                          &ry, &child);
}

TEST_F(GridTableTest, FontsRowHeightsLinesAndScrollBarsAreTheirOwnAndThePointerFollowsThem) {
    for (int c = 0; c < 4; ++c)
        table->set_value({kits::label, c}, "Column " + std::to_string(c));
    for (int r = 0; r < 10; ++r)
        table->set_value({r, kits::label}, "Row " + std::to_string(r));
    table->set_visible_rows(6);
    x.flush();
    Widget w = table->widget();
    Widget labels = XtNameToWidget(w, "columnlabelclip");
    ASSERT_NE(labels, nullptr);
    auto height_of = [](Widget v) {
        Dimension h = 0;
        XtVaGetValues(v, XmNheight, &h, nullptr);
        return int(h);
    };
    // Both heights are taken before any font changes, so the 24-pixel label font can be shown to
    // make the labels taller without touching the rows.
    int label_height = height_of(labels), row_height = table->pixel_height(0);

    EXPECT_FALSE(table->set_font({kits::every, 0}, "fixed")); // fonts go by area
    const kits::Context labels_at{kits::label, kits::every}, cells_at{kits::every, kits::every};
    ASSERT_TRUE(table->set_font(labels_at, "-adobe-helvetica-bold-r-normal--24-*"));
    x.flush();
    EXPECT_GT(height_of(labels), label_height + 6);
    EXPECT_EQ(table->pixel_height(0), row_height); // the cells keep theirs
    EXPECT_FALSE(table->set_font(cells_at, "-qx-no-such-font-*"));
    ASSERT_TRUE(table->set_font(labels_at, "-adobe-helvetica-bold-r-normal--12-*"));
    ASSERT_TRUE(table->set_font(cells_at, "-adobe-helvetica-medium-r-normal--12-*"));
    table->set_visible_columns(3);

    table->set_multiline(true);
    // The height for every row comes first and the one for row 1 second, so row 1 stands out at 48
    // among rows of 24. The insertion at the top moves it to place 2, and the swap moves it to 3.
    table->set_pixel_height({kits::every, kits::label}, 24);
    table->set_pixel_height({1, kits::every}, 48);
    table->set_value({1, 0}, "first line\nsecond line");
    table->insert_rows(0, 1);
    EXPECT_EQ(table->pixel_height(0), 24); // new rows take every row's height
    EXPECT_EQ(table->pixel_height(2), 48);
    EXPECT_EQ(table->pixel_height(3), 24);
    table->swap_rows(2, 3);
    EXPECT_EQ(table->pixel_height(3), 48);
    x.flush();

    std::vector<kits::SelectEvent> starts;
    table->set_select_callback([&](GridTable &, kits::SelectEvent &ev) {
        if (ev.reason == kits::reason_select_start)
            starts.push_back(ev);
    });
    kits::testing::TablePointer p(x, *table);
    int rx = 0, ry = 0;
    ASSERT_TRUE(p.position(3, 1, rx, ry));
    // Row 3 is 48 pixels tall, so points 30 and 38 below the spot are still inside it, where a
    // lookup that took each row as 24 would name row 4. Ten pixels above the spot lies row 2.
    for (auto [dy, row] : std::vector<std::pair<int, int>>{{30, 3}, {38, 3}, {-10, 2}}) {
        starts.clear();
        p.move_root(rx, ry + dy);
        XTestFakeButtonEvent(x.display(), 1, True, 0);
        XTestFakeButtonEvent(x.display(), 1, False, 0);
        x.flush();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].row, row) << dy;
    }
    x.screenshot(table->widget(), "grid_table_fonts");

    Widget horizontal = nullptr, vertical = nullptr, cells = XtNameToWidget(w, "clip");
    XtVaGetValues(w, XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical,
                  nullptr);
    ASSERT_TRUE(horizontal != nullptr && vertical != nullptr && cells != nullptr);
    // The position is read from the widget's core record, which IntrinsicP.h opens. A smaller y is
    // higher up and a smaller x further left.
    auto place = [](Widget v) { return std::make_pair(int(v->core.x), int(v->core.y)); };
    table->set_scroll_bar_position(kits::scroll_bar_above_or_left, kits::scroll_bar_above_or_left);
    x.flush();
    EXPECT_LT(place(horizontal).second, place(cells).second);
    EXPECT_LT(place(vertical).first, place(cells).first);
    table->set_scroll_bar_position(kits::scroll_bar_below_or_right,
                                   kits::scroll_bar_below_or_right);
    x.flush();
    EXPECT_GT(place(horizontal).second, place(cells).second);
    EXPECT_GT(place(vertical).first, place(cells).first);
    // The vertical bar's lower arrow, pressed where the bar now is, scrolls the rows up.
    auto scrolled = [&] {
        // Starting from -1 keeps a value that was never filled in from passing as the scroll bar's
        // zero.
        int value = -1;
        XtVaGetValues(vertical, XmNvalue, &value, nullptr);
        return value;
    };
    EXPECT_EQ(scrolled(), 0);
    // Four pixels above the bar's bottom edge, at half its width, is inside the lower arrow. The
    // root position is worked out after the bar has moved, so the click tests its new place.
    root_of(vertical, vertical->core.width / 2, vertical->core.height - 4, rx, ry);
    p.move_root(rx, ry);
    XTestFakeButtonEvent(x.display(), 1, True, 0);
    XTestFakeButtonEvent(x.display(), 1, False, 0);
    x.flush();
    EXPECT_GT(scrolled(), 0);
}

// How many pixels of a colour the row label of `row` shows on the screen.
int label_pixels(GridTable &table, int row, Pixel colour) {
    Widget labels = XtNameToWidget(table.widget(), "rowlabelclip");
    int cx = 0, cy = 0;
    // Only the y of the row's first cell is used, as the label's y within the label window. A row
    // that has no place on the screen gives -1, which the test's comparison with zero reads as no
    // pixels.
    if (labels == nullptr || !XbaeMatrixRowColToXY(table.widget(), row, 0, &cx, &cy))
        return -1;
    int height = XbaeMatrixGetRowHeight(table.widget(), row);
    // The image is read back from the server, so the count is of what was really drawn. A ZPixmap
    // holds whole pixel values, which compare directly with an allocated colour. The caller owns
    // the image and must destroy it.
    XImage *image = XGetImage(XtDisplay(labels), XtWindow(labels), 0, cy, labels->core.width,
                              unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < int(labels->core.width); ++x)
            count += XGetPixel(image, x, y) == colour ? 1 : 0;
    XDestroyImage(image);
    return count;
}

TEST_F(GridTableTest, EachRowLabelKeepsItsOwnColourWhereverTheRowGoes) {
    for (int r = 0; r < 5; ++r)
        table->set_value({r, kits::label}, "Row " + std::to_string(r));
    XColor red, blue, exact;
    Colormap map = DefaultColormapOfScreen(XtScreen(table->widget()));
    ASSERT_TRUE(XAllocNamedColor(x.display(), map, "red", &red, &exact));
    ASSERT_TRUE(XAllocNamedColor(x.display(), map, "blue", &blue, &exact));
    // One colour is set by name and the other by pixel, which covers both ways in. Red gets its
    // pixel from the same colormap as the test's own allocation, so the two can be compared.
    table->set_foreground({1, kits::label}, "red");
    table->set_foreground_pixel({3, kits::label}, blue.pixel);
    table->set_value({3, kits::label}, "Row 3 renamed"); // the colour stays
    x.flush();
    // The first of the pair says whether red shows in the row's label, the second whether blue
    // does.
    auto colours = [&](int row) {
        return std::make_pair(label_pixels(*table, row, red.pixel) > 0,
                              label_pixels(*table, row, blue.pixel) > 0);
    };
    using P = std::pair<bool, bool>;
    EXPECT_EQ(colours(0), P(false, false));
    EXPECT_EQ(colours(1), P(true, false));
    EXPECT_EQ(colours(3), P(false, true));
    EXPECT_EQ(table->value(3, kits::label), "Row 3 renamed");

    table->swap_rows(1, 4);   // Row 1 (red) at 4
    table->insert_rows(0, 1); // everything one down
    table->delete_rows(2, 1); // Row 4 goes: Row 1 at 4 again, Row 3 (blue) at 3
    x.flush();
    EXPECT_EQ(colours(4), P(true, false));
    EXPECT_EQ(colours(3), P(false, true));
    // Place 1 is where red was first set and now holds Row 0, so a colour kept by place instead of
    // by row would show up here.
    EXPECT_EQ(colours(1), P(false, false));
    EXPECT_EQ(colours(2), P(false, false));
    EXPECT_EQ(table->value(4, kits::label), "Row 1");
    x.screenshot(table->widget(), "grid_table_label_colours");

    // The row labels are still the rows' to the pointer.
    std::vector<kits::SelectEvent> starts;
    table->set_select_callback([&](GridTable &, kits::SelectEvent &ev) {
        if (ev.reason == kits::reason_select_start)
            starts.push_back(ev);
    });
    ASSERT_TRUE(kits::testing::TablePointer(x, *table).click(4, 1, 0, -1, kits::label));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].row, 4);
    EXPECT_EQ(starts[0].column, kits::label);
}

TEST_F(GridTableTest, DraggingTheRowLabelsEdgeResizesThemThroughTheCallback) {
    for (int r = 0; r < 10; ++r)
        table->set_value({r, kits::label}, "Row " + std::to_string(r));
    table->set_pixel_width({kits::every, kits::label}, 60);
    x.flush();
    int start = table->row_label_width();
    EXPECT_NEAR(start, 60, 7); // whole characters of the labels' font
    std::vector<kits::ResizeEvent> seen;
    bool refuse = false;
    // `start` is captured by reference, so the callback compares with the width before the current
    // drag. It has to be brought up to date before each drag that follows an accepted one.
    table->set_resize_callback([&](GridTable &t, kits::ResizeEvent &ev) {
        EXPECT_EQ(t.row_label_width(), start) << "called before the change";
        seen.push_back(ev);
        ev.doit = !refuse;
    });
    int selects = 0;
    table->set_select_callback([&](GridTable &, kits::SelectEvent &) { ++selects; });
    Widget labels = XtNameToWidget(table->widget(), "rowlabelclip");
    ASSERT_NE(labels, nullptr);
    // The vertical place comes from row 2's label and the horizontal one from the right edge of
    // the label window. The pointer moves in two steps with the button down, yet the whole drag
    // must produce one resize event.
    auto drag = [&](int by) {
        kits::testing::TablePointer p(x, *table);
        int lx = 0, ly = 0, rx = 0, ry = 0;
        ASSERT_TRUE(p.position(2, kits::label, lx, ly));         // row 2's label
        root_of(labels, int(labels->core.width) - 1, 0, rx, ry); // the labels' right edge
        p.move_root(rx, ly);
        XTestFakeButtonEvent(x.display(), 1, True, 0);
        x.flush();
        p.move_root(rx + by / 2, ly);
        p.move_root(rx + by, ly);
        XTestFakeButtonEvent(x.display(), 1, False, 0);
        x.flush();
    };

    drag(40);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].reason, kits::reason_resize_cell);
    EXPECT_EQ(seen[0].row, 2);
    EXPECT_EQ(seen[0].column, kits::label);
    EXPECT_NEAR(seen[0].width, start + 40, 7);
    EXPECT_EQ(table->row_label_width(), seen[0].width);
    EXPECT_EQ(selects, 0) << "a drag of the edge selects nothing";

    start = table->row_label_width();
    // The event reports the width asked for, about 30 less, but the veto keeps the labels at the
    // width they had.
    refuse = true;
    drag(-30);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[1].width, start - 30, 7);
    EXPECT_EQ(table->row_label_width(), start);

    table->set_allow_cell_resize(0); // the edge is then a label like the rest
    // With resizing off, the same press on the edge goes to selection, so no resize event is added
    // and the count of select events rises above zero.
    drag(40);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(table->row_label_width(), start);
    EXPECT_GT(selects, 0);
}

TEST_F(GridTableTest, OnlyEditableCellsTakeTheEditFieldAndEditsReachTheValue) {
    table->set_num_rows(0);
    table->insert_rows(0, 3);
    table->set_editable({1, 2}, true);
    int changes = 0;
    table->set_value_changed_callback([&](GridTable &, int r, int c) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(c, 2);
        ++changes;
    });
    EXPECT_FALSE(table->edit_cell(0, 2));
    // Being editable is not enough: a cell that is not traversable refuses the edit field too,
    // until the flag is set back.
    table->set_traversable({1, 2}, false);
    EXPECT_FALSE(table->edit_cell(1, 2));
    table->set_traversable({1, 2}, true);
    bool asked = false;
    // The callback is installed after the refused attempts, so `asked` can only come from the one
    // that succeeds.
    table->set_enter_cell_callback([&](GridTable &, kits::EnterCellEvent &ev) {
        asked = true;
        EXPECT_EQ(ev.reason, kits::reason_enter_cell);
    });
    ASSERT_TRUE(table->edit_cell(1, 2));
    EXPECT_TRUE(asked);
    x.flush();
    XmTextSetString(table->text_field(), const_cast<char *>("typed"));
    // Committing moves the field's text into the table and runs the value-changed callback once.
    // After that no edit is open, which is why cancelling returns false.
    EXPECT_TRUE(table->commit_edit(true));
    EXPECT_EQ(table->value(1, 2), "typed");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(table->cancel_edit(true)); // nothing left to cancel
}

// The tools lay their windows out around the size a new table asks for: that of a matrix of its
// rows and columns at the matrix's own default widths, not of the widths the table then sets.
TEST_F(GridTableTest, ANewTableAsksForTheSizeOfAPlainMatrixOfItsShape) {
    // The plain matrix has the fixture's ten rows and four columns and sits in the same form, so
    // the two sizes can be compared directly.
    Widget plain = XtVaCreateManagedWidget(
        "plain", xbaeMatrixWidgetClass, form, XmNrows, 10, XmNcolumns, 4, XmNcolumnWidthInPixels,
        True, XmNcellShadowThickness, 1, XmNgridType, XmGRID_CELL_SHADOW, nullptr);
    x.flush();
    auto size = [](Widget w) {
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
        return std::make_pair(int(width), int(height));
    };
    EXPECT_EQ(size(table->widget()), size(plain));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(table->pixel_width(c), 80) << c; // ten characters of the matrix's 8 pixels
}

// Widths change with the edit field on a cell, which keeps its text and follows its cell, and
// with it on none (a table being made; columns just deleted). The valgrind run below checks the
// matrix reads nothing outside its columns on the way.
TEST_F(GridTableTest, WidthsChangeWithTheEditFieldOnACellOrOnNone) {
    Widget field = table->text_field();
    ASSERT_NE(field, nullptr);
    auto attached = [field] {
        // The start value -2 cannot be mistaken for -1, which means the field is on no column.
        int column = -2;
        XtVaGetValues(field, XmNattachColumn, &column, nullptr);
        return column;
    };
    auto field_width = [field] {
        Dimension width = 0;
        XtVaGetValues(field, XmNwidth, &width, nullptr);
        return int(width);
    };
    // The test does not assume where the field of a new table is, only that changing widths leaves
    // it there.
    const int before = attached();
    table->set_pixel_width({kits::every, 1}, 120);
    table->set_char_width({kits::every, 3}, 5);
    EXPECT_EQ(table->pixel_width(1), 120);
    EXPECT_EQ(table->pixel_width(3), 40);
    EXPECT_EQ(attached(), before);

    table->set_editable({1, 2}, true);
    ASSERT_TRUE(table->edit_cell(1, 2));
    x.flush();
    XmTextSetString(field, const_cast<char *>("typed"));
    // The typed text is not committed yet, so the width change has to carry the open edit along:
    // the field widens, stays on column 2 and still commits "typed".
    table->set_pixel_width({kits::every, 2}, 150);
    x.flush();
    EXPECT_EQ(table->pixel_width(2), 150);
    EXPECT_NEAR(field_width(), 150, 4);
    EXPECT_EQ(attached(), 2);
    EXPECT_TRUE(table->commit_edit(true));
    EXPECT_EQ(table->value(1, 2), "typed");

    // Columns 2 and 3 go, among them the one the field was on. The next width change covers every
    // column while the field is on none.
    table->delete_columns(2, 2); // the matrix takes the field off the columns it drops
    ASSERT_EQ(attached(), -1);
    table->set_pixel_width({kits::every, kits::every}, 90);
    EXPECT_EQ(table->pixel_width(0), 90);
    EXPECT_EQ(table->pixel_width(1), 90);
    EXPECT_EQ(attached(), -1);
}

// Returns what the command prints. A non-zero status is appended as text, so callers see failure
// in the same string. It is the raw wait status, so an exit code of 99 reads as 25344. Error
// output is included only if the command redirects it.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int status = pclose(p);
    if (status != 0)
        out += "\nexit status " + std::to_string(status);
    return out;
}

TEST_F(GridTableTest, PostScriptOfEveryRowAndColumnRendersInGhostscript) {
    table->set_num_columns(9);
    table->set_num_rows(0);
    for (int c = 0; c < 9; ++c)
        table->set_value({kits::label, c}, "Column " + std::to_string(c));
    for (int r = 0; r < 70; ++r) {
        table->insert_rows(r, 1);
        // Parentheses and backslashes are special inside PostScript strings, so each of these
        // cells must be escaped to print as it stands.
        for (int c = 0; c < 9; ++c)
            table->set_value({r, c}, "value (" + std::to_string(r) + "," + std::to_string(c) +
                                         ") \\ ok");
    }
    // The two UTF-8 bytes of the accented letter must come out as one Latin-1 character, octal
    // 351, and the control character as \001.
    table->set_value({3, 3}, std::string("caf\xc3\xa9 \x01"));
    char path[] = "/tmp/qx_table_ps_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    ASSERT_TRUE(table->print_postscript(f, {{20, 12}, {27, 1}, {7, 18}}));
    // Closing the stream writes out what is still buffered, so the file must be closed before it
    // is read back.
    std::fclose(f);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string ps = text.str();
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u);
    EXPECT_NE(ps.find("(value \\(69,8\\) \\\\ ok)"), std::string::npos);
    EXPECT_NE(ps.find("(caf\\351 \\001)"), std::string::npos);
    // 70 rows at 12 points need two pages down; nine columns of 17 characters need three
    // bands across.
    EXPECT_NE(ps.find("%%Pages: 6\n"), std::string::npos);
    // Ghostscript runs with showpage redefined to count its calls in n, and prints n at the end.
    // Error output is merged in, so a result of exactly "6" means both six pages and no messages.
    std::string gs = run(std::string(QX_GS) +
                         " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "
                         "-c '/showpage { /n where { pop /n n 1 add def } { /n 1 def } ifelse "
                         "} bind def' -f " +
                         path + " -c 'n =' 2>&1");
    EXPECT_EQ(gs, "6\n") << gs;
    // The first page is also rendered to a picture for people to look at; its result is not
    // checked.
    run(std::string(QX_GS) +
        " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r60 "
        "-dFirstPage=1 -dLastPage=1 -sOutputFile='" +
        kits::testing::XvfbSession::shots_dir() + "/table_page1.png' " + path);
    std::remove(path);
}

// The two width tests again under valgrind, which fails on a read or write outside the heap
// blocks (Motif's own uninitialised values are left out).
TEST(GridTableMemory, MakingAndResizingATableStaysInsideTheMatrix) {
    if (std::system("command -v valgrind >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no valgrind";
    // readlink writes no terminator, so the buffer starts zeroed and its last byte is kept out of
    // reach.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The program runs itself again with a filter that picks two tests of the other suite, so this
    // test does not start itself over. A memory error turns into exit code 99, which the helper
    // reports as an exit status line.
    std::string out =
        run(std::string("valgrind -q --undef-value-errors=no --error-exitcode=99 '") + self +
            "' '--gtest_filter=GridTableTest.ANewTable*:GridTableTest.WidthsChange*'"
            " 2>&1");
    EXPECT_EQ(out.find("exit status"), std::string::npos) << out;
    // A filter that matches nothing would also exit with zero, so the count of passed tests shows
    // that both really ran.
    EXPECT_NE(out.find("[  PASSED  ] 2 tests."), std::string::npos) << out;
}

} // namespace
