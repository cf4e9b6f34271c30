// Widget helpers shared by the framework and the tools.
#include "guikit/widget_utils.h"

#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/Separator.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "guikit/app_seams.h"
#include "guikit/application.h"

// Gives Motif code its label texts, separator frames, icon pixmaps and busy cursor. The frame
// functions create separators as siblings of the given widget and tie them together with form
// attachments. buildPixmap and convertPixmap fetch an image from the X server, change it pixel by
// pixel and put it back; both need toplevelWidget_g for the display and do nothing while it is
// null. The cursor functions first climb to the enclosing shell with kp_findShell. In widgetTitle
// the XmString can be freed at once, because the label keeps a copy of its own.
void widgetTitle(Widget label, const char* text) {
    if (label == nullptr) {
        return;
    }
    XmString s = XmStringCreateLtoR(const_cast<char*>(text ? text : ""),
                                    const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

namespace {
Widget separator(Widget parent, unsigned char orientation) {
    return XtVaCreateManagedWidget("frameSeparator", xmSeparatorWidgetClass, parent, XmNorientation,
                                   orientation, nullptr);
}
} // namespace

// The parent has to be a form, since only a form acts on these attachments, and label and framed
// must both be its children. The pieces are made in an order that lets each attach to widgets that
// already exist: the two top lines, the bottom, then the sides.
void createSeparatorFrame(Widget label, Widget framed) {
    if (label == nullptr || framed == nullptr) {
        return;
    }
    Widget parent = XtParent(framed);
    Widget topLeft = separator(parent, XmHORIZONTAL);
    // Runs from 3 pixels left of framed to 2 pixels short of label, 7 pixels below label's top
    // edge, so the text interrupts the line. The right half mirrors it and takes its height from
    // this one.
    XtVaSetValues(topLeft, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, label,
                  XmNtopOffset, 7, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  framed, XmNleftOffset, -3, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                  label, XmNrightOffset, 2, XmNheight, 2, nullptr);
    Widget topRight = separator(parent, XmHORIZONTAL);
    XtVaSetValues(topRight, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, topLeft,
                  XmNtopOffset, 0, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label,
                  XmNleftOffset, 2, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  framed, XmNrightOffset, -3, XmNheight, 2, nullptr);
    Widget bottom = separator(parent, XmHORIZONTAL);
    // Lies 1 pixel below framed and takes its ends from the two top lines, so a change to their
    // outer offsets moves the bottom and the sides too.
    XtVaSetValues(bottom, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, framed, XmNtopOffset, 1,
                  XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, topLeft,
                  XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, topRight, XmNheight,
                  2, nullptr);
    Widget left = separator(parent, XmVERTICAL);
    XtVaSetValues(left, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, topLeft,
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, bottom,
                  XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, topLeft, XmNwidth, 2,
                  nullptr);
    Widget right = separator(parent, XmVERTICAL);
    XtVaSetValues(right, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, topRight,
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, bottom,
                  XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, topRight, XmNwidth,
                  2, nullptr);
}

// The parent of w has to be a form. The other three lines take their left and right ends from the
// top one, so its offsets set the side margins of the whole box.
void createSeparatorLabel(Widget w) {
    if (w == nullptr) {
        return;
    }
    Widget parent = XtParent(w);
    // The top line lies 2 pixels above w and reaches 2 pixels past it on each side.
    Widget top = separator(parent, XmHORIZONTAL);
    XtVaSetValues(top, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, w, XmNtopOffset,
                  -2, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, w, XmNleftOffset,
                  -2, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, w,
                  XmNrightOffset, -2, XmNheight, 2, nullptr);
    Widget bottom = separator(parent, XmHORIZONTAL);
    XtVaSetValues(bottom, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w, XmNtopOffset, 1,
                  XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, top,
                  XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, top, XmNheight, 2,
                  nullptr);
    Widget left = separator(parent, XmVERTICAL);
    XtVaSetValues(left, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, top,
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, bottom,
                  XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, top, XmNwidth, 2,
                  nullptr);
    Widget right = separator(parent, XmVERTICAL);
    XtVaSetValues(right, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, top,
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, bottom,
                  XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, top, XmNwidth, 2,
                  nullptr);
}

// Returns 0 without a top-level widget, an outline or a positive size. The caller owns the new
// pixmap and frees it with XFreePixmap.
Pixmap buildPixmap(int width, int height, const char* outline, const char* mask, Pixel fill,
                   Pixel colour) {
    if (toplevelWidget_g == nullptr || outline == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    Display* display = XtDisplay(toplevelWidget_g);
    Window root = RootWindowOfScreen(XtScreen(toplevelWidget_g));
    int widgetDepth = 0;
    XtVaGetValues(toplevelWidget_g, XmNdepth, &widgetDepth, nullptr);
    auto depth = static_cast<unsigned int>(widgetDepth);
    auto w = static_cast<unsigned int>(width);
    auto h = static_cast<unsigned int>(height);
    Pixmap p = XCreatePixmapFromBitmapData(display, root, const_cast<char*>(outline), w, h,
                                           colorBlack_g, colour, depth);
    if (mask == nullptr || p == 0) {
        return p;
    }
    // The mask is drawn as a picture of its own, set bits in fill and clear bits in colorWhite_g.
    // fill therefore has to differ from colorWhite_g, or every pixel would count as set.
    Pixmap q = XCreatePixmapFromBitmapData(display, root, const_cast<char*>(mask), w, h, fill,
                                           colorWhite_g, depth);
    XImage* pi = XGetImage(display, p, 0, 0, w, h, AllPlanes, ZPixmap);
    XImage* qi = XGetImage(display, q, 0, 0, w, h, AllPlanes, ZPixmap);
    if (pi != nullptr && qi != nullptr) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A pixel that is black in the outline but fill in the mask picture becomes fill;
                // one that is white in the mask picture keeps its outline colour.
                if (XGetPixel(qi, x, y) == fill) {
                    XPutPixel(pi, x, y, fill);
                }
            }
        }
        // So far only the client's copy has changed; this writes it back into the pixmap. If
        // either image couldn't be fetched the step is skipped and the outline is returned without
        // its fill.
        GC gc = XCreateGC(display, p, 0, nullptr);
        XPutImage(display, p, gc, pi, 0, 0, 0, 0, w, h);
        XFreeGC(display, gc);
    }
    if (pi != nullptr) {
        XDestroyImage(pi);
    }
    if (qi != nullptr) {
        XDestroyImage(qi);
    }
    XFreePixmap(display, q);
    return p;
}

