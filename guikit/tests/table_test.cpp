// The row tables on a real X server, driven by real pointer events: filler rows, whole-row
// selection with the mouse conventions, deleting the selection, and the click callbacks.
#include <gtest/gtest.h>

#include "Table.h"
#include "kits/grid_table.h"
#include "table_pointer.h"
#include "xvfb_session.h"

#include <Xbae/Matrix.h>
#include <Xm/Form.h>

#include <string>
#include <vector>

namespace {

using kits::testing::TablePointer;
using kits::testing::XvfbSession;

template <class T> class RowTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        shell = x.new_shell(640, 480);
        form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
        table.set_parent(form);
        table.create_table(10, 3);
        table.set_num_cols(3);
        // set_num_cols also moved the minimum; rows keep theirs.
        table.allow_select(1);
        XtRealizeWidget(shell);
        x.flush();
    }
    void TearDown() override {
        if (shell != nullptr)
            XtDestroyWidget(shell);
        x.flush();
    }
    void add_rows(int n) {
        for (int r = 0; r < n; ++r) {
            table.add_row(table.get_num_rows());
            std::string text = "row " + std::to_string(r);
            table.create_cell(r, 0, text.data());
        }
        x.flush();
    }
    kits::GridTable &grid() { return *kits::GridTable::from_widget(table.get_table()); }
    void click(int row, int button = 1, bool control = false, int to_row = -1) {
        TablePointer p(x, grid());
        ASSERT_TRUE(p.click(row, button, control ? p.control() : 0, to_row));
    }
    std::vector<int> selected_rows() {
        std::vector<int> rows;
        for (int r = 0; r < table.get_num_rows(); ++r)
            if (table.is_selected(r) >= 0)
                rows.push_back(r);
        return rows;
    }

    XvfbSession &x = XvfbSession::shared();
    Widget shell = nullptr;
    Widget form = nullptr;
    T table;
};

using Tables = ::testing::Types<Table, DoubleClickTable>;
TYPED_TEST_SUITE(RowTable, Tables);

TYPED_TEST(RowTable, FillerRowsKeepTheMinimumAndCellsOutsideTheDataAreRefused) {
    EXPECT_EQ(XbaeMatrixNumRows(this->table.get_table()), 10);
    this->add_rows(3);
    EXPECT_EQ(this->table.get_num_rows(), 3);
    EXPECT_EQ(XbaeMatrixNumRows(this->table.get_table()), 10);
    char *cell = this->table.get_cell(2, 0);
    EXPECT_STREQ(cell, "row 2");
    XtFree(cell);
    this->add_rows(0);

    ::testing::internal::CaptureStdout();
    char text[] = "nowhere";
    this->table.create_cell(7, 0, text); // a filler row
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: create_cell -row or column not created yet.\n");
    EXPECT_EQ(this->grid().value(7, 0), "");
}

TYPED_TEST(RowTable, MouseSelectsWholeRowsByTheUsualConventions) {
    this->add_rows(6);
    this->click(2);
    EXPECT_EQ(this->selected_rows(), std::vector<int>({2}));
    EXPECT_TRUE(XbaeMatrixIsRowSelected(this->table.get_table(), 2));
    this->click(4); // another row alone: only that one
    EXPECT_EQ(this->selected_rows(), std::vector<int>({4}));
    this->click(1, 1, true); // Control adds
    EXPECT_EQ(this->selected_rows(), std::vector<int>({1, 4}));
    EXPECT_EQ(this->table.get_num_selected(), 2);
    this->click(4, 1, true); // Control on a selected row takes it out
    EXPECT_EQ(this->selected_rows(), std::vector<int>({1}));
    this->click(1); // the only selected row, clicked: deselected
    EXPECT_TRUE(this->selected_rows().empty());
    EXPECT_EQ(this->table.get_selected_row(), -1);

    this->click(2, 1, false, 5); // drag
    EXPECT_EQ(this->selected_rows(), std::vector<int>({2, 3, 4, 5}));
    this->click(0, 1, true, 0); // Control adds row 0 ...
    this->click(0, 2);          // ... and button 2 takes it out again
    EXPECT_EQ(this->selected_rows(), std::vector<int>({2, 3, 4, 5}));
    this->click(8); // a filler row is refused and changes nothing
    EXPECT_EQ(this->selected_rows(), std::vector<int>({2, 3, 4, 5}));
}

