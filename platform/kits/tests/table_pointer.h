// Real pointer input on a table through the X server's test extension: moves, presses and
// drags at a row, as a user's mouse would.
#pragma once

#include "kits/grid_table.h"
#include "xvfb_session.h"

#include <X11/extensions/XTest.h>
#include <Xbae/Matrix.h>

namespace kits::testing {

class TablePointer {
public:
    TablePointer(XvfbSession &x, GridTable &table) : x_(x), table_(table) {}

    // Returns false when the row is not on screen.
    bool move_to(int row, int column = 1) {
        int cx = 0, cy = 0;
        if (!XbaeMatrixRowColToXY(table_.widget(), row, column, &cx, &cy))
            return false;
        // Row and column coordinates are those of the cell area, the widest clip window.
        Widget clip = nullptr;
        Dimension widest = 0;
        for (Widget w : table_.clip_children()) {
            Dimension width = 0;
            XtVaGetValues(w, XmNwidth, &width, nullptr);
            if (XtIsManaged(w) && width > widest) {
                widest = width;
                clip = w;
            }
        }
        if (clip == nullptr)
            return false;
        Window child;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x_.display(), XtWindow(clip), DefaultRootWindow(x_.display()),
                              cx + 5, cy + 5, &rx, &ry, &child);
        XTestFakeMotionEvent(x_.display(), -1, rx, ry, 0);
        x_.flush();
        return true;
    }

    // A press and release of `button` at `row`, with `key` (a keycode, 0 for none) held, and
    // released at `to_row` when that is given.
    bool click(int row, int button = 1, unsigned int key = 0, int to_row = -1) {
        if (!move_to(row))
            return false;
        if (key != 0)
            XTestFakeKeyEvent(x_.display(), key, True, 0);
        XTestFakeButtonEvent(x_.display(), unsigned(button), True, 0);
        x_.flush();
        if (to_row >= 0 && !move_to(to_row))
            return false;
        XTestFakeButtonEvent(x_.display(), unsigned(button), False, 0);
        if (key != 0)
            XTestFakeKeyEvent(x_.display(), key, False, 0);
        x_.flush();
        return true;
    }

    unsigned int control() const { return XKeysymToKeycode(x_.display(), XK_Control_L); }

private:
    XvfbSession &x_;
    GridTable &table_;
};

} // namespace kits::testing
