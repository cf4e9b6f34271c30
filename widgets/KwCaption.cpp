// KwCaption: rows of caption and control with one caption column, as an XmManager subclass.
//
// The instance and constraint parts are declared part-relative (Motif's part-offset scheme) and
// resolved once at class initialisation, so the class keeps working when the records of the
// classes above it change size; every field is reached through the resolved offset tables.
#include "KwCaptionP.h"

#include <Xm/RepType.h>
#include <Xm/SeparatoGP.h>
#include <Xm/SeparatorP.h>

#include <algorithm>

namespace {

XmOffsetPtr ipot = nullptr; // instance part offsets, by class index
XmOffsetPtr cpot = nullptr; // constraint part offsets

// Yields an assignable field of the caption widget. The type is used for a cast, so it must match
// the field's declared type or the wrong bytes are read. It works once ClassInitialize has filled
// the offset table.
#define CAP(w, field, type) XmField(w, ipot, KwCaption, field, type)
// Same for the constraint part, but the widget passed here is the child, not the manager, since
// constraints hang on each child.
#define CON(w, field, type) XmConstraintField(w, cpot, KwCaption, field, type)

// The order must follow the caption_top, caption_center, caption_bottom values. The type is
// registered without a value table, so a name's position in this array is its number.
String CaptionAlignmentNames[] = {"caption_top", "caption_center", "caption_bottom"};

// Both caption widths default to zero so that Initialize can tell whether someone tried to set
// them at creation. The offsets hold a part index and an offset within the part until
// ClassInitialize resolves them.
XmPartResource resources[] = {
    {XmNmarginWidth, XmCMarginWidth, XmRHorizontalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, margin_width), XmRImmediate, reinterpret_cast<XtPointer>(2)},
    {XmNmarginHeight, XmCMarginHeight, XmRVerticalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, margin_height), XmRImmediate, reinterpret_cast<XtPointer>(2)},
    {XmNhorizontalSpacing, "HorizontalSpacing", XmRHorizontalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, horizontal_spacing), XmRImmediate, reinterpret_cast<XtPointer>(2)},
    {XmNverticalSpacing, "VerticalSpacing", XmRVerticalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, vertical_spacing), XmRImmediate, reinterpret_cast<XtPointer>(8)},
    {KwNcaptionWidth, KwCCaptionWidth, XmRHorizontalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, caption_width), XmRImmediate, nullptr},
    {KwNreferenceCaptionWidth, KwCReferenceCaptionWidth, XmRHorizontalDimension, sizeof(Dimension),
     XmPartOffset(KwCaption, reference_caption_width), XmRImmediate, nullptr},
    {KwNreferenceWidget, XmCWidget, XmRWidget, sizeof(Widget),
     XmPartOffset(KwCaption, reference_widget), XmRImmediate, nullptr},
};

// These convert margins and spacings between pixels and the widget's unit type. The two caption
// widths are not listed, so they are read and set as plain pixels, which is the unit CalcSize uses
// when it exchanges them with the reference widget.
XmSyntheticResource syn_resources[] = {
    {XmNmarginWidth, sizeof(Dimension), XmPartOffset(KwCaption, margin_width),
     XmeFromHorizontalPixels, XmeToHorizontalPixels},
    {XmNmarginHeight, sizeof(Dimension), XmPartOffset(KwCaption, margin_height),
     XmeFromVerticalPixels, XmeToVerticalPixels},
    {XmNhorizontalSpacing, sizeof(Dimension), XmPartOffset(KwCaption, horizontal_spacing),
     XmeFromHorizontalPixels, XmeToHorizontalPixels},
    {XmNverticalSpacing, sizeof(Dimension), XmPartOffset(KwCaption, vertical_spacing),
     XmeFromVerticalPixels, XmeToVerticalPixels},
};

// The layout reads the alignment from the caption child and the two stretch flags from the control
// child. Setting one on the other partner of the row is accepted but does not affect the layout.
XmPartResource constraint_resources[] = {
    {KwNcaptionAlignment, KwCCaptionAlignment, KwRCaptionAlignment, sizeof(unsigned char),
     XmConstraintPartOffset(KwCaption, caption_alignment), XmRImmediate,
     reinterpret_cast<XtPointer>(caption_center)},
    {KwNstretchHorizontal, KwCStretchHorizontal, XmRBoolean, sizeof(Boolean),
     XmConstraintPartOffset(KwCaption, stretch_horizontal), XmRImmediate,
     reinterpret_cast<XtPointer>(False)},
    {KwNstretchVertical, KwCStretchVertical, XmRBoolean, sizeof(Boolean),
     XmConstraintPartOffset(KwCaption, stretch_vertical), XmRImmediate,
     reinterpret_cast<XtPointer>(False)},
};

