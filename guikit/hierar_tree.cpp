// The drawn record tree and its click state machine.
#include "guikit/hierar_tree.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>

#include <algorithm>
#include <cstring>

#include "guikit/application.h"
#include "guikit/tree_icons.h"
#include "guikit/widget_utils.h"

namespace {
// Paints a tree of records by hand into a scrolled Motif drawing area and turns mouse presses into
// selecting, opening, closing and dragging. No record keeps its vertical position: painting walks
// the open records from the top while y_ and level_ track the place, and a click is turned into a
// row number that is looked up in the tree. After a change to what is open, sizes() has to run
// before the repaint. A left press sets current_ only provisionally, with previous_ as the way
// back; the decision falls in select() when the click timer fires.
constexpr int indent = 24;
constexpr int iconWidth = 20;
constexpr int iconHeight = 16;
constexpr int boxSize = 9;
} // namespace

// The order matters: the resources supply font and colours, the drawing area supplies foreground_
// and background_, and only then can the pixmaps be built and the height computed.
HierarTree::HierarTree(Widget parent, const char* name, Arg* args, int argCount) : Component(name) {
    getTreeResources(parent, args, argCount);

    widget_ = XtVaCreateManagedWidget(name_.c_str(), xmFormWidgetClass, parent, nullptr);
    XtAddCallback(widget_, XmNdestroyCallback, destroyCB, this);

    Pixel parentBackground = 0;
    XtVaGetValues(parent, XmNbackground, &parentBackground, nullptr);

    scrolled_ = XtVaCreateManagedWidget(
        "treeScroll", xmScrolledWindowWidgetClass, widget_, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, 2, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 0, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5,
        XmNborderWidth, 0, XmNscrollBarDisplayPolicy, XmAS_NEEDED, XmNscrollingPolicy, XmAUTOMATIC,
        XmNvisualPolicy, XmCONSTANT, nullptr);

    Widget clip = nullptr;
    Widget vertical = nullptr;
    // The automatic scrolling policy makes the scrolled window create these parts itself, so they
    // have to be fetched to be adjusted.
    XtVaGetValues(scrolled_, XmNclipWindow, &clip, XmNverticalScrollBar, &vertical, nullptr);
    if (vertical != nullptr) {
        XtVaSetValues(vertical, XmNminimum, 0, XmNvalue, 0, XmNsliderSize, 10, XmNmaximum, 100,
                      nullptr);
        // With no arrow callbacks of its own, a Motif scroll bar reports arrow clicks through its
        // value-changed callback instead.
        XtRemoveAllCallbacks(vertical, XmNincrementCallback);
        XtRemoveAllCallbacks(vertical, XmNdecrementCallback);
    }
    if (clip != nullptr) {
        // Gives the part not covered by the drawing area the same colour as the parent.
        XtVaSetValues(clip, XmNbackground, parentBackground, nullptr);
    }

    width_ = 200;
    drawingArea_ =
        XtVaCreateManagedWidget("treeDrawArea", xmDrawingAreaWidgetClass, scrolled_, XmNbackground,
                                parentBackground, XmNwidth, width_, nullptr);
    XtVaGetValues(drawingArea_, XmNforeground, &foreground_, XmNbackground, &background_, nullptr);
    XtAddCallback(drawingArea_, XmNexposeCallback, exposeTreeCB, this);
    XtAddEventHandler(drawingArea_, ButtonPressMask, False, selectTreeCB, this);
    XtAddEventHandler(drawingArea_, ButtonReleaseMask, False, releaseTreeCB, this);

    createStandardPixmaps();
    sizes();
}

