// The main window's generated form: widgets, texts (catalogue set 28), sizes and attachments.
// The management API before any X header: Xlib defines Status as a macro.
#include "srvadmin_globals.h"

#include "srvadmin_ui_xd.h"

#include "KwCaption.h"
#include "kits/spin_combo.h"

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

// NOLINTBEGIN(readability-identifier-naming)
void exit_cb(Widget, XtPointer, XtPointer) {}
void connect_cb(Widget, XtPointer, XtPointer) {}
void disconnect_cb(Widget, XtPointer, XtPointer) {}
void basicval_chg_cb(Widget, XtPointer, XtPointer) {}
void advanval_chg_cb(Widget, XtPointer, XtPointer) {}
void misname_chg_cb(Widget, XtPointer, XtPointer) {}
void portval_chg_cb(Widget, XtPointer, XtPointer) {}

// Generates one static Xt callback per operation. The client data goes straight back to
// SrvadminXD* without a check, so a registration has to pass a SrvadminXD pointer, as create does
// with its own this. The call through name##_cb is virtual and lands in the derived class where
// that overrides it; the widget and the call data are passed on unchanged.
#define SV_THUNK(name)                                                                             \
    void SrvadminXD::name##_thunk(Widget w, XtPointer client, XtPointer call) {                    \
        static_cast<SrvadminXD*>(client)->name##_cb(w, call);                                      \
    }
// Each name here needs both a virtual name_cb and a static name_thunk declared in the class. A
// thunk that is declared and registered but left out of this list fails at link time.
SV_THUNK(sv_default)
SV_THUNK(sv_apply)
SV_THUNK(sv_integer_text_modify_verify)
SV_THUNK(sv_timeout_value_changed)
SV_THUNK(sv_alarm_manager)
SV_THUNK(sv_access_control)
SV_THUNK(sv_mis_to_mpa)
SV_THUNK(sv_mpa)
SV_THUNK(sv_system_parameters)
SV_THUNK(sv_mis_mis_connection)
SV_THUNK(sv_create)
SV_THUNK(sv_mis_text_value_changed)
SV_THUNK(sv_basic_value_changed)
SV_THUNK(sv_advanced_value_changed)
SV_THUNK(sv_exit)
SV_THUNK(sv_disconnect)
SV_THUNK(sv_connect)
#undef SV_THUNK
// NOLINTEND(readability-identifier-naming)

namespace {

// A compound string that frees itself.
class Text {
public:
    // sv_text gets the message number together with the English text, and its result becomes the
    // compound string. XmStringCreateLtoR turns newlines into separators, so one message can span
    // several lines. The casts are there because Motif takes non-const char pointers.
    Text(int number, const char* text)
        : s_(XmStringCreateLtoR(const_cast<char*>(sv_text(number, text)),
                                const_cast<char*>(XmFONTLIST_DEFAULT_TAG))) {}
    // Freeing here is fine once the widget has been created, because Motif labels and buttons copy
    // the compound strings they are given.
    ~Text() { XmStringFree(s_); }
    // A copy would hold the same XmString and free it a second time.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // The conversion does not happen in a variable argument list, where the compiler has no target
    // type. That is why callers write static_cast<XmString>(t) when they pass a Text to the XtVa
    // functions.
    operator XmString() const { return s_; }

private:
    // Owned by this object from construction to destruction.
    XmString s_;
};

// The local string lives until the return, which is long enough for the label to take its copy.
// The widget comes back already managed.
Widget label(Widget parent, const char* name, int number, const char* text) {
    Text t(number, text);
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(t), nullptr);
}

Widget push(Widget parent, const char* name, int number, const char* text) {
    Text t(number, text);
    return XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(t), nullptr);
}

// XmONE_OF_MANY sets the look of the indicator, not the behaviour. Only a radio box parent, as
// made by radio_row, makes the toggles exclude each other.
Widget toggle(Widget parent, const char* name, int number, const char* text) {
    Text t(number, text);
    return XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(t), XmNindicatorType, XmONE_OF_MANY,
                                   nullptr);
}

// The block is created unmanaged, so the caller decides when it appears, and children can be added
// without a new layout for each one. The attachments are form constraints and therefore need an
// XmForm parent. The bottom stays free, so the block keeps its own height.
Widget caption_block(Widget parent, const char* name) {
    return XtVaCreateWidget(name, kwCaptionWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                            XmNmarginWidth, 8, XmNmarginHeight, 8, XmNhorizontalSpacing, 10,
                            XmNverticalSpacing, 6, nullptr);
}