void ClassInitialize();
void ClassPartInitialize(WidgetClass wc);
void Initialize(Widget request, Widget new_w, ArgList, Cardinal *);
void Resize(Widget w);
void Redisplay(Widget w, XEvent *event, Region region);
Boolean SetValues(Widget old, Widget request, Widget new_w, ArgList, Cardinal *);
XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry *request, XtWidgetGeometry *preferred);
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry *request,
                                 XtWidgetGeometry *reply);
void ChangeManaged(Widget w);
void ConstraintInitialize(Widget request, Widget new_w, ArgList, Cardinal *);
Boolean ConstraintSetValues(Widget old, Widget request, Widget new_w, ArgList, Cardinal *);
void CalcSize(Widget w, Dimension *width_out, Dimension *height_out);

} // namespace

// Layout code calls calc_size and resize through the widget's own class record, so a subclass can
// replace either one. A replacement calc_size must still leave the column width and the height
// sums that Resize reads, unless resize is replaced too.
KwCaptionClassRec kwCaptionClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&xmManagerClassRec),
        /* class_name */ "KwCaption",
        /* widget_size: this part only; the offsets resolution adds the superclasses' */
        sizeof(KwCaptionPart),
        /* class_initialize */ ClassInitialize,
        /* class_part_initialize */ ClassPartInitialize,
        /* class_inited */ False,
        /* initialize */ Initialize,
        /* initialize_hook */ nullptr,
        /* realize */ XtInheritRealize,
        /* actions */ nullptr,
        /* num_actions */ 0,
        /* resources */ reinterpret_cast<XtResourceList>(resources),
        /* num_resources */ XtNumber(resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ True,
        /* compress_exposure */ XtExposeCompressMaximal,
        /* compress_enterleave */ True,
        /* visible_interest */ False,
        /* destroy */ nullptr,
        /* resize */ Resize,
        /* expose */ Redisplay,
        /* set_values */ SetValues,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersionDontCheck,
        /* callback_private */ nullptr,
        /* tm_table */ XtInheritTranslations,
        /* query_geometry */ QueryGeometry,
        /* display_accelerator */ nullptr,
        /* extension */ nullptr,
    },
    {
        /* geometry_manager */ GeometryManager,
        /* change_managed */ ChangeManaged,
        /* insert_child */ XtInheritInsertChild,
        /* delete_child */ XtInheritDeleteChild,
        /* extension */ nullptr,
    },
    {
        /* resources */ reinterpret_cast<XtResourceList>(constraint_resources),
        /* num_resources */ XtNumber(constraint_resources),
        /* constraint_size: this part only, like widget_size */ sizeof(KwCaptionConstraintPart),
        /* initialize */ ConstraintInitialize,
        /* destroy */ nullptr,
        /* set_values */ ConstraintSetValues,
        /* extension */ nullptr,
    },
    {
        /* translations */ XtInheritTranslations,
        /* syn_resources */ syn_resources,
        /* num_syn_resources */ XtNumber(syn_resources),
        /* syn_constraint_resources */ nullptr,
        /* num_syn_constraint_resources */ 0,
        /* parent_process */ XmInheritParentProcess,
        /* extension */ nullptr,
    },
    {
        /* caption_alignment_id, filled by ClassInitialize */ 0,
        /* calc_size */ CalcSize,
        /* extension */ nullptr,
    },
};

WidgetClass kwCaptionWidgetClass = reinterpret_cast<WidgetClass>(&kwCaptionClassRec);

Widget KwCreateCaption(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    return XtCreateWidget(name, kwCaptionWidgetClass, parent, args, num_args);
}