HierarTree::~HierarTree() {
    // A pending timeout holds a pointer to this object and would fire after it is gone.
    if (timer_ != 0) {
        XtRemoveTimeOut(timer_);
        timer_ = 0;
    }
    // If the widgets were destroyed first, drawingArea_ is null, but the pixmaps and the GC still
    // live in the server and need a display to be freed.
    Display* display = drawingArea_ ? XtDisplay(drawingArea_) : theDisplay_g;
    if (display != nullptr) {
        for (Pixmap p : {openFolder_, openFolderSelected_, closedFolder_, closedFolderSelected_,
                         leaf_, plusBox_, minusBox_}) {
            if (p != 0) {
                XFreePixmap(display, p);
            }
        }
        if (gc_ != nullptr) {
            XFreeGC(display, gc_);
        }
    }
    if (widget_ != nullptr) {
        // Otherwise a later destruction of the widget would call destroyCB with a dangling
        // pointer.
        XtRemoveCallback(widget_, XmNdestroyCallback, destroyCB, this);
    }
}

// Runs when Xt destroys the widgets while this object lives on. The null pointers turn later
// painting and clearing into no-ops, and pixmaps and GC wait for the destructor.
void HierarTree::destroyCB(Widget, XtPointer clientData, XtPointer) {
    auto* self = static_cast<HierarTree*>(clientData);
    if (self->timer_ != 0) {
        XtRemoveTimeOut(self->timer_);
        self->timer_ = 0;
    }
    self->widget_ = nullptr;
    self->scrolled_ = nullptr;
    self->drawingArea_ = nullptr;
}

void HierarTree::getTreeResources(Widget w, Arg* args, int argCount) {
    auto str = [](const char* s) { return const_cast<char*>(s); };
    // Each row ties a resource to a field of res_, so the size given must match the field's type;
    // the defaults are strings that Xt converts. regularColor shares the class FolderColor, so a
    // setting by class reaches both colours, while one by name reaches only its own.
    XtResource resources[] = {
        {str("fontString"), str("FontString"), str(XtRFontStruct), sizeof(XFontStruct*),
         offsetOf(&res_.font), str(XtRString), str("*cour*bold*-r-*-14-*")},
        {str("hideFirst"), str("HideFirst"), str(XtRBoolean), sizeof(Boolean),
         offsetOf(&res_.hideFirst), str(XtRString), str("true")},
        {str("showLine"), str("ShowLine"), str(XtRBoolean), sizeof(Boolean),
         offsetOf(&res_.showLine), str(XtRString), str("true")},
        {str("showIcon"), str("ShowIcon"), str(XtRBoolean), sizeof(Boolean),
         offsetOf(&res_.showIcon), str(XtRString), str("true")},
        // Name and class are deliberately the other way round from the rest.
        {str("ReverseSelection"), str("reverseSelection"), str(XtRBoolean), sizeof(Boolean),
         offsetOf(&res_.reverseSelection), str(XtRString), str("true")},
        {str("showSelected"), str("ShowSelected"), str(XtRBoolean), sizeof(Boolean),
         offsetOf(&res_.showSelected), str(XtRString), str("true")},
        {str("folderColor"), str("FolderColor"), str(XtRPixel), sizeof(Pixel),
         offsetOf(&res_.folderColor), str(XtRString), str("yellow")},
        {str("regularColor"), str("FolderColor"), str(XtRPixel), sizeof(Pixel),
         offsetOf(&res_.regularColor), str(XtRString), str("white")},
    };
    getResources(w, resources, XtNumber(resources), args, argCount);
    if (res_.font == nullptr) {
        // No font matched the pattern (Xt has warned): fall back to the server's default.
        res_.font = XLoadQueryFont(XtDisplay(w), "fixed");
    }
}

void HierarTree::createStandardPixmaps() {
    using namespace tree_icons;
    // The selected variants differ only in using foreground_ as the backdrop, which is the colour
    // drawRecord fills a selected row with. The plus and minus boxes need no such variant, as they
    // sit to the left of the filled strip.
    closedFolder_ = buildPixmap(iconWidth, iconHeight, closedFolderBits, closedFolderMask,
                                background_, res_.folderColor);
    openFolder_ = buildPixmap(iconWidth, iconHeight, openFolderBits, openFolderMask, background_,
                              res_.folderColor);
    closedFolderSelected_ = buildPixmap(iconWidth, iconHeight, closedFolderBits, closedFolderMask,
                                        foreground_, res_.folderColor);
    openFolderSelected_ = buildPixmap(iconWidth, iconHeight, openFolderBits, openFolderMask,
                                      foreground_, res_.folderColor);
    leaf_ = buildPixmap(iconWidth, iconHeight, leafBits, leafMask, background_, res_.regularColor);
    plusBox_ = buildPixmap(boxSize, boxSize, plusBits, nullptr, background_, background_);
    minusBox_ = buildPixmap(boxSize, boxSize, minusBits, nullptr, background_, background_);
}

