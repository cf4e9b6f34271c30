// Hourglass cursor and busy windows.
#include "busy_cursor.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <array>
#include <cstdlib>

// Shows an hourglass in two ways: set_busy_cursor changes the cursor of one widget's window, while
// kpapp_setBusyCursor also blocks input by laying invisible windows over a shell and its popups.
// Both draw the same picture through create_cursor, which runs once per cursor variable and keeps
// the result. The list here holds the covering windows from creation until kpapp_resetBusyCursor
// destroys them.
std::vector<Window> kpapp_busyWindowList = [] {
    std::vector<Window> v;
    v.reserve(64);
    return v;
}();

namespace {

// Zero means not created yet. A cursor made once is kept, with the background colour of the widget
// it was first made for.
unsigned long busy_cursor = 0;   // of set_busy_cursor
unsigned long window_cursor = 0; // of the busy windows

constexpr int size = 32;
using Bits = std::array<unsigned char, size * size / 8>;

struct Image {
    bool px[size][size] = {};
    void set(int x, int y) {
        if (x >= 0 && x < size && y >= 0 && y < size)
            px[y][x] = true;
    }
    void hline(int x0, int x1, int y) {
        for (int x = x0; x <= x1; ++x)
            set(x, y);
    }
    // Pixel x = 10, y = 2 lands in byte 2 * 4 + 10 / 8 = 9 as bit 2, value 0x04.
    Bits bits() const { // XBM order: rows of 4 bytes, least significant bit leftmost
        Bits b{};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (px[y][x])
                    b[static_cast<std::size_t>(y * 4 + x / 8)] |= static_cast<unsigned char>(1 << (x % 8));
        return b;
    }
};

// Half-width of the glass at a row: wide at the top and bottom, two pixels at the neck.
int glass_half(int y) {
    if (y <= 15)
        return 2 + (15 - y) * 8 / 11;
    return 2 + (y - 16) * 8 / 11;
}

// The hourglass in its frame and its mask (the drawing widened by one pixel).
void hourglass(Bits &source, Bits &mask) {
    Image s;
    for (int y : {1, 2, 29, 30})
        s.hline(1, 30, y);
    for (int y = 3; y <= 28; ++y)
        for (int x : {2, 3, 28, 29})
            s.set(x, y);
    for (int y = 4; y <= 27; ++y) {
        // The axis lies between columns 15 and 16. At row 15 the half-width 2 puts the outline at
        // columns 13 and 18.
        int h = glass_half(y);
        s.set(15 - h, y); // the outline of the glass
        s.set(16 + h, y);
    }
    s.hline(15 - glass_half(4), 16 + glass_half(4), 4);
    s.hline(15 - glass_half(27), 16 + glass_half(27), 27);
    // The sand stays one pixel inside the outline: at row 10 it fills columns 11 to 20 between
    // walls at 10 and 21.
    for (int y = 10; y <= 16; ++y) // sand narrowing to the neck
        s.hline(16 - glass_half(y), 15 + glass_half(y), y);
    for (int y = 23; y <= 27; ++y) { // a heap growing from one grain to the floor
        // Row 23 gives 0, a single grain at column 15; row 24 gives 1 * 10 / 4 = 2, columns 13 to
        // 18; row 27 gives 10, the full floor.
        int h = (y - 23) * glass_half(27) / 4;
        s.hline(15 - h, 15 + h + (y > 23 ? 1 : 0), y);
    }
    // The mask is a second image because widening s in place would let pixels just added spread
    // further.
    Image m;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (s.px[y][x])
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        m.set(x + dx, y + dy);
    for (int y : {0, 1, 2, 29, 30, 31})
        m.hline(0, 31, y);
    for (int y = 0; y < size; ++y)
        for (int x : {1, 2, 3, 28, 29, 30})
            m.set(x, y);
    source = s.bits();
    mask = m.bits();
}

void create_cursor(Widget w, unsigned long &cursor) {
    if (cursor)
        return;
    Display *dpy = XtDisplay(w);
    const int scr = DefaultScreen(dpy);
    Pixel background = 0;
    XtVaGetValues(w, XmNbackground, &background, nullptr);
    XColor fg{}, bg{};
    fg.pixel = BlackPixel(dpy, scr);
    bg.pixel = background;
    fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
    // XCreatePixmapCursor takes red, green and blue values, so the two pixels are looked up in the
    // colormap first.
    XQueryColor(dpy, DefaultColormap(dpy, scr), &fg);
    XQueryColor(dpy, DefaultColormap(dpy, scr), &bg);
    static Bits source, mask;
    hourglass(source, mask);
    Window root = DefaultRootWindow(dpy);
    Pixmap m = XCreateBitmapFromData(dpy, root, reinterpret_cast<const char *>(mask.data()), size, size);
    Pixmap s = XCreateBitmapFromData(dpy, root, reinterpret_cast<const char *>(source.data()), size, size);
    // If the source bitmap cannot be made, the cursor stays 0 and a later call tries again.
    if (s) {
        cursor = XCreatePixmapCursor(dpy, s, m, &fg, &bg, 15, 15);
        // The server permits freeing the pixmaps as soon as the cursor exists.
        XFreePixmap(dpy, s);
    }
    if (m)
        XFreePixmap(dpy, m);
}

void add_busy_window(Widget w) {
    Display *dpy = XtDisplay(w);
    Window parent = XtWindow(w);
    if (!parent)
        return; // not realized: nothing to cover
    XSetWindowAttributes a{};
    a.cursor = window_cursor;
    // Without this mask, key and pointer events that the covering window does not select would
    // pass up to the parent and still reach the program.
    a.do_not_propagate_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    Screen *scr = XtScreen(w);
    // The window has the size of the screen, so it still covers the shell if that grows. InputOnly
    // draws nothing and requires depth and border width 0. It is not mapped yet.
    Window busy = XCreateWindow(dpy, parent, 0, 0, static_cast<unsigned>(WidthOfScreen(scr)),
                                static_cast<unsigned>(HeightOfScreen(scr)), 0, 0, InputOnly,
                                CopyFromParent, CWCursor | CWDontPropagate, &a);
    kpapp_busyWindowList.push_back(busy);
}

} // namespace