namespace {

// Walks up the superclass chain by pointer, so it needs no widget instance and can run while a
// class is still being initialised. A class counts as a subclass of itself.
bool is_subclass_of(WidgetClass wc, WidgetClass base) {
    for (; wc; wc = wc->core_class.superclass)
        if (wc == base)
            return true;
    return false;
}

// Rewrites each packed offset in place: the high bits select a part, the low bits are the position
// inside it. With a part that starts at byte 400 and a field 6 bytes into it, the entry becomes
// 406. A list must go through here once; a second pass would take 406 for a packed value.
void resolve_list(XmSyntheticResource *list, Cardinal count, XmOffsetPtr offsets) {
    if (!list || count == 0 || !offsets)
        return;
    for (Cardinal i = 0; i < count; ++i) {
        Cardinal packed = list[i].resource_offset;
        list[i].resource_offset =
            static_cast<Cardinal>(offsets[packed >> XmOFFSETBITS] + (packed & XmOFFSETMASK));
    }
}

} // namespace

void KwResolveAllSyntheticOffsets(WidgetClass widget_class, XmOffsetPtr offsets,
                                  XmOffsetPtr constraint_offsets) {
    // Primitive and manager classes keep their synthetic lists in different places of the class
    // record, so the base decides which cast is valid. A class derived from neither is left
    // untouched.
    if (is_subclass_of(widget_class, xmPrimitiveWidgetClass)) {
        auto *pc = reinterpret_cast<XmPrimitiveWidgetClass>(widget_class);
        resolve_list(pc->primitive_class.syn_resources, pc->primitive_class.num_syn_resources,
                     offsets);
    } else if (is_subclass_of(widget_class, xmManagerWidgetClass)) {
        auto *mc = reinterpret_cast<XmManagerWidgetClass>(widget_class);
        resolve_list(mc->manager_class.syn_resources, mc->manager_class.num_syn_resources,
                     offsets);
        // Constraint resources lie in a record of their own and need the second table. When that
        // table is null, as KwResolveSyntheticOffsets passes it, this list is left as it was.
        resolve_list(mc->manager_class.syn_constraint_resources,
                     mc->manager_class.num_syn_constraint_resources, constraint_offsets);
    }
}

void KwResolveSyntheticOffsets(WidgetClass widget_class, XmOffsetPtr offsets) {
    KwResolveAllSyntheticOffsets(widget_class, offsets, nullptr);
}

