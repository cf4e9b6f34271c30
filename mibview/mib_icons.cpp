// The icons are drawn here as text pictures ('#' the outline, '.' the fill) and turned into
// bitmaps once, when the tree is built.
// The records (and the management API under them) before the X headers: Xlib defines Status.
#include "mib_records.h"

#include "mib_icons.h"

#include <Xm/Xm.h>

#include <string>
#include <vector>

namespace {

// 20 by 16 and 20 by 20 pictures.
const char* const class_closed[] = {
    "                    ", "                    ", "                    ", "  ################  ",
    "  #..............#  ", "  #..............#  ", "  #..............#  ", "  ################  ",
    "  #..............#  ", "  #..............#  ", "  #..............#  ", "  #..............#  ",
    "  #..............#  ", "  ################  ", "                    ", "                    "};
// Each class and table picture needs 16 strings, the height that build passes for them. The
// drawing code indexes the rows by that height and has no other way to know where the array ends.
const char* const class_open[] = {
    "                    ", "     ############   ", "    #...........#   ", "   ##############   ",
    "  #..............#  ", "  #..............#  ", "  #..............#  ", "  ################  ",
    "  #..............#  ", "  #..............#  ", "  #..............#  ", "  #..............#  ",
    "  #..............#  ", "  ################  ", "                    ", "                    "};
// Table pictures divide the box into columns, which tells a class with many instances from a plain
// one even where the colours look alike.
const char* const table_closed[] = {
    "                    ", "                    ", "  ################  ", "  #....#....#.....#  ",
    "  ################  ", "  #....#....#....#  ", "  #....#....#....#  ", "  ################  ",
    "  #....#....#....#  ", "  #....#....#....#  ", "  ################  ", "  #....#....#....#  ",
    "  #....#....#....#  ", "  ################  ", "                    ", "                    "};
const char* const table_open[] = {
    "                    ", "  ################  ", "  ################  ", "  #....#....#....#  ",
    "  ################  ", "  #....#....#....#  ", "  #....#....#....#  ", "  ################  ",
    "  #....#....#....#  ", "  #....#....#....#  ", "  ################  ", "  #....#....#....#  ",
    "  #....#....#....#  ", "  ################  ", "                    ", "                    "};
// Attribute pictures are 20 rows high, not 16, and build passes that height for both of them.
const char* const attr_read[] = {
    "                    ", "                    ", "    ###########     ", "    #.........##    ",
    "    #.........#.#   ", "    #.........####  ", "    #..######....#  ", "    #............#  ",
    "    #..########..#  ", "    #............#  ", "    #..########..#  ", "    #............#  ",
    "    #..#######...#  ", "    #............#  ", "    #............#  ", "    #............#  ",
    "    #............#  ", "    ##############  ", "                    ", "                    "};
// The writable attribute's page carries a pen.
const char* const attr_write[] = {
    "                 ## ",  "                #..#",  "    ############..# ",
    "    #.........#..## ",  "    #........#..#.# ",  "    #.......#..#### ",
    "    #..####..#..#.#  ", "    #.....#..#....#  ", "    #..###..#.##..#  ",
    "    #.....###.....#  ", "    #..###.#####..#  ", "    #............#  ",
    "    #..#######...#  ",  "    #............#  ",  "    #............#  ",
    "    #............#  ",  "    #............#  ",  "    ##############  ",
    "                    ",  "                    "};

// The outline and fill bitmaps (bits in the order XBM data has them) of a picture.
void bitmaps(const char* const* rows, int width, int height, std::string& outline,
             std::string& fill) {
    // Rows are padded to whole bytes: a width of 20 gives 3 bytes a row, so 16 rows take 48 bytes
    // and 20 rows take 60.
    const int stride = (width + 7) / 8;
    outline.assign(std::size_t(stride * height), '\0');
    fill.assign(std::size_t(stride * height), '\0');
    for (int y = 0; y < height; ++y) {
        const std::string row = rows[y];
        // A row shorter than the width is left blank at its end, and characters beyond the width
        // are ignored.
        for (int x = 0; x < width && x < int(row.size()); ++x) {
            // Pixel x 9 of row 1 lies in byte 3 + 1 = 4 and is bit 1 there, so the value 2 is
            // added to that byte.
            const std::size_t at = std::size_t(y * stride + x / 8);
            const char bit = char(1 << (x % 8));
            // A pixel goes into one bitmap at most. A blank goes into neither and later shows the
            // ground colour.
            if (row[std::size_t(x)] == '#')
                outline[at] = char(outline[at] | bit);
            else if (row[std::size_t(x)] == '.')
                fill[at] = char(fill[at] | bit);
        }
    }
}

} // namespace