// Recomputes item count and height of the drawing area; call it whenever the tree or its open
// state changes, before painting.
void HierarTree::sizes() {
    if (lineHeight_ == 0 && res_.font != nullptr) {
        // Computed once and then kept. The minimum of 20 leaves room for the 16-pixel icons:
        // ascent 11 and descent 3 give 18, which is raised to 20.
        lineHeight_ = std::max(res_.font->ascent + res_.font->descent + 4, 20);
    } else if (lineHeight_ == 0) {
        lineHeight_ = 20;
    }
    int shown = 1;
    if (topTree_ != nullptr) {
        itemCount_ = topTree_->countItem();
        shown = topTree_->openItemCount();
    } else {
        itemCount_ = 1;
    }
    // A hidden root takes up no row. If openItemCount() returns 7 and rows are 20 high, the area
    // becomes 6 * 20 = 120 pixels.
    int rows = (res_.hideFirst && shown > 1) ? shown - 1 : shown;
    totalHeight_ = lineHeight_ * rows;
    if (drawingArea_ != nullptr) {
        XtVaSetValues(drawingArea_, XmNheight, static_cast<Dimension>(totalHeight_), nullptr);
    }
}

// Replaces the tree and makes its root the current record. The records remain the caller's; a null
// top empties the display.
void HierarTree::setTopTree(GUITreeRecord* top) {
    topTree_ = top;
    current_ = top;
    // It may point into the old tree, and selectRecord would look for it in the new one.
    previous_ = nullptr;
    clearWindow();
    itemCount_ = top ? top->countItem() : 0;
    if (top != nullptr && res_.hideFirst) {
        // A hidden root has no icon to click, so if it were closed its children could not be
        // reached.
        top->setOpen();
    }
    sizes();
    if (drawingArea_ != nullptr && XtIsRealized(drawingArea_)) {
        exposeTree();
    }
}

// The client pointer comes back as the callback's first argument; a null callback switches the
// notification off.
void HierarTree::setUserSelectCB(void* client, SelectCB cb) {
    selectClient_ = client;
    selectCB_ = cb;
}

void HierarTree::setUserFolderCB(void* client, SelectCB cb) {
    folderClient_ = client;
    folderCB_ = cb;
}

void HierarTree::setUserDragCB(void* client, DragCB cb) {
    dragClient_ = client;
    dragCB_ = cb;
}

// XClearWindow generates no expose event, so the caller has to redraw.
void HierarTree::clearWindow() {
    if (drawingArea_ != nullptr && XtIsRealized(drawingArea_)) {
        XClearWindow(XtDisplay(drawingArea_), XtWindow(drawingArea_));
    }
}

void HierarTree::repaint() {
    clearWindow();
    if (drawingArea_ != nullptr && XtIsRealized(drawingArea_)) {
        exposeTree();
    }
}

void HierarTree::exposeTreeCB(Widget w, XtPointer clientData, XtPointer callData) {
    auto* self = static_cast<HierarTree*>(clientData);
    if (!XtIsRealized(w)) {
        return;
    }
    Display* display = XtDisplay(w);
    Window window = XtWindow(w);
    // The window exists only after realization, so its attributes are set at the first expose.
    // Static gravity keeps the drawn contents when the area is resized.
    if (self->firstExpose_) {
        self->firstExpose_ = false;
        XSetWindowAttributes attributes;
        attributes.bit_gravity = StaticGravity;
        attributes.backing_store = NotUseful;
        XChangeWindowAttributes(display, window, CWBitGravity | CWBackingStore, &attributes);
    }
    auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(callData);
    if (cbs != nullptr && cbs->event != nullptr) {
        // One full redraw answers every exposure already queued.
        XEvent discard;
        while (XCheckWindowEvent(display, window, ExposureMask, &discard)) {
        }
    }
    self->exposeTree();
}

