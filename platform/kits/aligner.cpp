// The aligner as form attachments computed from the children's preferred widths.
#include "kits/aligner.h"

#include "kits/idle_work.h"

#include <Xm/Form.h>

#include <algorithm>
#include <set>

namespace kits {

namespace {

// Keeps a set of the forms made here and gives their children attachments computed from the
// children present at that moment. Creation registers the form and hands the first layout to
// run_when_idle; the layout measures the labels, then hangs each row below the one before it. The
// destroy callback takes the widget out of the set, so a later layout call for it fails the
// is_aligner test and returns.
std::set<Widget> &aligners() {
    static std::set<Widget> a;
    return a;
}

void aligner_destroyed(Widget w, XtPointer, XtPointer) {
    aligners().erase(w);
}

// Falls back to the current width when the reply does not set CWWidth, since the geometry then
// carries no width.
Dimension preferred_width(Widget w) {
    XtWidgetGeometry geometry{};
    XtQueryGeometry(w, nullptr, &geometry);
    if ((geometry.request_mode & CWWidth) != 0)
        return geometry.width;
    Dimension width = 0;
    XtVaGetValues(w, XmNwidth, &width, nullptr);
    return width;
}

} // namespace

Widget create_aligner(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    Widget form = XmCreateForm(parent, const_cast<char *>(name), args, num_args);
    aligners().insert(form);
    detail::run_when_idle(form, aligner_layout);
    XtAddCallback(form, XmNdestroyCallback, aligner_destroyed, nullptr);
    return form;
}

bool is_aligner(Widget w) {
    return w != nullptr && aligners().count(w) != 0;
}

void aligner_layout(Widget aligner) {
    if (!is_aligner(aligner))
        return;
    WidgetList kids = nullptr;
    Cardinal count = 0;
    XtVaGetValues(aligner, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
    Dimension column = 0;
    // Steps by two so that only labels count: preferred widths of 40, 70 and 55 at indexes 0, 2
    // and 4 give a column of 70.
    for (Cardinal i = 0; i < count; i += 2)
        column = std::max(column, preferred_width(kids[i]));
    Widget above = nullptr; // the control (or lone label) of the previous row
    for (Cardinal i = 0; i < count; i += 2) {
        Widget label = kids[i];
        Widget control = i + 1 < count ? kids[i + 1] : nullptr;
        Widget row = control != nullptr ? control : label;
        if (above == nullptr)
            XtVaSetValues(row, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 0, nullptr);
        else
            XtVaSetValues(row, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                          XmNtopOffset, aligner_spacing, nullptr);
        // With recomputeSize left on, a label given new text could resize itself and leave the
        // common column.
        XtVaSetValues(label, XmNrecomputeSize, False, XmNwidth, column, XmNleftAttachment,
                      XmATTACH_FORM, XmNleftOffset, 0, nullptr);
        if (control != nullptr) {
            // The label spans its control's height, so that its text sits level with it.
            XtVaSetValues(label, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                          control, XmNtopOffset, 0, XmNbottomAttachment,
                          XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, control, XmNbottomOffset,
                          0, nullptr);
            // A column of 70 with the spacing of 6 starts the control at 76.
            XtVaSetValues(control, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                          column + aligner_spacing, XmNrightAttachment, XmATTACH_FORM,
                          XmNrightOffset, 0, nullptr);
        }
        above = row;
    }
}

} // namespace kits
