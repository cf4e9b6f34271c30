// The table viewer's moves: the selected columns or rows move one place, wrapping round at the
// edges, and every row entry's cells and rows follow the sheet.
#include "mib_viewer.h"

#include "data_sheet.h"

void MibViewer::shift(ViewerShift direction) {
    const bool columns = direction == SHIFT_LEFT || direction == SHIFT_RIGHT;
    auto selection = [&]() -> const std::vector<int>& {
        return columns ? sheet->selectedColumns() : sheet->selectedRows();
    };
    auto sort = [&] { columns ? sheet->sortColumns() : sheet->sortRows(); };
    sort();
    const int n = int(selection().size());
    if (n == 0)
        return;
    // A block of adjacent selected places moves as a whole: a place that another one landed on
    // moves by one more, from where that one came.
    std::vector<int> orig(selection());
    std::vector<int> step(std::size_t(n), 1);
    const bool ascending = direction == SHIFT_LEFT || direction == SHIFT_UP;
    for (int visit = 0; visit < n; ++visit) {
        const int i = ascending ? visit : n - 1 - visit;
        if (i >= int(selection().size()))
            break;
        const int c = selection()[std::size_t(i)];
        const int by = step[std::size_t(i)];
        switch (direction) {
        case SHIFT_LEFT:
            sheet->shiftColumnLeft(c, by);
            break;
        case SHIFT_RIGHT:
            sheet->shiftColumnRight(c, by);
            break;
        case SHIFT_DOWN:
            sheet->shiftRowDown(c, by);
            break;
        case SHIFT_UP:
            sheet->shiftRowUp(c, by);
            break;
        }
        const int d = selection()[std::size_t(i)];
        const int from = ascending ? i : 0;
        const int to = ascending ? n : i;
        for (int j = from; j < to; ++j) {
            if (orig[std::size_t(j)] == d) {
                ++step[std::size_t(j)];
                orig[std::size_t(j)] = c;
                break;
            }
        }
        if (columns)
            swapColumns(c, d);
        else
            swapRows(c, d);
    }
    sort();
}

void MibViewer::swapColumns(int a, int b) {
    if (a == b)
        return;
    for (const auto& q : rows)
        q->swapColumns(a, b);
}

void MibViewer::swapRows(int a, int b) {
    if (a == b)
        return;
    for (const auto& q : rows) {
        if (q->row == a)
            q->row = b;
        else if (q->row == b)
            q->row = a;
    }
}

void MisQuery::swapColumns(int a, int b) {
    for (const auto& cell : cells) {
        if (cell->column == a)
            cell->column = b;
        else if (cell->column == b)
            cell->column = a;
    }
}