// Has to precede every walk that draws. With a hidden root, y_ starts one row above the window: at
// -20 the root is clipped away, and its first child lands on 0.
void HierarTree::resetDrawing() {
    level_ = 0;
    y_ = res_.hideFirst ? -lineHeight_ : 0;
}

void HierarTree::exposeTree() {
    if (drawingArea_ == nullptr || !XtIsRealized(drawingArea_)) {
        return;
    }
    Display* display = XtDisplay(drawingArea_);
    Position y = 0;
    Dimension areaWidth = 0;
    Dimension areaHeight = 0;
    Dimension scrolledHeight = 0;
    // Scrolling moves the drawing area up inside the clip window, so its y is zero or negative. At
    // y = -120 with a scrolled height of 300 the visible part is 120 to 420, cut off at the area's
    // own height.
    XtVaGetValues(drawingArea_, XmNy, &y, XmNwidth, &areaWidth, XmNheight, &areaHeight, nullptr);
    XtVaGetValues(scrolled_, XmNheight, &scrolledHeight, nullptr);
    visibleTop_ = -y;
    visibleBottom_ = std::min<int>(areaHeight, visibleTop_ + scrolledHeight);

    // Made on first use because XCreateGC needs a realized window. Without a font the server's
    // default stays in the GC.
    if (gc_ == nullptr) {
        XGCValues values;
        values.foreground = foreground_;
        unsigned long mask = GCForeground;
        if (res_.font != nullptr) {
            values.font = res_.font->fid;
            mask |= GCFont;
        }
        gc_ = XCreateGC(display, XtWindow(drawingArea_), mask, &values);
    }
    XRectangle clip;
    clip.x = 0;
    clip.y = static_cast<short>(visibleTop_);
    clip.width = areaWidth;
    clip.height = static_cast<unsigned short>(std::max(0, visibleBottom_ - visibleTop_));
    // The clip stays in the GC, so single rows redrawn later by selectRecord are confined to the
    // same strip.
    XSetClipRectangles(display, gc_, 0, 0, &clip, 1, Unsorted);
    resetDrawing();
    // Starts small and grows in drawItem to the widest row, so the area can also shrink again.
    width_ = 20;
    if (topTree_ != nullptr) {
        drawItem(topTree_);
    }
    // The width is known only after the walk, so the fills in this pass used lastWidth_ from the
    // previous one. Setting it only on a difference keeps the resizing from repeating endlessly.
    if (width_ != static_cast<int>(areaWidth)) {
        XtVaSetValues(drawingArea_, XmNwidth, static_cast<Dimension>(std::max(width_, 1)), nullptr);
    }
    lastWidth_ = width_;
}

// Draws a record and, if it is open, its children below it. A hidden record drops out with its
// whole subtree and takes up no row.
void HierarTree::drawItem(GUITreeRecord* record) {
    if (record == nullptr || record->hidden) {
        return;
    }
    drawRecord(record);
    width_ = std::max(width_, record->textRight + 8);
    y_ += lineHeight_;
    if (res_.showLine && level_ > 0 && record->open && record->hasChildren) {
        Display* display = XtDisplay(drawingArea_);
        // The line runs down to the visible bottom and is cut to length by what follows. At level
        // 1 it stands at x = 44, where the children's horizontal dashes begin; their fill starts
        // at 58 and spares it, but the next record of level 1 fills from 34 and wipes out the
        // rest.
        int x = level_ * indent + 20;
        XSetForeground(display, gc_, foreground_);
        char dashes[] = {2, 2};
        XSetLineAttributes(display, gc_, 1, LineOnOffDash, CapButt, JoinMiter);
        XSetDashes(display, gc_, 0, dashes, 2);
        XDrawLine(display, XtWindow(drawingArea_), gc_, x, y_, x, visibleBottom_ - lineHeight_ / 2);
        XSetLineAttributes(display, gc_, 1, LineSolid, CapButt, JoinMiter);
    }
    if (record->open) {
        ++level_;
        for (TreeRecord* c = record->firstChild; c != nullptr; c = c->nextSibling) {
            drawItem(asGuiRecord(c));
        }
        --level_;
    }
}