void MibIcons::build(Widget parent) {
    // Each entry ties a resource to its field in Colours by offset, with a colour name as the
    // default. Xt converts the name to a pixel value, so a new colour needs both a field and an
    // entry here.
    XtResource resources[] = {
        {const_cast<char*>("docColor"), const_cast<char*>("DocColor"), XmRPixel, sizeof(Pixel),
         XtOffsetOf(Colours, docColor), XmRString, const_cast<char*>("yellow")},
        {const_cast<char*>("tableColor"), const_cast<char*>("TableColor"), XmRPixel, sizeof(Pixel),
         XtOffsetOf(Colours, tableColor), XmRString, const_cast<char*>("bisque")},
        {const_cast<char*>("ClassColor"), const_cast<char*>("ClassColor"), XmRPixel, sizeof(Pixel),
         XtOffsetOf(Colours, classColor), XmRString, const_cast<char*>("lightblue")},
        {const_cast<char*>("AttrWriteColor"), const_cast<char*>("attrWriteColor"), XmRPixel,
         sizeof(Pixel), XtOffsetOf(Colours, attrWriteColor), XmRString, const_cast<char*>("white")},
        {const_cast<char*>("AttrReadColor"), const_cast<char*>("attrReadColor"), XmRPixel,
         sizeof(Pixel), XtOffsetOf(Colours, attrReadColor), XmRString, const_cast<char*>("grey70")},
    };
    XtGetApplicationResources(parent, &colours, resources, XtNumber(resources), nullptr, 0);
    Pixel background = 0, foreground = 0;
    // The two grounds for the pairs: the background for normal records and the foreground for
    // selected ones.
    XtVaGetValues(parent, XmNbackground, &background, XmNforeground, &foreground, nullptr);

    Display* display = XtDisplay(parent);
    const Window root = RootWindowOfScreen(XtScreen(parent));
    int depth = 0;
    // The pixmaps must have the depth of the widget that shows them, because X refuses to copy
    // between drawables of different depths.
    XtVaGetValues(parent, XmNdepth, &depth, nullptr);
    const Pixel black = BlackPixelOfScreen(XtScreen(parent));
    // The outline in black on `ground`, the fill drawn through its own bitmap as a clip mask:
    // a mask that stands for the fill colour itself would swallow a white fill's outline.
    auto picture = [&](const std::string& outline, const std::string& fill, int height,
                       Pixel colour, Pixel ground) {
        const auto h = static_cast<unsigned>(height);
        // Set bits become black and clear bits the ground, so at this point the area to be filled
        // still has the ground colour.
        Pixmap p = XCreatePixmapFromBitmapData(display, root, const_cast<char*>(outline.data()), 20,
                                               h, black, ground, unsigned(depth));
        // A clip mask must be one bit deep, hence a bitmap and not a second pixmap of the widget's
        // depth.
        Pixmap clip = XCreateBitmapFromData(display, root, fill.data(), 20, h);
        if (p != 0 && clip != 0) {
            GC gc = XCreateGC(display, p, 0, nullptr);
            XSetForeground(display, gc, colour);
            // The rectangle covers the whole picture, but only pixels set in the fill bitmap are
            // painted. Outline and blank pixels keep what the first step drew.
            XSetClipMask(display, gc, clip);
            XFillRectangle(display, p, gc, 0, 0, 20, h);
            XFreeGC(display, gc);
        }
        // The mask is needed only while drawing. The picture itself is kept and handed to the
        // caller.
        if (clip != 0)
            XFreePixmap(display, clip);
        // The result is 0 when the pixmap could not be made. If only the mask failed, the picture
        // comes back without its fill.
        return p;
    };
    // The bitmaps are formed once and drawn twice. The order of the two pictures matters, as they
    // initialise normal and then selected in Pair.
    auto make = [&](const char* const* rows, int height, Pixel colour) {
        std::string outline, fill;
        bitmaps(rows, 20, height, outline, fill);
        return Pair{picture(outline, fill, height, colour, background),
                    picture(outline, fill, height, colour, foreground)};
    };
    // The plain classes are filled with the document colour.
    classOpen_ = make(class_open, 16, colours.docColor);
    classClosed_ = make(class_closed, 16, colours.docColor);
    tableOpen_ = make(table_open, 16, colours.tableColor);
    tableClosed_ = make(table_closed, 16, colours.tableColor);
    attrWrite_ = make(attr_write, 20, colours.attrWriteColor);
    attrRead_ = make(attr_read, 20, colours.attrReadColor);
    // Set last, because apply does nothing until this flag says that the pairs exist.
    built_ = true;
}

// Can be called again after more records have been read: only those without a pixmap are changed.
// The records receive shared pixmap ids, so a record must not free its own.
void MibIcons::apply(GUITreeRecord* root) const {
    if (!built_ || root == nullptr)
        return;
    // A list of pending records replaces recursion, so a deep tree does not use up the call stack.
    // The order of visits does not matter here.
    std::vector<TreeRecord*> todo{root};
    while (!todo.empty()) {
        TreeRecord* r = todo.back();
        todo.pop_back();
        // Children are queued before the record itself is looked at. The skips below would
        // otherwise cut off new attributes under a class that already has its icons.
        for (TreeRecord* c = r->firstChild; c != nullptr; c = c->nextSibling)
            todo.push_back(c);
        if (auto* cls = dynamic_cast<MibClassRecord*>(r)) {
            // The closed pixmap stands for all four of a class: if it is set, the others are left
            // alone too.
            if (cls->closedPixmap != 0)
                continue;
            // A class with multiple instances gets the table pictures. The flag is set in the
            // record's constructor, so it is known by now.
            const Pair& open = cls->multiInstance ? tableOpen_ : classOpen_;
            const Pair& closed = cls->multiInstance ? tableClosed_ : classClosed_;
            cls->openPixmap = open.normal;
            cls->openSelectedPixmap = open.selected;
            cls->closedPixmap = closed.normal;
            cls->closedSelectedPixmap = closed.selected;
        } else if (auto* attr = dynamic_cast<AttrRecord*>(r)) {
            // Attributes are leaves with a single state, so one normal and one selected picture
            // are enough.
            if (attr->leafPixmap != 0)
                continue;
            // An external index is a component of the row's name, not an attribute of the
            // class: no viewer writes it, whatever its template's access.
            const bool writable =
                attr->editable && dynamic_cast<ExtIndexAttribute*>(attr) == nullptr;
            const Pair& pair = writable ? attrWrite_ : attrRead_;
            attr->leafPixmap = pair.normal;
            attr->leafSelectedPixmap = pair.selected;
        }
    }
}
