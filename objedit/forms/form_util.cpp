// The widget makers of the tool's forms, on Motif and the kits' stand-ins.
#include "forms/form_util.h"

#include "kits/aligner.h"
#include "kits/spin_combo.h"
#include "kits/tab_manager.h"
#include "vqa/catalog.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <vector>

// Builds Motif widgets from a parent, a name and a list of resources, for form code that creates a
// dialog from the top down. args_of turns the list into an Arg array, which a maker passes to Xt,
// Motif or the kits before it returns the widget. Makers that take a text look it up here first
// and hold the result in a Label until the widget exists. The catalogue object is a function
// static, made on the first call and shared by all later ones. fill_width differs: it installs an
// event handler that goes on working after the form is built.
const char* oe_message(int number, const char* default_text) {
    static MessageCatalog cat("qx.cat");
    return cat.get(23, number, default_text);
}

namespace oe_form {

namespace {

// Values are carried over as they are, so whatever a pointer among them refers to must live until
// the widget call is done. The array behind a Res literal lasts only for the full expression that
// calls the maker, so a Res is not to be stored.
std::vector<Arg> args_of(Res res) {
    std::vector<Arg> args;
    for (const auto& [name, value] : res)
        args.push_back(Arg{name, value});
    return args;
}

// A catalogue label string for the time of one widget's creation.
class Label {
public:
    // Motif declares the parameter as char* although it only reads the text, hence the cast.
    Label(int number, const char* text)
        : s_(XmStringCreateLocalized(const_cast<char*>(oe_message(number, text)))) {}
    // By this time the widget must hold its own copy. Motif labels copy XmNlabelString both at
    // creation and in XtSetValues, so a Label in local scope is enough.
    ~Label() { XmStringFree(s_); }
    // A copy would free the same XmString a second time.
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    XtArgVal value() const { return reinterpret_cast<XtArgVal>(s_); }

private:
    XmString s_;
};

Widget labelled(WidgetClass cls, Widget parent, const char* name, int number, const char* text,
                Res res) {
    Label l(number, text);
    std::vector<Arg> args = args_of(res);
    args.push_back(Arg{XmNlabelString, l.value()});
    return XtCreateManagedWidget(name, cls, parent, args.data(),
                                 static_cast<Cardinal>(args.size()));
}

} // namespace

Widget widget(WidgetClass cls, const char* name, Widget parent, Res res) {
    std::vector<Arg> args = args_of(res);
    return XtCreateManagedWidget(name, cls, parent, args.data(),
                                 static_cast<Cardinal>(args.size()));
}

Widget form(Widget parent, const char* name, Res res) {
    return widget(xmFormWidgetClass, name, parent, res);
}

Widget frame(Widget parent, const char* name, Res res) {
    return widget(xmFrameWidgetClass, name, parent, res);
}

Widget frame_title(Widget frame, const char* name, int number, const char* text) {
    return labelled(xmLabelWidgetClass, frame, name, number, text,
                    {{XmNchildType, XmFRAME_TITLE_CHILD}});
}

Widget label(Widget parent, const char* name, int number, const char* text, Res res) {
    return labelled(xmLabelWidgetClass, parent, name, number, text, res);
}

Widget push_button(Widget parent, const char* name, int number, const char* text, Res res) {
    return labelled(xmPushButtonWidgetClass, parent, name, number, text, res);
}

Widget toggle_gadget(Widget parent, const char* name, int number, const char* text, Res res) {
    return labelled(xmToggleButtonGadgetClass, parent, name, number, text, res);
}

Widget toggle_button(Widget parent, const char* name, int number, const char* text, Res res) {
    return labelled(xmToggleButtonWidgetClass, parent, name, number, text, res);
}

Widget text_field(Widget parent, const char* name, Res res) {
    return widget(xmTextFieldWidgetClass, name, parent, res);
}

Widget row_column(Widget parent, const char* name, Res res) {
    return widget(xmRowColumnWidgetClass, name, parent, res);
}

Widget radio_box(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    // The Xm convenience functions return an unmanaged widget, unlike XtCreateManagedWidget, so it
    // has to be managed separately.
    Widget w = XmCreateRadioBox(parent, const_cast<char*>(name), args.data(),
                                static_cast<Cardinal>(args.size()));
    XtManageChild(w);
    return w;
}

Widget scrolled_list(Widget parent, const char* name, Res res, Res window) {
    std::vector<Arg> args = args_of(res);
    Widget list = XmCreateScrolledList(parent, const_cast<char*>(name), args.data(),
                                       static_cast<Cardinal>(args.size()));
    // XmCreateScrolledList takes a single argument list, so the resources meant for the
    // surrounding window are set on the list's parent afterwards. An empty list skips the call.
    if (window.size() > 0) {
        std::vector<Arg> wargs = args_of(window);
        XtSetValues(XtParent(list), wargs.data(), static_cast<Cardinal>(wargs.size()));
    }
    XtManageChild(list);
    return list;
}

Widget scrolled_window(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    // The policy can be set only at creation. Automatic scrolling also makes the clip window that
    // fill_width looks for.
    args.push_back(Arg{XmNscrollingPolicy, XmAUTOMATIC});
    return XtCreateManagedWidget(name, xmScrolledWindowWidgetClass, parent, args.data(),
                                 static_cast<Cardinal>(args.size()));
}

namespace {
void clip_resized(Widget clip, XtPointer client, XEvent* event, Boolean*) {
    // The structure mask also delivers map, unmap and other events; only a configure event can
    // bring a new size.
    if (event->type != ConfigureNotify)
        return;
    Widget work = nullptr;
    XtVaGetValues(static_cast<Widget>(client), XmNworkWindow, &work, nullptr);
    if (work == nullptr)
        return;
    Dimension width = 0, now = 0;
    XtVaGetValues(clip, XmNwidth, &width, nullptr);
    XtVaGetValues(work, XmNwidth, &now, nullptr);
    // Equal widths are left alone, which avoids a needless layout. With a clip of 540 and a work
    // area of 560 the work area becomes 540, and the next event at 540 changes nothing.
    if (width > 0 && width != now)
        XtVaSetValues(work, XmNwidth, width, nullptr);
}
} // namespace

// Changes no size by itself: the work area follows from the next configure event of the clip
// window on. A window without a clip window is left as it is.
void fill_width(Widget scrolled_window) {
    Widget clip = nullptr;
    XtVaGetValues(scrolled_window, XmNclipWindow, &clip, nullptr);
    if (clip != nullptr)
        XtAddEventHandler(clip, StructureNotifyMask, False, clip_resized, scrolled_window);
}

void show_path(Widget field, const std::string& path) {
    XmTextFieldSetString(field, const_cast<char*>(path.c_str()));
    // The last position equals the number of characters, so for an 8-character path it is 8,
    // behind the final character; for an empty one it is 0.
    const XmTextPosition end = XmTextFieldGetLastPosition(field);
    XmTextFieldSetInsertionPosition(field, end);
    XmTextFieldShowPosition(field, end);
}

Widget pulldown_menu(Widget parent, const char* name) {
    return XmCreatePulldownMenu(parent, const_cast<char*>(name), nullptr, 0);
}

Widget option_menu(Widget parent, const char* name, int number, const char* text, Widget menu) {
    // The label entry comes second so that the branch without a text can leave it out by passing a
    // count of 1.
    Arg args[] = {{XmNsubMenuId, reinterpret_cast<XtArgVal>(menu)}, {XmNlabelString, 0}};
    Widget w = nullptr;
    if (text != nullptr) {
        Label l(number, text);
        args[1].value = l.value();
        w = XmCreateOptionMenu(parent, const_cast<char*>(name), args, XtNumber(args));
    } else {
        w = XmCreateOptionMenu(parent, const_cast<char*>(name), args, 1);
        // Motif makes the label gadget in either case; unmanaging it gives its space back.
        XtUnmanageChild(XmOptionLabelGadget(w));
    }
    XtManageChild(w);
    return w;
}

// Left unmanaged so that the caller can add the buttons and the work area first and have the box
// laid out once.
Widget template_box(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    args.push_back(Arg{XmNdialogType, XmDIALOG_TEMPLATE});
    // Without this Motif would take the box down as soon as one of its buttons is pressed, Apply
    // and Help included.
    args.push_back(Arg{XmNautoUnmanage, False});
    return XtCreateWidget(name, xmMessageBoxWidgetClass, parent, args.data(),
                          static_cast<Cardinal>(args.size()));
}

Widget aligner(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    Widget w = kits::create_aligner(parent, name, args.data(), static_cast<Cardinal>(args.size()));
    XtManageChild(w);
    return w;
}

Widget tab_manager(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    Widget w =
        kits::create_tab_manager(parent, name, args.data(), static_cast<Cardinal>(args.size()));
    XtManageChild(w);
    return w;
}

Widget tab_button(Widget manager, const char* name, int number, const char* text) {
    Label l(number, text);
    Arg args[] = {{XmNlabelString, l.value()}};
    return kits::create_tab_button(manager, name, args, XtNumber(args));
}

Widget pick_combo(Widget parent, const char* name, Res res) {
    std::vector<Arg> args = args_of(res);
    Widget w =
        kits::create_pick_combo(parent, name, args.data(), static_cast<Cardinal>(args.size()));
    XtManageChild(w);
    return w;
}

// The Label is released on return, after the widget has taken its own copy.
void set_label(Widget w, int number, const char* text) {
    Label l(number, text);
    XtVaSetValues(w, XmNlabelString, l.value(), nullptr);
}

void attach(Widget w, Res res) {
    std::vector<Arg> args = args_of(res);
    XtSetValues(w, args.data(), static_cast<Cardinal>(args.size()));
}

} // namespace oe_form