// Draws one row at y_ and level_, highlighted if it is current_. It also stores the row's x
// positions in the record, of which drawItem and drawFrame use textRight.
void HierarTree::drawRecord(GUITreeRecord* record) {
    Display* display = XtDisplay(drawingArea_);
    Window window = XtWindow(drawingArea_);
    bool selected = record == current_;
    int x0 = level_ * indent + 10;
    Pixel fill = selected ? foreground_ : background_;
    Pixel text = selected ? background_ : foreground_;

    XSetForeground(display, gc_, fill);
    XFillRectangle(display, window, gc_, x0, y_, static_cast<unsigned>(std::max(lastWidth_ - 2, 1)),
                   static_cast<unsigned>(lineHeight_));

    if (res_.showLine) {
        XSetForeground(display, gc_, foreground_);
        char dashes[] = {2, 2};
        XSetLineAttributes(display, gc_, 1, LineOnOffDash, CapButt, JoinMiter);
        XSetDashes(display, gc_, 0, dashes, 2);
        int middle = y_ + lineHeight_ / 2;
        // At level 1 this runs from x = 20 to 34, meeting the parent's vertical line at its left
        // end.
        XDrawLine(display, window, gc_, level_ * indent - 4, middle, x0, middle);
        XSetLineAttributes(display, gc_, 1, LineSolid, CapButt, JoinMiter);
    }

    // Without reverseSelection a selected row keeps its ordinary icons. In either case a record's
    // own pixmap goes before the standard one.
    bool variants = selected && res_.reverseSelection;
    if (record->hasChildren) {
        Pixmap icon;
        if (record->open) {
            icon = variants ? (record->openSelectedPixmap ? record->openSelectedPixmap
                                                          : openFolderSelected_)
                            : (record->openPixmap ? record->openPixmap : openFolder_);
        } else {
            icon = variants ? (record->closedSelectedPixmap ? record->closedSelectedPixmap
                                                            : closedFolderSelected_)
                            : (record->closedPixmap ? record->closedPixmap : closedFolder_);
        }
        Pixmap box = record->open ? minusBox_ : plusBox_;
        record->boxX = x0 - 18;
        if (box != 0) {
            // Centres the 9-pixel box on the dashed line: in a row 20 high it covers y_ + 6 to y_
            // + 14 around the middle at y_ + 10. Being drawn later, it covers the dashes.
            XCopyArea(display, box, window, gc_, 0, 0, boxSize, boxSize, record->boxX,
                      y_ + lineHeight_ / 2 - 4);
        }
        if (icon != 0) {
            XCopyArea(display, icon, window, gc_, 0, 0, iconWidth, iconHeight, x0, y_ + 1);
        }
        record->iconX = x0;
    } else {
        // showIcon affects leaves only, and the text column stays the same when the icon is left
        // out.
        if (res_.showIcon) {
            Pixmap icon = (variants && record->leafSelectedPixmap) ? record->leafSelectedPixmap
                          : record->leafPixmap                     ? record->leafPixmap
                                                                   : leaf_;
            if (icon != 0) {
                XCopyArea(display, icon, window, gc_, 0, 0, iconWidth, iconHeight, x0, y_ + 1);
            }
        }
        record->iconX = x0;
    }

    record->textX = x0 + 25;
    const char* name = selected ? record->getSelectedName() : record->getName();
    Pixel colour = text;
    // A textColor of 0 means that the record has no colour of its own; a selected row ignores the
    // setting to stay readable on the highlight.
    if (!selected && record->textColor != 0) {
        colour = record->textColor;
    }
    XSetForeground(display, gc_, colour);
    int length = static_cast<int>(std::strlen(name));
    int ascent = res_.font ? res_.font->ascent : lineHeight_ - 6;
    XDrawString(display, window, gc_, record->textX, y_ + ascent + 2, name, length);
    int textWidth = res_.font ? XTextWidth(res_.font, name, length) : 0;
    // A margin of five character widths to the right of the text.
    int margin = res_.font ? 5 * res_.font->max_bounds.width : 40;
    // With text at x = 59, 80 pixels wide, and a widest character of 9, this is 59 + 80 + 45 =
    // 184, and drawItem then asks for a width of at least 192.
    record->textRight = record->textX + textWidth + margin;

    if (selected && res_.showSelected && !res_.reverseSelection) {
        drawFrame(record);
    }
    XSetForeground(display, gc_, foreground_);
}