// Steps through the string's components and stops at the first text. A string that widgetTitle
// would build from two lines gives only the first, because the newline is stored as a separator
// between two text components.
char* getCharFromXmString(XmString s) {
    if (s == nullptr) {
        return nullptr;
    }
    XmStringContext context = nullptr;
    if (!XmStringInitContext(&context, s)) {
        return nullptr;
    }
    char* result = nullptr;
    for (;;) {
        unsigned int length = 0;
        XtPointer value = nullptr;
        XmStringComponentType type = XmStringGetNextTriple(context, &length, &value);
        if (type == XmSTRING_COMPONENT_END) {
            break;
        }
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT) {
            // length doesn't include a terminator, hence the extra byte. The component's value is
            // the caller's to free, whether it is used here or skipped below.
            result = new char[length + 1];
            std::memcpy(result, value, length);
            result[length] = '\0';
            XtFree(static_cast<char*>(value));
            break;
        }
        XtFree(static_cast<char*>(value));
    }
    XmStringFreeContext(context);
    return result;
}

Pixmap getQxPixmap(Widget w, const char* name) {
    if (w == nullptr || name == nullptr) {
        return XmUNSPECIFIED_PIXMAP;
    }
    Pixel foreground = 0;
    Pixel background = 0;
    XtVaGetValues(w, XmNforeground, &foreground, XmNbackground, &background, nullptr);
    Screen* screen = DefaultScreenOfDisplay(XtDisplay(w));
    // The widget's own colours are part of the request, so one name can give different pixmaps for
    // widgets in different colours.
    Pixmap p = XmGetPixmap(screen, const_cast<char*>(name), foreground, background);
    if (p != XmUNSPECIFIED_PIXMAP) {
        return p;
    }
    const char* home = std::getenv("QX_HOME");
    std::string path = (home != nullptr && *home != '\0') ? home : "/opt/DOVEvozu/qx";
    path += "/glyphs/";
    path += name;
    // This result is cached and shared as well, so it is given back with XmDestroyPixmap and not
    // with XFreePixmap.
    return XmGetPixmap(screen, const_cast<char*>(path.c_str()), foreground, background);
}

// Works in place, so everyone who uses the pixmap sees the change. It must measure at least size
// by size, since XGetImage fails for an area outside it. Check a getQxPixmap result before passing
// it: XmUNSPECIFIED_PIXMAP isn't 0 and gets past the test here.
void convertPixmap(Pixmap p, int size, Pixel colour) {
    if (toplevelWidget_g == nullptr || p == 0 || size <= 0) {
        return;
    }
    Display* display = XtDisplay(toplevelWidget_g);
    auto s = static_cast<unsigned int>(size);
    XImage* image = XGetImage(display, p, 0, 0, s, s, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return;
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (XGetPixel(image, x, y) == colorWhite_g) {
                XPutPixel(image, x, y, colour);
            }
        }
    }
    GC gc = XCreateGC(display, p, 0, nullptr);
    XPutImage(display, p, gc, image, 0, 0, 0, 0, s, s);
    XFreeGC(display, gc);
    XDestroyImage(image);
}

Widget kp_findShell(Widget w) {
    // A widget that is itself a shell is returned at once; running out of parents ends the loop
    // with null.
    while (w != nullptr && !XtIsShell(w)) {
        w = XtParent(w);
    }
    return w;
}

// Does nothing when no shell is found. The cursor is set for the whole shell, so resetBusyCursor
// may be given any widget under the same one.
void setBusyCursor(Widget w) {
    if (Widget shell = kp_findShell(w)) {
        set_busy_cursor(shell);
    }
}

void resetBusyCursor(Widget w) {
    if (Widget shell = kp_findShell(w)) {
        reset_busy_cursor(shell);
    }
}