namespace {

// The record may belong to a subclass, so calls made through it reach the subclass's overrides.
KwCaptionClassRec *class_of(Widget w) { return reinterpret_cast<KwCaptionClassRec *>(XtClass(w)); }

void ClassInitialize() {
    // Stored in this class's record alone, which is why the constraint methods read the id from
    // kwCaptionClassRec and not from the class of the parent widget.
    kwCaptionClassRec.caption_class.caption_alignment_id =
        XmRepTypeRegister(KwRCaptionAlignment, CaptionAlignmentNames, nullptr, 3);
    // Fills both offset tables, which the field macros depend on, and so must precede the
    // synthetic resources, whose offsets are resolved from the same tables.
    XmResolveAllPartOffsets(kwCaptionWidgetClass, &ipot, &cpot);
    KwResolveAllSyntheticOffsets(kwCaptionWidgetClass, ipot, cpot);
}

void ClassPartInitialize(WidgetClass wc) {
    // The superclass of this class is the plain manager, whose record has no caption part to
    // inherit from. Subclasses pass this point, and since Xt initialises superclasses first, the
    // method they copy is already a real one.
    if (wc == kwCaptionWidgetClass)
        return;
    auto *c = reinterpret_cast<KwCaptionClassRec *>(wc);
    auto *super = reinterpret_cast<KwCaptionClassRec *>(wc->core_class.superclass);
    if (c->caption_class.calc_size == KwInheritCalcSize)
        c->caption_class.calc_size = super->caption_class.calc_size;
}

Cardinal num_children(Widget w) { return reinterpret_cast<CompositeWidget>(w)->composite.num_children; }
Widget child_at(Widget w, Cardinal i) { return reinterpret_cast<CompositeWidget>(w)->composite.children[i]; }

// The managed rectangle child at or after index i, leaving i on it; null at the end.
Widget next_managed(Widget w, Cardinal &i) {
    for (; i < num_children(w); ++i) {
        Widget c = child_at(w, i);
        if (XtIsRectObj(c) && XtIsManaged(c))
            return c;
    }
    return nullptr;
}

// Tests the class bits of both the widget and the gadget form, so subclasses of either count as
// separators too.
bool is_separator(Widget c) {
    return _XmIsFastSubclass(XtClass(c), XmSEPARATOR_BIT) ||
           _XmIsFastSubclass(XtClass(c), XmSEPARATOR_GADGET_BIT);
}

void preferred_size(Widget self, Widget child, int &width, int &height) {
    // GeometryManager has already written the size under negotiation into this child's fields.
    // Querying the child again would return its preference and lose the size it has just asked
    // for.
    if (child == CAP(self, geometry_child, Widget)) {
        width = child->core.width;
        height = child->core.height;
        return;
    }
    // A child need not state both dimensions; one it leaves out keeps its current value. The
    // results exclude the border, which callers add with outer.
    XtWidgetGeometry reply{};
    XtQueryGeometry(child, nullptr, &reply);
    width = (reply.request_mode & CWWidth) ? reply.width : child->core.width;
    height = (reply.request_mode & CWHeight) ? reply.height : child->core.height;
}

void place(Widget self, Widget child, int x, int y, int width, int height, int border) {
    if (child == CAP(self, geometry_child, Widget)) {
        // The child asking: its fields are its answer; Xt configures its window.
        child->core.x = static_cast<Position>(x);
        child->core.y = static_cast<Position>(y);
        child->core.width = static_cast<Dimension>(width);
        child->core.height = static_cast<Dimension>(height);
        child->core.border_width = static_cast<Dimension>(border);
        return;
    }
    XtConfigureWidget(child, static_cast<Position>(x), static_cast<Position>(y),
                      static_cast<Dimension>(width), static_cast<Dimension>(height),
                      static_cast<Dimension>(border));
}

int outer(int size, Widget c) { return size + 2 * c->core.border_width; }

// Walks the managed children in order: a separator is a row by itself, anything else is a caption
// and the next managed child is its control, even if that is a separator. Resize must pair them
// the same way. Besides the preferred size it stores the column width and the height sums that
// Resize shares out.
void CalcSize(Widget w, Dimension *width_out, Dimension *height_out) {
    // Starting from 1 keeps an empty widget from asking for a zero size, which X refuses. With the
    // default margins and spacing it wants 1 + 2 + 1 + 4 = 8 by 1 + 4 = 5 pixels.
    int total_height = 1, min_sum = 0, fixed_sum = 0, max_caption = 1, max_control = 1;
    int stretch_sum = 0;
    const int vspace = CAP(w, vertical_spacing, Dimension);
    for (Cardinal i = 0;; ++i) {
        Widget c = next_managed(w, i);
        if (!c)
            break;
        if (is_separator(c)) {
            int sw, sh;
            preferred_size(w, c, sw, sh);
            int h = outer(sh, c);
            total_height += h;
            min_sum += h;
            fixed_sum += h;
            if (i + 1 < num_children(w)) {
                total_height += vspace;
                min_sum += vspace;
                fixed_sum += vspace;
            }
            continue;
        }
        Cardinal j = i + 1;
        Widget k = next_managed(w, j);
        if (!k)
            break; // a caption without a control ends the layout
        // Moves past the control, so that the next round starts at the following row.
        i = j;
        int cw, ch, kw, kh;
        preferred_size(w, c, cw, ch);
        preferred_size(w, k, kw, kh);
        max_caption = std::max(max_caption, outer(cw, c));
        max_control = std::max(max_control, outer(kw, k));
        int row = std::max(outer(ch, c), outer(kh, k));
        total_height += row;
        // A stretching row may shrink to its caption, so the minimum counts the caption alone and
        // the control goes into the stretch sum. Take a fixed row of 20, spacing 8, then a caption
        // of 18 with a stretching control of 50, margins 2: the minimum is 20 + 8 + 18 + 4 = 50,
        // the fixed height 20 + 8 + 4 = 32 and the stretch height 50.
        if (CON(k, stretch_vertical, Boolean) == True) {
            min_sum += outer(ch, c);
            stretch_sum += outer(kh, k);
        } else {
            min_sum += row;
            fixed_sum += row;
        }
        if (i + 1 < num_children(w)) {
            total_height += vspace;
            min_sum += vspace;
            fixed_sum += vspace;
        }
    }
    // Dimension has 16 bits, so sums are kept in int and clamped before storing. A height of 70000
    // becomes 65535 instead of wrapping to 4464.
    auto dim = [](int v) { return static_cast<Dimension>(std::clamp(v, 0, 65535)); };
    // Stored before the exchange below, because a reference widget that refers back reads this
    // field while the exchange is still running.
    CAP(w, caption_width, Dimension) = dim(max_caption);
    Widget ref = CAP(w, reference_widget, Widget);
    if (ref) {
        Dimension theirs = 0;
        XtVaGetValues(ref, KwNcaptionWidth, &theirs, nullptr);
        CAP(w, reference_caption_width, Dimension) = theirs;
        // Can make the other widget recompute and set our reference width in turn. That ends the
        // exchange as long as its own caption width is unchanged: the value is already stored
        // here, so our SetValues sees no difference.
        XtVaSetValues(ref, KwNreferenceCaptionWidth,
                      static_cast<XtArgVal>(CAP(w, caption_width, Dimension)), nullptr);
        // With captions 60 wide here and 75 there, this column becomes 75 and the controls of both
        // widgets line up. The reference width counts just in a widget that names a reference
        // widget itself, so aligning to the wider of the two on both sides needs references in
        // both directions.
        CAP(w, column_width, Dimension) =
            std::max(CAP(w, caption_width, Dimension), CAP(w, reference_caption_width, Dimension));
    } else {
        CAP(w, column_width, Dimension) = CAP(w, caption_width, Dimension);
    }
    const int mh = CAP(w, margin_height, Dimension);
    const int mw = CAP(w, margin_width, Dimension);
    CAP(w, min_height, Dimension) = dim(min_sum + 2 * mh);
    CAP(w, fixed_height, Dimension) = dim(fixed_sum + 2 * mh);
    CAP(w, stretch_height, Dimension) = dim(stretch_sum);
    if (width_out) {
        // A size set by the application leaves the flag off, and the stored preference is returned
        // unchanged whatever the children want.
        if (CAP(w, compute_width, Boolean))
            CAP(w, pref_width, Dimension) =
                dim(CAP(w, column_width, Dimension) + CAP(w, horizontal_spacing, Dimension) +
                    max_control + 2 * mw);
        *width_out = CAP(w, pref_width, Dimension);
    }
    if (height_out) {
        if (CAP(w, compute_height, Boolean))
            CAP(w, pref_height, Dimension) = dim(total_height + 2 * mh);
        *height_out = CAP(w, pref_height, Dimension);
    }
}

// Places the rows within the current size, using the column width and height sums left by the last
// calc_size. A resize from the parent can reuse them; after a change to children, margins or
// spacing calc_size has to run first.
void Resize(Widget w) {
    const int W = w->core.width, H = w->core.height;
    const int mw = CAP(w, margin_width, Dimension);
    const int hspace = CAP(w, horizontal_spacing, Dimension);
    const int vspace = CAP(w, vertical_spacing, Dimension);
    const int column = CAP(w, column_width, Dimension);
    const int min_height = CAP(w, min_height, Dimension);
    const int fixed_height = CAP(w, fixed_height, Dimension);
    const unsigned stretch_height = CAP(w, stretch_height, Dimension);
    Position y = static_cast<Position>(CAP(w, margin_height, Dimension));
    for (Cardinal i = 0;; ++i) {
        Widget c = next_managed(w, i);
        if (!c)
            break;
        if (is_separator(c)) {
            int b = c->core.border_width;
            // A separator starts at x 0 and spans the full width, ignoring the margins. Its
            // borders come off: 200 pixels with a border of 1 leave 198.
            int sw = W > 2 * b ? W - 2 * b : 1;
            place(w, c, 0, y, sw, c->core.height, b);
            y = static_cast<Position>(y + outer(c->core.height, c) + vspace);
            continue;
        }
        Cardinal j = i + 1;
        Widget k = next_managed(w, j);
        if (!k)
            break;
        i = j;
        int pw, ph;
        preferred_size(w, k, pw, ph);
        const int kb = k->core.border_width;
        const int caption_h = outer(c->core.height, c);
        const int caption_w = outer(c->core.width, c);
        int kh = ph;
        if (CON(k, stretch_vertical, Boolean) == True) {
            // At or below the minimum there is nothing to share, so the control, border included,
            // gets the caption's height, with at least one pixel inside.
            if (H <= min_height) {
                kh = caption_h - 2 * kb > 0 ? caption_h - 2 * kb : 1;
            } else if (stretch_height == 0) {
                // Nothing to share the height by: the control keeps its own.
                kh = ph > 0 ? ph : 1;
            } else {
                // Cannot go negative: the height exceeds the minimum here, and the minimum is
                // never below the fixed height.
                unsigned extra = static_cast<unsigned>(H - fixed_height);
                // Each stretching control gets a part of the extra height in proportion to its
                // preferred outer height. With 180 to share and controls of 30 and 60, the shares
                // are 30 * 180 / 90 = 60 and 120. The arithmetic is unsigned because a product
                // such as 40000 * 60000 does not fit a signed int.
                unsigned share = static_cast<unsigned>(ph + 2 * kb) * extra / stretch_height;
                // The share includes the borders, so they are taken off again: 60 with a border of
                // 1 gives a control 58 high. A share used up by the borders still leaves one
                // pixel.
                kh = share <= static_cast<unsigned>(2 * kb) ? 1 : static_cast<int>(share) - 2 * kb;
            }
        }
        const int row = std::max(caption_h, kh + 2 * kb);
        // Captions are flush right against the controls. With margin 2 and a column of 60, a
        // caption 45 wide starts at 17 and ends at 62, as does any other caption in the column.
        const int cx = mw + column - caption_w;
        int cy;
        switch (CON(c, caption_alignment, unsigned char)) {
        case caption_top:
            cy = y;
            break;
        case caption_bottom:
            cy = y + row - caption_h;
            break;
        default:
            // A caption of 20 in a row of 40 sits 10 below the top of the row; caption_bottom
            // would put it 20 below.
            cy = y + (row - caption_h) / 2;
            break;
        }
        const int kx = mw + column + hspace;
        const int ky = y + (row - kh - 2 * kb) / 2;
        // Everything in the width that is not the control: both margins, the column and the gap.
        // With margin 2, column 60 and spacing 2 that is 66, so a widget 200 wide leaves 134 for
        // the control and its border.
        const int left = 2 * mw + column + hspace;
        const int available = W > left ? W - left : 1;
        int kw = pw;
        // A control too wide for the space is cut down to it even without the stretch flag; a
        // narrower one grows just when the flag is set. With 134 available and a border of 1,
        // either case gives 132.
        if (available < pw + 2 * kb || CON(k, stretch_horizontal, Boolean) == True)
            kw = available - 2 * kb;
        if (kw < 1)
            kw = 1; // no room: X refuses a window without width
        place(w, c, cx, cy, c->core.width, c->core.height, c->core.border_width);
        place(w, k, kx, ky, kw, kh, kb);
        y = static_cast<Position>(y + row + vspace);
    }
}

// Asks the parent for the size; a parent that keeps offering compromises is given up on.
void request_size(Widget w, Dimension width, Dimension height) {
    for (int round = 0; round < 16; ++round) {
        Dimension gw = 0, gh = 0;
        // On a compromise the parent returns the size it would accept, and asking again with
        // exactly that size is how Xt expects it to be taken up. A yes or a no ends the loop, and
        // callers then lay out in whatever size the widget has.
        if (XtMakeResizeRequest(w, width, height, &gw, &gh) != XtGeometryAlmost)
            return;
        width = gw;
        height = gh;
    }
}

// A width or height of zero means that none was given. It is then computed from the children,
// while any other value is kept as the preference.
void Initialize(Widget request, Widget new_w, ArgList, Cardinal *) {
    CAP(new_w, relayout_pending, Boolean) = False;
    CAP(new_w, geometry_child, Widget) = nullptr;
    if (CAP(new_w, caption_width, Dimension) != 0)
        XtAppWarning(XtWidgetToApplicationContext(new_w),
                     "XmNcaptionWidth cannot be set at widget creation");
    if (CAP(new_w, reference_caption_width, Dimension) != 0)
        XtAppWarning(XtWidgetToApplicationContext(new_w),
                     "XmNreferenceCaptionWidth cannot be set at widget creation");
    CAP(new_w, compute_width, Boolean) = True;
    CAP(new_w, compute_height, Boolean) = True;
    // The preference must be set before calc_size runs, since with the flag off calc_size hands it
    // straight back.
    if (request->core.width != 0) {
        CAP(new_w, compute_width, Boolean) = False;
        CAP(new_w, pref_width, Dimension) = request->core.width;
        new_w->core.width = request->core.width;
    }
    if (request->core.height != 0) {
        CAP(new_w, compute_height, Boolean) = False;
        CAP(new_w, pref_height, Dimension) = request->core.height;
        new_w->core.height = request->core.height;
    }
    Dimension width = 0, height = 0;
    class_of(new_w)->caption_class.calc_size(new_w, &width, &height);
    new_w->core.width = width;
    new_w->core.height = height;
    class_of(new_w)->core_class.resize(new_w);
}

// Setting a size pins it as the preference, and setting it to zero returns to the computed one. A
// size assigned by the parent does not come through here and changes neither.
Boolean SetValues(Widget old, Widget request, Widget new_w, ArgList, Cardinal *) {
    if (request->core.width == 0) {
        CAP(new_w, compute_width, Boolean) = True;
    } else if (request->core.width != old->core.width) {
        CAP(new_w, compute_width, Boolean) = False;
        CAP(new_w, pref_width, Dimension) = request->core.width;
        new_w->core.width = request->core.width;
    }
    if (request->core.height == 0) {
        CAP(new_w, compute_height, Boolean) = True;
    } else if (request->core.height != old->core.height) {
        CAP(new_w, compute_height, Boolean) = False;
        CAP(new_w, pref_height, Dimension) = request->core.height;
        new_w->core.height = request->core.height;
    }
    if (CAP(new_w, caption_width, Dimension) != CAP(old, caption_width, Dimension)) {
        XtAppWarning(XtWidgetToApplicationContext(new_w), "XmNcaptionWidth is read-only");
        // Put back before the comparison and the recalculation, so a rejected value is not kept or
        // passed on to a reference widget.
        CAP(new_w, caption_width, Dimension) = CAP(old, caption_width, Dimension);
    }
    // Leaves early when nothing that affects the layout has changed. This also stops two widgets
    // that refer to each other from setting each other's reference width forever.
    if (new_w->core.width == old->core.width && new_w->core.height == old->core.height &&
        CAP(new_w, margin_width, Dimension) == CAP(old, margin_width, Dimension) &&
        CAP(new_w, margin_height, Dimension) == CAP(old, margin_height, Dimension) &&
        CAP(new_w, horizontal_spacing, Dimension) == CAP(old, horizontal_spacing, Dimension) &&
        CAP(new_w, vertical_spacing, Dimension) == CAP(old, vertical_spacing, Dimension) &&
        CAP(new_w, reference_caption_width, Dimension) ==
            CAP(old, reference_caption_width, Dimension) &&
        CAP(new_w, reference_widget, Widget) == CAP(old, reference_widget, Widget))
        return False;
    Dimension width = 0, height = 0;
    class_of(new_w)->caption_class.calc_size(new_w, &width, &height);
    new_w->core.width = width;
    new_w->core.height = height;
    // Xt does not call resize when the size stays the same, yet the margins, spacing or column may
    // have changed, so the children are laid out here.
    if (width == old->core.width && height == old->core.height)
        class_of(new_w)->core_class.resize(new_w);
    // Otherwise Xt asks the parent for the new size and the resize follows.
    return False;
}

// Answers from the preference stored by the last calc_size, without measuring children again. With
// a preference of 120 by 80 and a current size of 100 by 80, a proposal of width 120 alone gets a
// compromise that names both dimensions; a full match is needed for a yes.
XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry *request, XtWidgetGeometry *preferred) {
    const Dimension pw = CAP(w, pref_width, Dimension), ph = CAP(w, pref_height, Dimension);
    if (request->request_mode == (CWWidth | CWHeight) && request->width == pw &&
        request->height == ph)
        return XtGeometryYes;
    if (w->core.width == pw && w->core.height == ph)
        return XtGeometryNo;
    preferred->request_mode = CWWidth | CWHeight;
    preferred->width = pw;
    preferred->height = ph;
    return XtGeometryAlmost;
}