// The radio box keeps at most one of its toggles set. With horizontal orientation XmNnumColumns
// counts rows, so the value 1 puts all toggles on one line. The Motif create function returns the
// box unmanaged, hence the XtManageChild.
Widget radio_row(Widget parent, const char* name) {
    Arg args[] = {{const_cast<char*>(XmNorientation), XmHORIZONTAL},
                  {const_cast<char*>(XmNnumColumns), 1}};
    Widget rb = XmCreateRadioBox(parent, const_cast<char*>(name), args, XtNumber(args));
    XtManageChild(rb);
    return rb;
}

// The stretch resource belongs to the caption block, so this helper is for direct children of one.
// The fields made in timeout_row sit in a row column and are created without it.
Widget text_field(Widget parent, const char* name, short columns) {
    return XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, parent, XmNcolumns, columns,
                                   KwNstretchHorizontal, True, nullptr);
}

// Names the pane after its option menu, for example context_option_pd for context_option. The
// temporary string may die after the call because Xt keeps widget names as quarks. The pane stays
// unmanaged; Motif pops it up when needed.
Widget pulldown_menu(Widget parent, const char* name) {
    return XmCreatePulldownMenu(parent, const_cast<char*>((std::string(name) + "_pd").c_str()),
                                nullptr, 0);
}

// Made once its pulldown holds its entries, each given room on its right: the option button
// takes the widest entry's width, and its indicator would otherwise cover that entry's text.
Widget option_menu(Widget parent, const char* name, int number, const char* text, Widget pulldown) {
    // XmNchildren hands out the pane's own child list, not a copy, so it must not be freed and is
    // only good until children are added or removed.
    WidgetList entries = nullptr;
    Cardinal count = 0;
    XtVaGetValues(pulldown, XmNchildren, &entries, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        XtVaSetValues(entries[i], XmNmarginRight, 16, nullptr);
    // The argument list below holds just the raw pointer, so this string has to outlive the
    // XmCreateOptionMenu call.
    Text t(number, text);
    Arg args[] = {
        {const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(pulldown)},
        {const_cast<char*>(XmNlabelString), reinterpret_cast<XtArgVal>(static_cast<XmString>(t))}};
    Widget om = XmCreateOptionMenu(parent, const_cast<char*>(name), args, XtNumber(args));
    XtManageChild(om);
    return om;
}

} // namespace

