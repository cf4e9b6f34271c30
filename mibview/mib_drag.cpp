// The drag source of the MIB tree. The item string is formed when the drop site asks for it,
// from the dragged record as it is then.
#include "mib_drag.h"

#include "mib_records.h"
#include "mibview_trace.h"

#include <Xm/DragDrop.h>
#include <Xm/Xm.h>

#include <cstring>

namespace {

// Adds five fields to what is already in the text, each ended by a backspace. A plain read-only
// attribute x with colour 0 gives x, NONE, -1, 0, False.
void appendGroup(std::string& out, const AttrRecord* a) {
    const char bs = '\b';
    // The record's name: an index component's is the naming attribute it is an element of.
    out += a->name + bs;
    // The exact class name decides the cast, so a further derived class that reports another name
    // would be written as a plain attribute.
    if (std::strcmp(a->getClassName(), "ExtIndexAttribute") == 0) {
        const auto* x = static_cast<const ExtIndexAttribute*>(a);
        out += x->indexName + bs + std::to_string(x->position) + bs;
    } else {
        out += std::string("NONE") + bs + "-1" + bs;
    }
    // The label colour is written as the pixel value, read as a signed number.
    out += std::to_string(static_cast<int>(a->textColor)) + bs;
    out += std::string(a->editable ? "True" : "False") + bs;
}

// One state serves the whole process, since one drag runs at a time. The record is borrowed and is
// read again when the drop site asks for the data, so it must still exist then. Icons and pixmaps
// are kept for later drags.
struct DragState {
    MibBrowser* browser = nullptr;
    GUITreeRecord* record = nullptr;
    Widget attrIcon = nullptr;
    Widget classIcon = nullptr;
    Pixmap attrShape = 0, attrMask = 0, classShape = 0, classMask = 0;
};
DragState drag_g;

// 24 by 24 bitmaps: a page for an attribute, a box of rows for a class.
void makeBitmaps(Widget w) {
    // The first pixmap stands for all four: once it exists, none is built again.
    if (drag_g.attrShape != 0)
        return;
    // A row of 24 pixels takes 3 bytes, so 24 rows take 72.
    unsigned char page[72] = {}, pageMask[72] = {}, box[72] = {}, boxMask[72] = {};
    // The lowest bit of a byte is its leftmost pixel, as XBM data requires. For x 10 and y 2 this
    // sets bit 2 of byte 7.
    auto set = [](unsigned char* bits, int x, int y) { bits[y * 3 + x / 8] |= (1 << (x % 8)); };
    for (int y = 2; y < 22; ++y)
        for (int x = 5; x < 19; ++x) {
            set(pageMask, x, y);
            // Besides the border, short text lines are drawn at rows 4, 8, 12, 16 and 20, from
            // column 8 to 15.
            if (y == 2 || y == 21 || x == 5 || x == 18 || (y % 4 == 0 && x > 7 && x < 16))
                set(page, x, y);
        }
    for (int y = 4; y < 20; ++y)
        for (int x = 2; x < 22; ++x) {
            set(boxMask, x, y);
            // The remainder test adds rules at rows 9 and 14, which split the box into three
            // bands.
            if (y == 4 || y == 19 || x == 2 || x == 21 || y % 5 == 4)
                set(box, x, y);
        }
    Display* d = XtDisplay(w);
    Window root = RootWindowOfScreen(XtScreen(w));
    auto bitmap = [&](unsigned char* bits) {
        return XCreateBitmapFromData(d, root, reinterpret_cast<char*>(bits), 24, 24);
    };
    drag_g.attrShape = bitmap(page);
    drag_g.attrMask = bitmap(pageMask);
    drag_g.classShape = bitmap(box);
    drag_g.classMask = bitmap(boxMask);
}

Widget dragIcon(Widget w, bool attribute) {
    // A reference, so that the assignment further down fills the cached slot and the next drag of
    // this kind returns early.
    Widget& icon = attribute ? drag_g.attrIcon : drag_g.classIcon;
    if (icon != nullptr)
        return icon;
    makeBitmaps(w);
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNwidth, 24), ++n;
    XtSetArg(args[n], XmNheight, 24), ++n;
    XtSetArg(args[n], XmNdepth, 1), ++n;
    XtSetArg(args[n], XmNpixmap, attribute ? drag_g.attrShape : drag_g.classShape), ++n;
    XtSetArg(args[n], XmNmask, attribute ? drag_g.attrMask : drag_g.classMask), ++n;
    if (attribute) {
        XtSetArg(args[n], XmNoffsetX, -20), ++n;
    }
    icon = XmCreateDragIcon(w, const_cast<char*>("dragIcon"), args, Cardinal(n));
    return icon;
}