// Accepts what the child asks for, then fits the rows around it. The new geometry goes into the
// child's fields first because preferred_size and place treat those fields as the child's size
// while geometry_child is set.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry *request, XtWidgetGeometry *) {
    Widget w = XtParent(child);
    if (CAP(w, relayout_pending, Boolean)) {
        // The border was widened only to get here; give it back.
        CAP(w, relayout_pending, Boolean) = False;
        // ConstraintSetValues raised a border of 1 to 2, for example, and this turns it back into
        // 1. It has to happen before the border width is copied into the child below.
        request->border_width = static_cast<Dimension>(request->border_width - 1);
    }
    if (request->request_mode & XtCWQueryOnly)
        return XtGeometryYes;
    // Starts from the child's preference, so a request that names one dimension, or just the
    // border, also brings the other dimensions to their preferred size. Dimensions the child did
    // ask for override this below.
    XtWidgetGeometry pref{};
    XtQueryGeometry(child, nullptr, &pref);
    if (pref.request_mode & CWWidth)
        child->core.width = pref.width;
    if (pref.request_mode & CWHeight)
        child->core.height = pref.height;
    // A requested position lasts only if the layout does not place the child, since place
    // overwrites x and y.
    if (request->request_mode & CWX)
        child->core.x = request->x;
    if (request->request_mode & CWY)
        child->core.y = request->y;
    if (request->request_mode & CWBorderWidth)
        child->core.border_width = request->border_width;
    if (request->request_mode & CWWidth)
        child->core.width = request->width;
    if (request->request_mode & CWHeight)
        child->core.height = request->height;
    // Set just for the calculation and layout below and then cleared. If it stayed set, later
    // layouts would write this child's fields without configuring its window and would stop asking
    // for its preference.
    CAP(w, geometry_child, Widget) = child;
    Dimension width = 0, height = 0;
    class_of(w)->caption_class.calc_size(w, &width, &height);
    request_size(w, width, height);
    // Runs after the request so that the rows fit the size the parent settled on, which may differ
    // from the one calculated.
    class_of(w)->core_class.resize(w);
    CAP(w, geometry_child, Widget) = nullptr;
    return XtGeometryYes;
}

