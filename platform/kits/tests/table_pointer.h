// Real pointer input on a table through the X server's test extension: moves, presses and
// drags at a cell or a label, as a user's mouse would.
#pragma once

#include "kits/grid_table.h"
#include "xvfb_session.h"

#include <X11/extensions/XTest.h>
#include <Xbae/Matrix.h>

namespace kits::testing {

class TablePointer {
public:
    TablePointer(XvfbSession &x, GridTable &table) : x_(x), table_(table) {}

    // The root position a few pixels into a cell, a row label (column -1), a column label (row
    // -1) or the corner (both -1), found from the clip windows' geometry; false when the target
    // is not on screen.
    bool position(int row, int column, int &rx, int &ry) const {
        int fixed = 0;
        XtVaGetValues(table_.widget(), XmNfixedColumns, &fixed, nullptr);
        // A cell's place is relative to the clip window that shows its column.
        int place_column = column >= 0 ? column : fixed;
        Widget clip = XtNameToWidget(table_.widget(), place_column < fixed ? "leftclip" : "clip");
        int cx = 0, cy = 0;
        Dimension width = 0, height = 0;
        if (clip == nullptr ||
            !XbaeMatrixRowColToXY(table_.widget(), row >= 0 ? row : table_.top_row(),
                                  place_column, &cx, &cy))
            return false;
        XtVaGetValues(clip, XmNwidth, &width, XmNheight, &height, nullptr);
        if (cx < 0 || cy < 0 || cx + 5 >= int(width) || cy + 5 >= int(height))
            return false; // scrolled out of view

        if (!root_of(clip, cx + 5, cy + 5, rx, ry))
            return false;
        int lx = 0, ly = 0;
        if (column < 0) {
            if (!root_of(XtNameToWidget(table_.widget(), "rowlabelclip"), 5, 0, lx, ly))
                return false;
            rx = lx;
        }
        if (row < 0) {
            if (!root_of(XtNameToWidget(table_.widget(), "columnlabelclip"), 0, 5, lx, ly))
                return false;
            ry = ly;
        }
        return true;
    }

    bool move_to(int row, int column = 1) {
        int rx = 0, ry = 0;
        if (!position(row, column, rx, ry))
            return false;
        return move_root(rx, ry);
    }

    bool move_root(int rx, int ry) {
        XTestFakeMotionEvent(x_.display(), -1, rx, ry, 0);
        x_.flush();
        return true;
    }

    // A press and release of `button` at `row` (in `column`), with `key` (a keycode, 0 for
    // none) held, and released at `to_row` when that is given.
    bool click(int row, int button = 1, unsigned int key = 0, int to_row = -1, int column = 1) {
        if (!move_to(row, column))
            return false;
        if (key != 0)
            XTestFakeKeyEvent(x_.display(), key, True, 0);
        XTestFakeButtonEvent(x_.display(), unsigned(button), True, 0);
        x_.flush();
        if (to_row >= 0 && !move_to(to_row, column))
            return false;
        XTestFakeButtonEvent(x_.display(), unsigned(button), False, 0);
        if (key != 0)
            XTestFakeKeyEvent(x_.display(), key, False, 0);
        x_.flush();
        return true;
    }

    unsigned int control() const { return XKeysymToKeycode(x_.display(), XK_Control_L); }

private:
    bool root_of(Widget w, int wx, int wy, int &rx, int &ry) const {
        if (w == nullptr || !XtIsManaged(w))
            return false;
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(x_.display(), XtWindow(w), DefaultRootWindow(x_.display()), wx, wy,
                              &x, &y, &child);
        rx = x;
        ry = y;
        return true;
    }

    XvfbSession &x_;
    GridTable &table_;
};

} // namespace kits::testing