// Builds the tree from the top down, and siblings in the order their attachments need, since a
// widget named in XmNtopWidget or XmNbottomWidget must already exist. The start-up form is managed
// at once, while the main form, the system parameters page and three of the four category blocks
// stay unmanaged. The widgets are stored in the public fields, so a second call on the same object
// would overwrite them.
void SrvadminXD::create(Display* display, const char* name, int argc, char** argv,
                        const char* app_class) {
    // The shell's XmNtitle is a plain character string, not a compound one, so the title is turned
    // back into text with XmStringGetLtoR. That call allocates the buffer, which is released with
    // XtFree after the shell has taken its own copy.
    Text title(600, "QX - MIS Manager");
    char* title_text = nullptr;
    XmStringGetLtoR(title, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &title_text);
    // XmNallowShellResize lets the shell follow size requests from its children after it has been
    // realised, for instance when another page or block is managed.
    sv_shell =
        XtVaAppCreateShell(name, app_class, applicationShellWidgetClass, display, XmNargc, argc,
                           XmNargv, argv, XmNtitle, title_text, XmNallowShellResize, True, nullptr);
    XtFree(title_text);
    // xd_watch_root takes no argument, so the root widget is stored before it is called.
    _xd_rootwidget = sv_shell;
    xd_watch_root();

    sv_top_form = XtVaCreateManagedWidget("sv_top_form", xmFormWidgetClass, sv_shell, nullptr);
    // Ties a widget to all four sides of its parent form. Widgets filled this way under the same
    // parent lie exactly on top of each other: the start-up and main forms in sv_top_form, and the
    // two pages in sv_page_form. Only one of each pair should be managed at a time.
    auto fill = [](Widget w) {
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    };
    // Managed once the login is done; until then the start-up area fills the window.
    sv_main_form =
        XtVaCreateWidget("sv_main_form", xmFormWidgetClass, sv_top_form, XmNwidth, 450, nullptr);
    fill(sv_main_form);

    // Menu bar and the page choice.
    sv_menubar = XmCreateMenuBar(sv_main_form, const_cast<char*>("sv_menubar"), nullptr, 0);
    XtVaSetValues(sv_menubar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(sv_menubar);
    // The pane is a child of the menu bar, and XmNsubMenuId on the cascade button is what links
    // the two. It has to exist before the button is created with that resource.
    Widget file_pd = XmCreatePulldownMenu(sv_menubar, const_cast<char*>("sv_file_pd"), nullptr, 0);
    {
        Text t(604, "File");
        sv_file_cb = XtVaCreateManagedWidget("sv_file_cb", xmCascadeButtonWidgetClass, sv_menubar,
                                             XmNlabelString, static_cast<XmString>(t), XmNmnemonic,
                                             'F', XmNsubMenuId, file_pd, nullptr);
    }
    sv_exit_mbt = push(file_pd, "sv_exit_mbt", 605, "Exit");
    XtVaSetValues(sv_exit_mbt, XmNmnemonic, 'x', nullptr);
    XtAddCallback(sv_exit_mbt, XmNactivateCallback, exit_cb, nullptr);
    // The object itself is the client data, here and in the other thunk registrations, so it has
    // to outlive the widgets that can still call back. Xt runs the callbacks of a list in the
    // order they were added.
    XtAddCallback(sv_exit_mbt, XmNactivateCallback, sv_exit_thunk, this);

    // Motif wants the pane of an option menu to be created first and under the same parent as the
    // option menu, here sv_main_form.
    Widget context_pd = pulldown_menu(sv_main_form, "context_option");
    sv_mis_mis_connection_bt = push(context_pd, "sv_mis_mis_connection_bt", 602, "MIS Connections");
    sv_system_parameters_bt = push(context_pd, "sv_system_parameters_bt", 603, "System Parameters");
    context_option = option_menu(sv_main_form, "context_option", 601, "Configure:", context_pd);
    XtAddCallback(sv_mis_mis_connection_bt, XmNactivateCallback, sv_mis_mis_connection_thunk, this);
    XtAddCallback(sv_system_parameters_bt, XmNactivateCallback, sv_system_parameters_thunk, this);
    mis_connections_label =
        label(sv_main_form, "mis_connections_label", 654, "Configure: MIS Connections");
    sys_params_label = label(sv_main_form, "sys_params_label", 655, "Configure: System Parameters");
    // The option menu and the two labels share one position under the menu bar, so a label can
    // stand in for the menu without moving anything below.
    for (Widget w : {context_option, mis_connections_label, sys_params_label})
        XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sv_menubar, XmNtopOffset,
                      6, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 8, nullptr);
    // The labels stay managed and take part in the layout, but their windows are not mapped. To
    // show one, map it; managing it again has no effect.
    for (Widget w : {mis_connections_label, sys_params_label})
        XtVaSetValues(w, XmNmappedWhenManaged, False, XmNmarginHeight, 6, nullptr);
    // The separator hangs on the option menu, not on the labels, so it keeps its place whichever
    // of the three is visible. The page form below takes the rest of the height.
    Widget sep = XtVaCreateManagedWidget("sv_page_sep", xmSeparatorWidgetClass, sv_main_form,
                                         XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                         context_option, XmNtopOffset, 4, XmNleftAttachment,
                                         XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    sv_page_form = XtVaCreateManagedWidget(
        "sv_page_form", xmFormWidgetClass, sv_main_form, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, sep, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
        XmNbottomAttachment, XmATTACH_FORM, nullptr);

    // MIS connections page.
    sv_mis_mis_connection_form = XtVaCreateManagedWidget("sv_mis_mis_connection_form",
                                                         xmFormWidgetClass, sv_page_form, nullptr);
    fill(sv_mis_mis_connection_form);
    // The children are created in pairs, first the label and then its control: Settings, MIS Host,
    // Discriminator and Port. The block is managed only after the last of them.
    sv_main_cap = caption_block(sv_mis_mis_connection_form, "sv_main_cap");
    label(sv_main_cap, "sv_settings_lb", 647, "Settings:");
    Widget settings = radio_row(sv_main_cap, "sv_settings_rb");
    sv_basic_bt = toggle(settings, "sv_basic_bt", 648, "Basic");
    sv_advanced_bt = toggle(settings, "sv_advanced_bt", 649, "Advanced");
    // The False suppresses notification, and the callbacks are added only afterwards, so no
    // value-changed operation runs for this initial state. The Discriminator and Port rows are
    // therefore still managed when create returns, although Basic is set.
    XmToggleButtonSetState(sv_basic_bt, True, False);
    XtAddCallback(sv_basic_bt, XmNvalueChangedCallback, basicval_chg_cb, nullptr);
    // In a radio box a click changes two toggles, and Motif reports both the one switched on and
    // the one switched off. This callback thus runs on the way to Advanced as well, and its
    // handler has to look at the toggle's state.
    XtAddCallback(sv_basic_bt, XmNvalueChangedCallback, sv_basic_value_changed_thunk, this);
    XtAddCallback(sv_advanced_bt, XmNvalueChangedCallback, advanval_chg_cb, nullptr);
    XtAddCallback(sv_advanced_bt, XmNvalueChangedCallback, sv_advanced_value_changed_thunk, this);
    sv_mis_host_lb = label(sv_main_cap, "sv_mis_host_lb", 650, "MIS Host:");
    sv_mis_text = text_field(sv_main_cap, "sv_mis_text", 30);
    XtAddCallback(sv_mis_text, XmNvalueChangedCallback, misname_chg_cb, nullptr);
    // Runs for text set by the program too, not only for typing, because XmTextFieldSetString also
    // triggers the value-changed callbacks.
    XtAddCallback(sv_mis_text, XmNvalueChangedCallback, sv_mis_text_value_changed_thunk, this);
    sv_discriminator_lb = label(sv_main_cap, "sv_discriminator_lb", 651, "Discriminator:");
    XtVaSetValues(sv_discriminator_lb, KwNcaptionAlignment, caption_top, nullptr);
    sv_discriminator_form = XtVaCreateManagedWidget(
        "sv_discriminator_form", xmFormWidgetClass, sv_main_cap, XmNwidth, 250, XmNheight, 250,
        KwNstretchHorizontal, True, KwNstretchVertical, True, nullptr);
    // Created before the text area, which attaches its bottom edge to this button. The button sits
    // in the lower right corner and the text takes the space above it.
    sv_create_bt = push(sv_discriminator_form, "sv_create_bt", 652, "Create");
    XtVaSetValues(sv_create_bt, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    XtAddCallback(sv_create_bt, XmNactivateCallback, sv_create_thunk, this);
    {
        // Motif ignores word wrap while horizontal scrolling is on, so the two settings belong
        // together. Word wrap also needs the multi-line edit mode.
        Arg args[] = {{const_cast<char*>(XmNeditMode), XmMULTI_LINE_EDIT},
                      {const_cast<char*>(XmNwordWrap), True},
                      {const_cast<char*>(XmNscrollHorizontal), False},
                      {const_cast<char*>(XmNwidth), 250},
                      {const_cast<char*>(XmNheight), 150}};
        sv_discriminator_text =
            XmCreateScrolledText(sv_discriminator_form, const_cast<char*>("sv_discriminator_text"),
                                 args, XtNumber(args));
        // XmCreateScrolledText returns the text widget, but the child of the form is the scrolled
        // window around it. The attachments have to go on that parent; on the text itself they
        // would do nothing.
        XtVaSetValues(XtParent(sv_discriminator_text), XmNtopAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                      XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, sv_create_bt,
                      XmNbottomOffset, 4, nullptr);
        XtManageChild(sv_discriminator_text);
    }
    sv_port_lb = label(sv_main_cap, "sv_port_lb", 653, "Port:");
    sv_port_text = text_field(sv_main_cap, "sv_port_text", 8);
    XtAddCallback(sv_port_text, XmNvalueChangedCallback, portval_chg_cb, nullptr);
    // Modify-verify callbacks run before the text changes and can refuse the change. The operation
    // behind this thunk decides which characters the port field accepts.
    XtAddCallback(sv_port_text, XmNmodifyVerifyCallback, sv_integer_text_modify_verify_thunk, this);
    XtManageChild(sv_main_cap);

    {
        // Made ahead of the separators and buttons because sv_status_sep below attaches to it. The
        // fixed height with XmNrecomputeSize off keeps the label's size the same however long a
        // message is, so the page does not move when the text changes.
        Text t(644, " ");
        sv_status_lb = XtVaCreateManagedWidget(
            "sv_status_lb", xmLabelWidgetClass, sv_mis_mis_connection_form, XmNlabelString,
            static_cast<XmString>(t), XmNheight, 20, XmNrecomputeSize, False, XmNalignment,
            XmALIGNMENT_BEGINNING, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
            XmATTACH_FORM, XmNleftOffset, 8, XmNrightAttachment, XmATTACH_FORM, nullptr);
    }
    Widget sep_buttons = XtVaCreateManagedWidget(
        "sv_buttons_sep", xmSeparatorWidgetClass, sv_mis_mis_connection_form, XmNwidth, 450,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sv_main_cap, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    Widget buttons = XtVaCreateManagedWidget(
        "sv_buttons_form", xmFormWidgetClass, sv_mis_mis_connection_form, XmNfractionBase, 100,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sep_buttons, XmNtopOffset, 6,
        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    sv_connect_bt = push(buttons, "sv_connect_bt", 645, "Connect");
    sv_disconnect_bt = push(buttons, "sv_disconnect_bt", 646, "Disconnect");
    // Positions are hundredths of the form's width, as XmNfractionBase is 100. In a form 450
    // pixels wide Connect runs from 54 to 189 and Disconnect from 261 to 396, so both get the same
    // width and equal outer margins.
    XtVaSetValues(sv_connect_bt, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 12,
                  XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 42, nullptr);
    XtVaSetValues(sv_disconnect_bt, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 58,
                  XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 88, nullptr);
    XtAddCallback(sv_connect_bt, XmNactivateCallback, connect_cb, nullptr);
    XtAddCallback(sv_connect_bt, XmNactivateCallback, sv_connect_thunk, this);
    XtAddCallback(sv_disconnect_bt, XmNactivateCallback, disconnect_cb, nullptr);
    XtAddCallback(sv_disconnect_bt, XmNactivateCallback, sv_disconnect_thunk, this);
    // Attached both to the buttons above and to the status line below, this separator takes up the
    // height that is left over. When the window grows, the status line stays at the bottom and the
    // buttons keep their place.
    XtVaCreateManagedWidget("sv_status_sep", xmSeparatorWidgetClass, sv_mis_mis_connection_form,
                            XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, buttons, XmNtopOffset,
                            6, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, sv_status_lb,
                            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                            nullptr);

    // The start-up area; its lines start at the top (a label centres its text between its
    // margins).
    sv_startup_form =
        XtVaCreateManagedWidget("sv_startup_form", xmFormWidgetClass, sv_top_form, nullptr);
    fill(sv_startup_form);
    {
        // The bottom margin of 150 in a height of 215 leaves about 65 pixels at the top in which
        // the text is centred. With XmNrecomputeSize off the area keeps its size as the message
        // grows.
        Text t(644, " ");
        sv_startup_lb = XtVaCreateManagedWidget(
            "sv_startup_lb", xmLabelWidgetClass, sv_startup_form, XmNlabelString,
            static_cast<XmString>(t), XmNwidth, 370, XmNheight, 215, XmNrecomputeSize, False,
            XmNalignment, XmALIGNMENT_BEGINNING, XmNmarginBottom, 150, XmNtopAttachment,
            XmATTACH_FORM, XmNtopOffset, 12, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 16,
            nullptr);
    }

    // System parameters page.
    sv_system_parameters_form =
        XtVaCreateWidget("sv_system_parameters_form", xmFormWidgetClass, sv_page_form, nullptr);
    // This page was created unmanaged and covers the same area as the connections page, which is
    // managed from the start. Showing it means unmanaging the other.
    fill(sv_system_parameters_form);
    Widget category_pd = pulldown_menu(sv_system_parameters_form, "sv_category_option");
    sv_mpa_bt = push(category_pd, "sv_mpa_bt", 607, "Protocol Adapter");
    sv_mis_to_mpa_bt = push(category_pd, "sv_mis_to_mpa_bt", 608, "MIS to Protocol Adapter");
    sv_access_control_bt = push(category_pd, "sv_access_control_bt", 611, "Access Control");
    sv_alarm_manager_bt = push(category_pd, "sv_alarm_manager_bt", 612, "Alarm Manager");
    sv_category_option = option_menu(sv_system_parameters_form, "sv_category_option", 606,
                                     "Category: ", category_pd);
    XtVaSetValues(sv_category_option, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 6,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 8, nullptr);
    XtAddCallback(sv_mpa_bt, XmNactivateCallback, sv_mpa_thunk, this);
    XtAddCallback(sv_mis_to_mpa_bt, XmNactivateCallback, sv_mis_to_mpa_thunk, this);
    XtAddCallback(sv_access_control_bt, XmNactivateCallback, sv_access_control_thunk, this);
    XtAddCallback(sv_alarm_manager_bt, XmNactivateCallback, sv_alarm_manager_thunk, this);
    Widget sep_params = XtVaCreateManagedWidget(
        "sv_params_sep", xmSeparatorWidgetClass, sv_system_parameters_form, XmNtopAttachment,
        XmATTACH_WIDGET, XmNtopWidget, sv_category_option, XmNtopOffset, 4, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    {
        // Both strings must live until XmCreateMessageBox returns. A message box of type
        // XmDIALOG_TEMPLATE makes only the buttons whose label or callback is given at creation,
        // so these labels are also what brings the two buttons into being.
        Text apply(642, "Apply"), defaults(643, "Default");
        Arg args[] = {
            {const_cast<char*>(XmNdialogType), XmDIALOG_TEMPLATE},
            {const_cast<char*>(XmNokLabelString),
             reinterpret_cast<XtArgVal>(static_cast<XmString>(apply))},
            {const_cast<char*>(XmNcancelLabelString),
             reinterpret_cast<XtArgVal>(static_cast<XmString>(defaults))},
        };
        sv_parameters_mb = XmCreateMessageBox(
            sv_system_parameters_form, const_cast<char*>("sv_parameters_mb"), args, XtNumber(args));
    }
    XtVaSetValues(sv_parameters_mb, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sep_params,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // The template need not have a help button, in which case the lookup gives null and there is
    // nothing to unmanage.
    if (Widget help_bt = XmMessageBoxGetChild(sv_parameters_mb, XmDIALOG_HELP_BUTTON))
        XtUnmanageChild(help_bt);
    sv_apply_bt = XmMessageBoxGetChild(sv_parameters_mb, XmDIALOG_OK_BUTTON);
    sv_default_bt = XmMessageBoxGetChild(sv_parameters_mb, XmDIALOG_CANCEL_BUTTON);
    // The callbacks belong to the message box, so the operations receive the box as their widget,
    // not the button. OK stands for Apply and Cancel for Default.
    XtAddCallback(sv_parameters_mb, XmNokCallback, sv_apply_thunk, this);
    XtAddCallback(sv_parameters_mb, XmNcancelCallback, sv_default_thunk, this);
    // The window keeps the size of its largest block rather than jump with each category.
    Widget blocks = XtVaCreateManagedWidget("sv_category_form", xmFormWidgetClass, sv_parameters_mb,
                                            XmNresizePolicy, XmRESIZE_GROW, nullptr);
    XtManageChild(sv_parameters_mb);

    // Only connects the field to the shared verify operation; the actual filter is in the override
    // of sv_integer_text_modify_verify_cb. The base version does nothing and lets every edit
    // through.
    auto digits_only = [this](Widget text) {
        XtAddCallback(text, XmNmodifyVerifyCallback, sv_integer_text_modify_verify_thunk, this);
    };
    sv_mpa_cap = caption_block(blocks, "sv_mpa_cap");
    label(sv_mpa_cap, "sv_host_lb", 615, "Nickname Server Default Host");
    sv_QX_NN_MPA_DEFAULT_HOST_text = text_field(sv_mpa_cap, "sv_QX_NN_MPA_DEFAULT_HOST_text", 24);
    label(sv_mpa_cap, "sv_nn_port_lb", 616, "Nickname Server Default Port");
    sv_QX_NN_MPA_DEFAULT_PORT_text = text_field(sv_mpa_cap, "sv_QX_NN_MPA_DEFAULT_PORT_text", 8);
    digits_only(sv_QX_NN_MPA_DEFAULT_PORT_text);
    label(sv_mpa_cap, "sv_run_lb", 617, "RUN Nickname Server");
    // Neither toggle is set here, so the row shows no choice until a value is filled in. The same
    // holds for the timeout and password toggles.
    Widget run = radio_row(sv_mpa_cap, "sv_QX_RUN_NN_MPA_rb");
    sv_QX_RUN_NN_MPA_TRUE_tb = toggle(run, "sv_QX_RUN_NN_MPA_TRUE_tb", 618, "True");
    sv_QX_RUN_NN_MPA_FALSE_tb = toggle(run, "sv_QX_RUN_NN_MPA_FALSE_tb", 619, "False");
    XtManageChild(sv_mpa_cap);

    // This block and the two after it are left unmanaged. They share the top position of
    // sv_mpa_cap, which is the one visible at first, so switching category means unmanaging one
    // block and managing another.
    sv_mis_to_mpa_cap = caption_block(blocks, "sv_mis_to_mpa_cap");
    // Builds one timeout row and stores its three working widgets through the reference
    // parameters. The messages are numbered consecutively from first: 620 gives the caption, 621
    // Unlimited, 622 Specified and 623 the unit, and the second row uses 624 to 627.
    auto timeout_row = [&](const char* name, int first, const char* caption, Widget& unlimited,
                           Widget& specified, Widget& text) {
        label(sv_mis_to_mpa_cap, (std::string(name) + "_lb").c_str(), first, caption);
        // A plain row column, not a radio box, since it also holds the text field and the unit
        // label. Motif does not keep the two toggles exclusive here, which leaves that to the
        // value-changed operation.
        Widget row = XtVaCreateManagedWidget(
            (std::string(name) + "_rc").c_str(), xmRowColumnWidgetClass, sv_mis_to_mpa_cap,
            XmNorientation, XmHORIZONTAL, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
        unlimited = toggle(row, (std::string(name) + "_TRUE_tb").c_str(), first + 1, "Unlimited");
        specified =
            toggle(row, (std::string(name) + "_FALSE_tb").c_str(), first + 2, "Specified   ");
        text = XtVaCreateManagedWidget((std::string(name) + "_text").c_str(),
                                       xmTextFieldWidgetClass, row, XmNcolumns, 5, nullptr);
        label(row, (std::string(name) + "_unit_lb").c_str(), first + 3, "Seconds");
        // Both toggles of both rows report to the same operation, which has to tell them apart by
        // its widget argument.
        for (Widget tb : {unlimited, specified})
            XtAddCallback(tb, XmNvalueChangedCallback, sv_timeout_value_changed_thunk, this);
        digits_only(text);
    };
    timeout_row("sv_QX_MIS_TO_MPA_REQ_TIMEOUT", 620, "Request Timeout",
                sv_QX_MIS_TO_MPA_REQ_TIMEOUT_TRUE_tb, sv_QX_MIS_TO_MPA_REQ_TIMEOUT_FALSE_tb,
                sv_QX_MIS_TO_MPA_REQ_TIMEOUT_text);
    timeout_row("sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT", 624, "Association Timeout",
                sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_TRUE_tb, sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_FALSE_tb,
                sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_text);

    sv_access_control_cap = caption_block(blocks, "sv_access_control_cap");
    label(sv_access_control_cap, "sv_password_lb", 638, "Password Control");
    Widget password = radio_row(sv_access_control_cap, "sv_QX_ACCESS_PASSWORD_CONTROL_rb");
    sv_QX_ACCESS_PASSWORD_CONTROL_TRUE_tb =
        toggle(password, "sv_QX_ACCESS_PASSWORD_CONTROL_TRUE_tb", 639, "True");
    sv_QX_ACCESS_PASSWORD_CONTROL_FALSE_tb =
        toggle(password, "sv_QX_ACCESS_PASSWORD_CONTROL_FALSE_tb", 640, "False");

    sv_alarm_manager_cap = caption_block(blocks, "sv_alarm_manager_cap");
    label(sv_alarm_manager_cap, "sv_alarms_lb", 641, "Alarms Per Response");
    // Nothing here gives the spin box a range or a value; it is only created and managed.
    sv_QX_ALARMS_PER_RESPONSE_sb =
        kits::create_spin_box(sv_alarm_manager_cap, "sv_QX_ALARMS_PER_RESPONSE_sb");
    XtManageChild(sv_QX_ALARMS_PER_RESPONSE_sb);
}