// The buffer goes to Motif, which frees it with XtFree; the length counts the NUL.
void supply(const std::string& text, XtPointer* value, unsigned long* length) {
    char* buffer = XtMalloc(Cardinal(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *value = buffer;
    *length = text.size() + 1;
}

// Answers the drop site's request. False refuses it, which happens for another selection, for a
// target of the other kind or before any drag has set a record.
Boolean convert(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                unsigned long* length, int* format, bool attribute) {
    Display* d = XtDisplay(w);
    const Atom own = XInternAtom(d, attribute ? "ATTR_LIST" : "CLASSALL_LIST", False);
    if (*selection != XInternAtom(d, "_MOTIF_DROP", False) || *target != own ||
        drag_g.record == nullptr)
        return False;
    // The casts rely on dragClassCB, which chose the attribute flag from the record's class name
    // before the drag began.
    std::string text;
    if (attribute)
        formAttributeString(text, static_cast<AttrRecord*>(drag_g.record));
    else
        formClassString(text, static_cast<MibClassRecord*>(drag_g.record), drag_g.browser);
    // The length is in bytes, which matches the format of 8 bits per unit set below.
    supply(text, value, length);
    *type = own;
    *format = 8;
    return True;
}

Boolean convertAttrProc(Widget w, Atom* s, Atom* t, Atom* type, XtPointer* v, unsigned long* l,
                        int* f) {
    return convert(w, s, t, type, v, l, f, true);
}

Boolean convertClassProc(Widget w, Atom* s, Atom* t, Atom* type, XtPointer* v, unsigned long* l,
                         int* f) {
    return convert(w, s, t, type, v, l, f, false);
}

// The record is stored before XmDragStart, because the convert procedure finds it only through the
// shared state.
void startDrag(Widget w, XEvent* event, GUITreeRecord* record, bool attribute) {
    Atom target = XInternAtom(XtDisplay(w), attribute ? "ATTR_LIST" : "CLASSALL_LIST", False);
    drag_g.record = record;
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNexportTargets, &target), ++n;
    XtSetArg(args[n], XmNnumExportTargets, 1), ++n;
    // Copy is the one operation offered, so a drop leaves the tree's record in place.
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNclientData, drag_g.browser), ++n;
    XtSetArg(args[n], XmNsourceCursorIcon, dragIcon(w, attribute)), ++n;
    XtSetArg(args[n], XmNconvertProc, attribute ? convertAttrProc : convertClassProc), ++n;
    // The argument list holds the address of the local target atom, so this call must come before
    // the function returns. A null context means that no drag began, and no finish callback is
    // added.
    Widget context = XmDragStart(w, event, args, Cardinal(n));
    mibview_trace_line(std::string("drag ") + (context != nullptr ? "started " : "refused ") +
                       record->getName());
    if (context != nullptr)
        XtAddCallback(
            context, XmNdragDropFinishCallback,
            [](Widget, XtPointer, XtPointer) { mibview_trace_line("drag finished"); }, nullptr);
}

// Compares exact class names. ExtIndexAttribute derives from AttrRecord, so a dynamic_cast would
// let an external index start a drag as well.
void dragClassCB(Widget w, XEvent* event, void*, GUITreeRecord* record) {
    if (record == nullptr || event == nullptr)
        return;
    // Documents and external-index records start nothing.
    if (std::strcmp(record->getClassName(), "AttrRecord") == 0)
        startDrag(w, event, record, true);
    else if (std::strcmp(record->getClassName(), "MibClassRecord") == 0)
        startDrag(w, event, record, false);
}

} // namespace

// A null attribute leaves the text empty. One without an owner still gets two empty leading
// fields, so the group begins at the third field in either case.
void formAttributeString(std::string& out, const AttrRecord* attribute) {
    out.clear();
    if (attribute == nullptr)
        return;
    const MibClassRecord* owner = attribute->owner;
    out = (owner ? owner->namingPath : std::string()) + '\b';
    out += (owner ? std::string(owner->getName()) : std::string()) + '\b';
    appendGroup(out, attribute);
}

void formClassString(std::string& out, MibClassRecord* cls, MibBrowser* browser) {
    out.clear();
    if (cls == nullptr)
        return;
    // These two fields are written even for a class without attributes: path p and class c alone
    // give p, backspace, c, backspace.
    out = cls->namingPath + '\b' + cls->getName() + '\b';
    // The children must be read before the loop below walks them. With a null browser an unread
    // class yields just its two leading fields.
    if (cls->firstChild == nullptr && browser != nullptr)
        browser->getMibAttributes(cls);
    int groups = 0;
    for (TreeRecord* r = cls->firstChild; r != nullptr && groups < max_class_attributes;
         r = r->nextSibling) {
        auto* a = dynamic_cast<AttrRecord*>(r);
        // External indexes pass this cast too and get their own groups. Hidden children are
        // skipped without counting towards the limit.
        if (a == nullptr || a->hidden)
            continue;
        appendGroup(out, a);
        ++groups;
    }
}

// The browser is stored even when it has no tree yet, but the callback is registered only with an
// existing tree, so build the tree first.
void installMibDragSource(MibBrowser* browser) {
    drag_g.browser = browser;
    if (browser != nullptr && browser->tree() != nullptr)
        browser->tree()->setUserDragCB(browser, dragClassCB);
}