// Adding or removing a managed child can shift the pairing of all the rows after it, so everything
// is measured and placed anew. Keyboard navigation is updated once the layout is done.
void ChangeManaged(Widget w) {
    Dimension width = 0, height = 0;
    class_of(w)->caption_class.calc_size(w, &width, &height);
    request_size(w, width, height);
    class_of(w)->core_class.resize(w);
    XmeNavigChangeManaged(w);
}

// Gadgets have no window of their own, so the manager has to draw them on exposure.
void Redisplay(Widget w, XEvent *event, Region region) { XmeRedisplayGadgets(w, event, region); }

void ConstraintInitialize(Widget, Widget new_w, ArgList, Cardinal *) {
    if (!XtIsRectObj(new_w))
        return;
    XmRepTypeId id = kwCaptionClassRec.caption_class.caption_alignment_id;
    // An alignment out of range falls back to centred here, whereas ConstraintSetValues restores
    // the value the child had before.
    if (!XmRepTypeValidValue(id, CON(new_w, caption_alignment, unsigned char), new_w))
        CON(new_w, caption_alignment, unsigned char) = caption_center;
}

Boolean ConstraintSetValues(Widget old, Widget, Widget new_w, ArgList, Cardinal *) {
    if (!XtIsRectObj(new_w))
        return False;
    bool changed = false;
    unsigned char was = CON(old, caption_alignment, unsigned char);
    if (CON(new_w, caption_alignment, unsigned char) != was) {
        XmRepTypeId id = kwCaptionClassRec.caption_class.caption_alignment_id;
        if (XmRepTypeValidValue(id, CON(new_w, caption_alignment, unsigned char), new_w))
            changed = true;
        else
            CON(new_w, caption_alignment, unsigned char) = was;
    }
    if (CON(new_w, stretch_horizontal, Boolean) != CON(old, stretch_horizontal, Boolean) ||
        CON(new_w, stretch_vertical, Boolean) != CON(old, stretch_vertical, Boolean))
        changed = true;
    // An unmanaged child has no row yet; ChangeManaged will lay it out with the new constraints
    // once it is managed.
    if (changed && XtIsManaged(new_w)) {
        Widget w = XtParent(new_w);
        if (XtIsRealized(w)) {
            // A one-pixel border change makes Xt send the caption widget a geometry request,
            // in which the layout is redone and the border given back.
            CAP(w, relayout_pending, Boolean) = True;
            new_w->core.border_width = static_cast<Dimension>(new_w->core.border_width + 1);
        } else {
            // Xt grants an unrealized parent's child any geometry without asking the parent,
            // so the border would stay widened: lay out at once instead.
            Dimension width = 0, height = 0;
            class_of(w)->caption_class.calc_size(w, &width, &height);
            class_of(w)->core_class.resize(w);
        }
    }
    return False;
}

} // namespace