void set_busy_cursor(Widget w) {
    create_cursor(w, busy_cursor);
    if (busy_cursor && XtWindow(w))
        XDefineCursor(XtDisplay(w), XtWindow(w), busy_cursor);
    // Sends the change out at once, since the caller may now work for long without returning to
    // the event loop.
    XSync(XtDisplay(w), False);
}

// The window falls back to its parent's cursor, while busy_cursor itself is kept for the next use.
void reset_busy_cursor(Widget w) {
    if (busy_cursor && XtWindow(w))
        XUndefineCursor(XtDisplay(w), XtWindow(w));
    XSync(XtDisplay(w), False);
}

void kpapp_createCursor(Widget w, unsigned long &cursor) { create_cursor(w, cursor); }

void kpapp_createBusyWindows(Widget shell) {
    if (!shell)
        return;
    kpapp_createCursor(shell, window_cursor);
    add_busy_window(shell);
    // Popup shells have windows of their own outside this shell's window, so each one that is
    // realized needs its own cover.
    if (XtIsShell(shell)) {
        for (Cardinal i = 0; i < shell->core.num_popups; ++i)
            if (XtWindow(shell->core.popup_list[i]))
                add_busy_window(shell->core.popup_list[i]);
    }
}

// Calls are not counted: a second call adds another set of covers, and one reset removes them all.
void kpapp_setBusyCursor(Widget shell) {
    if (!shell)
        return;
    kpapp_createBusyWindows(shell);
    for (Window w : kpapp_busyWindowList)
        XMapRaised(XtDisplay(shell), w);
    // The covers must reach the server before the long work starts, or clicks would still get
    // through.
    XSync(XtDisplay(shell), False);
}

void kpapp_resetBusyCursor(Widget shell) {
    if (kpapp_busyWindowList.empty() || !shell)
        return;
    // The shell only supplies the display here, so it need not be the one that was covered,
    // provided both are on the same display.
    for (Window w : kpapp_busyWindowList)
        XDestroyWindow(XtDisplay(shell), w);
    XSync(XtDisplay(shell), False);
    kpapp_busyWindowList.clear();
}