TYPED_TEST(RowTable, DeletingTheSelectionRenumbersTheRowsLeft) {
    this->add_rows(6);
    for (int r : {1, 3, 4})
        this->table.select_row(r);
    EXPECT_EQ(this->table.get_num_selected(), 3);
    this->table.delete_selected();
    EXPECT_EQ(this->table.get_num_rows(), 3);
    EXPECT_EQ(this->table.get_num_selected(), 0);
    for (auto [row, text] : std::vector<std::pair<int, std::string>>{
             {0, "row 0"}, {1, "row 2"}, {2, "row 5"}}) {
        char *cell = this->table.get_cell(row, 0);
        EXPECT_STREQ(cell, text.c_str());
        XtFree(cell);
    }
    EXPECT_EQ(this->table.get_top_row(), 0);
    EXPECT_EQ(XbaeMatrixNumRows(this->table.get_table()), 10);

    this->table.select_all();
    EXPECT_EQ(this->table.get_num_selected(), 3);
    this->table.clear_all();
    EXPECT_EQ(this->table.get_num_rows(), 0);
    EXPECT_EQ(this->table.is_selected(0), -1);
    EXPECT_FALSE(XbaeMatrixIsRowSelected(this->table.get_table(), 0));
}

struct Clicks {
    int singles = 0;
    int doubles = 0;
};

class DoubleClicks : public RowTable<DoubleClickTable> {};

TEST_F(DoubleClicks, DoubleClickCallsItsCallbacksAfterTheSingleClickOnes) {
    add_rows(4);
    Clicks clicks;
    table.add_single_click_row_call_back([](void *c) { ++static_cast<Clicks *>(c)->singles; },
                                         &clicks);
    table.add_double_click_row_call_back([](void *c) { ++static_cast<Clicks *>(c)->doubles; },
                                         &clicks);
    click(1);
    EXPECT_GT(clicks.singles, 0);
    EXPECT_EQ(clicks.doubles, 0);
    EXPECT_EQ(table.get_selected_row(), 1);
    int singles = clicks.singles;
    click(1); // the second press within the multi-click time
    EXPECT_EQ(clicks.doubles, 1);
    EXPECT_EQ(table.get_selected_row(), 1); // a double click leaves the selection alone
    EXPECT_GE(clicks.singles, singles);

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i)
        table.add_single_click_row_call_back([](void *) {}, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "DoubleClickTable::set_single_click_row_call_back: Exceeded MAX registered "
                   "table callbacks!\n");
}

// Column labels put the cells a label's height below the top of the table: the row under the
// pointer must still be the one selected, highlighted and seen by the click callbacks.
class LabelledDoubleClicks : public RowTable<DoubleClickTable> {
protected:
    void SetUp() override {
        RowTable::SetUp();
        for (int col = 0; col < 3; ++col) {
            std::string label = "Column " + std::to_string(col);
            table.create_col_label(col, label.data(), 10);
        }
        table.allow_select(1); // a column label leaves its column unselectable until then
        add_rows(6);
        table.add_single_click_row_call_back(
            [](void *me) {
                auto *self = static_cast<LabelledDoubleClicks *>(me);
                self->singles.push_back(self->table.get_selected_row());
            },
            this);
        table.add_double_click_row_call_back(
            [](void *me) {
                auto *self = static_cast<LabelledDoubleClicks *>(me);
                self->doubles.push_back(self->table.get_selected_row());
            },
            this);
    }
    std::vector<int> highlighted() {
        std::vector<int> rows;
        for (int r = 0; r < XbaeMatrixNumRows(table.get_table()); ++r)
            if (XbaeMatrixIsRowSelected(table.get_table(), r))
                rows.push_back(r);
        return rows;
    }
    std::vector<int> singles;
    std::vector<int> doubles;
};

TEST_F(LabelledDoubleClicks, ClicksSelectReportAndHighlightTheRowUnderThePointer) {
    for (int row : {1, 2, 3, 4, 0}) {
        click(row);
        EXPECT_EQ(selected_rows(), std::vector<int>({row}));
        EXPECT_EQ(highlighted(), std::vector<int>({row}));
        ASSERT_FALSE(singles.empty());
        EXPECT_EQ(singles.back(), row);
        EXPECT_TRUE(doubles.empty()) << "each row is pressed once";
    }
    ASSERT_TRUE(TablePointer(x, grid()).click(4, 1, 0, -1, 0)); // in the frozen column
    EXPECT_EQ(selected_rows(), std::vector<int>({4}));
    click(0);
    click(2, 1, true);
    EXPECT_EQ(selected_rows(), std::vector<int>({0, 2}));
    EXPECT_EQ(highlighted(), std::vector<int>({0, 2}));
    click(1, 1, false, 4);
    EXPECT_EQ(selected_rows(), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(highlighted(), std::vector<int>({1, 2, 3, 4}));

    click(3); // one of several selected: only it stays
    click(3);
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles.front(), 3);
    EXPECT_EQ(highlighted(), std::vector<int>({3}));

    // The labels are no rows of the table: a click on one changes and reports nothing.
    std::size_t reported = singles.size();
    ASSERT_TRUE(TablePointer(x, grid()).click(kits::label, 1, 0, -1, 1));
    EXPECT_EQ(singles.size(), reported);
    EXPECT_EQ(selected_rows(), std::vector<int>({3}));
    EXPECT_EQ(highlighted(), std::vector<int>({3}));
    x.screenshot(table.get_table(), "table_labelled");
}

} // namespace