// Cuts the highlight off at textRight and puts a dashed frame around the row. drawRecord must have
// set textRight for this row just before.
void HierarTree::drawFrame(GUITreeRecord* record) {
    Display* display = XtDisplay(drawingArea_);
    Window window = XtWindow(drawingArea_);
    XSetForeground(display, gc_, background_);
    XFillRectangle(display, window, gc_, record->textRight, y_,
                   static_cast<unsigned>(std::max(lastWidth_ - record->textRight, 1)),
                   static_cast<unsigned>(lineHeight_));
    XSetForeground(display, gc_, foreground_);
    char dashes[] = {4, 4};
    XSetLineAttributes(display, gc_, 1, LineOnOffDash, CapButt, JoinMiter);
    XSetDashes(display, gc_, 2, dashes, 2);
    XDrawRectangle(display, window, gc_, 1, y_ + 1,
                   static_cast<unsigned>(std::max(lastWidth_ - 4, 1)),
                   static_cast<unsigned>(std::max(lineHeight_ - 2, 1)));
    // The GC is shared by all drawing here, so the line style is put back to solid after use.
    XSetLineAttributes(display, gc_, 1, LineSolid, CapButt, JoinMiter);
}

// Repeats drawItem's walk without painting until it meets the target, so that y_ and level_ are
// right for that one row. True ends the search, either because the target was drawn or because the
// walk has passed the visible bottom; false sends the caller on to the next sibling.
bool HierarTree::drawOneRecord(GUITreeRecord* record, GUITreeRecord* target) {
    if (record == nullptr || record->hidden) {
        return false;
    }
    if (record == target) {
        drawRecord(record);
        return true;
    }
    y_ += lineHeight_;
    if (y_ > visibleBottom_) {
        return true;
    }
    if (record->open) {
        ++level_;
        for (TreeRecord* c = record->firstChild; c != nullptr; c = c->nextSibling) {
            if (drawOneRecord(asGuiRecord(c), target)) {
                --level_;
                return true;
            }
        }
        --level_;
    }
    return false;
}

// Expects previous_ and current_ to be set already. Redrawing the old record first removes its
// highlight, since it is no longer current_; then the new one gets its own.
void HierarTree::selectRecord(char doubleClick, char noNotify) {
    if (gc_ != nullptr && drawingArea_ != nullptr && XtIsRealized(drawingArea_)) {
        if (previous_ != nullptr) {
            resetDrawing();
            drawOneRecord(topTree_, previous_);
        }
        if (current_ != nullptr) {
            resetDrawing();
            drawOneRecord(topTree_, current_);
        }
    }
    if (!noNotify && selectCB_ != nullptr) {
        selectCB_(selectClient_, current_, doubleClick);
    }
}

// Selects from code, without the click timer. A null record clears the selection, and with notify
// set the callback then receives null.
void HierarTree::select(GUITreeRecord* record, char notify) {
    previous_ = current_;
    current_ = record;
    selectRecord(False, !notify);
}

GUITreeRecord* HierarTree::recordAtY(int y) const {
    if (topTree_ == nullptr || lineHeight_ <= 0 || y < 0) {
        return nullptr;
    }
    // Row 0 is the root, so a hidden root shifts the count by one: y = 45 with rows of 20 gives 2,
    // plus 1 is row 3.
    int row = y / lineHeight_ + (res_.hideFirst ? 1 : 0);
    if (row >= itemCount_) {
        return nullptr;
    }
    int counter = 0;
    return topTree_->findRecord(row, &counter);
}

void HierarTree::selectTree(XButtonEvent* event) {
    if (event->button == Button1) {
        // While the timer runs, further presses are only counted. The record and x position of the
        // first press stay in force, even if the pointer has moved to another row.
        if (clickCount_ > 0 && timer_ != 0) {
            ++clickCount_;
            return;
        }
        GUITreeRecord* record = recordAtY(event->y);
        if (record == nullptr) {
            return;
        }
        clickX_ = event->x;
        // The old selection is kept so that select() can return to it if the press turns out not
        // to select anything.
        previous_ = current_;
        current_ = record;
        clickCount_ = 1;
        releaseCount_ = 0;
        timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(drawingArea_), clickInterval, timerCB,
                                 this);
    } else if (event->button == Button2) {
        GUITreeRecord* record = recordAtY(event->y);
        // A drag starts at once, without the timer and without changing the selection, but only
        // from the record's icon.
        if (record != nullptr && record->isInIcon(event->x) && dragCB_ != nullptr) {
            XEvent* e = reinterpret_cast<XEvent*>(event);
            dragCB_(drawingArea_, e, dragClient_, record);
        }
    }
}

void HierarTree::selectTreeCB(Widget w, XtPointer clientData, XEvent* event, Boolean*) {
    auto* self = static_cast<HierarTree*>(clientData);
    self->selectTree(&event->xbutton);
    // Gives the drawing area the keyboard focus.
    XmProcessTraversal(w, XmTRAVERSE_CURRENT);
}

void HierarTree::releaseTreeCB(Widget, XtPointer clientData, XEvent* event, Boolean*) {
    auto* self = static_cast<HierarTree*>(clientData);
    if (event->xbutton.button == Button1) {
        // select() reads this count to tell a click from a button still held down.
        ++self->releaseCount_;
    }
}

void HierarTree::timerCB(XtPointer clientData, XtIntervalId*) {
    auto* self = static_cast<HierarTree*>(clientData);
    // An Xt timeout fires once and its id is then invalid; left in place, the destructor or
    // destroyCB would try to remove it.
    self->timer_ = 0;
    self->select();
}

// Settles the presses collected during the interval. One press toggles a folder or selects a
// record, two or more act on the whole subtree or report a double click, and a press beside icon
// and text restores the old selection.
void HierarTree::select() {
    timer_ = 0;
    GUITreeRecord* record = current_;
    if (releaseCount_ == 0 || record == nullptr) {
        // A press held past the interval is no click: the selection stays where it was.
        current_ = previous_;
        clickCount_ = 0;
        releaseCount_ = 0;
        return;
    }
    bool onIcon = record->hasChildren && record->isInIcon(clickX_);
    bool onText = record->isSelectString(clickX_);
    if (clickCount_ < 2) {
        if (onIcon) {
            if (record->open) {
                record->setClose();
            } else {
                record->setOpen();
            }
            if (folderCB_ != nullptr) {
                folderCB_(folderClient_, record, False);
            }
            // Opening or closing a folder with one click does not select it, so the old selection
            // must be back before the repaint draws the highlight.
            current_ = previous_;
            sizes();
            repaint();
        } else if (onText) {
            selectRecord(False, False);
        } else {
            current_ = previous_;
        }
    } else {
        if (onIcon) {
            if (record->open) {
                record->setClose();
            } else {
                record->setOpen();
            }
            if (folderCB_ != nullptr) {
                folderCB_(folderClient_, record, True);
            }
            // The folder callback has already run, so children it may have added are included. The
            // state is read again because the toggle above, or the callback, has changed it.
            if (record->open) {
                record->recursiveOpen();
            } else {
                record->recursiveClose();
            }
            sizes();
            repaint();
        } else if (onText) {
            selectRecord(True, False);
        } else {
            current_ = previous_;
        }
    }
    // The counts go back to zero so that the next press starts a new click.
    clickCount_ = 0;
    releaseCount_ = 0;
}
