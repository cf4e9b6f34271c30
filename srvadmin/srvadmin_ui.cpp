// Srvadmin: the main window's behaviour over its generated form.
#include "srvadmin_ui.h"
#include "mis2mis_connection.h"

#include "busy_cursor.h"
#include "cmis_filter_dialog.h"
#include "host_utils.h"

#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <pwd.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

Srvadmin* srvadmin = nullptr;
CMISFilterDialog* cmis_filter_dialog = nullptr;

namespace {

constexpr unsigned long status_clear_ms = 8000;

// Serves both Motif text widgets. The string they return belongs to the caller and is released
// with XtFree once copied; a null result reads as empty.
std::string text_of(Widget w) {
    char* t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
}

void set_text(Widget w, const std::string& text) {
    XmTextFieldSetString(w, const_cast<char*>(text.c_str()));
}

// XmStringCreateLtoR turns line breaks into separators, which the multi-line start-up text relies
// on. The label keeps its own copy, so the string is freed here.
void set_label(Widget w, const std::string& text) {
    XmString s = XmStringCreateLtoR(const_cast<char*>(text.c_str()),
                                    const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

bool is_set(Widget toggle) {
    return XmToggleButtonGetState(toggle) != 0;
}

// The first "%s" of a catalogue title replaced by the name; the name is data, never a format.
std::string fill_title(const char* title, const std::string& name) {
    // "MIS Manager [%s]" with the name mis1 gives "MIS Manager [mis1]"; a translation without "%s"
    // is returned unchanged.
    std::string t = title;
    if (const std::size_t at = t.find("%s"); at != std::string::npos)
        t.replace(at, 2, name);
    return t;
}

// Widest line of a box's message, in characters: a longer line is broken so that the box
// stays about as wide as the main window. At a blank where there is one, else before a '/'
// of an object name, else at the width itself.
constexpr std::size_t box_line_chars = 60;

// Handles the text one line at a time and keeps its own line breaks, empty lines included. A line
// of 130 characters with neither blank nor '/' comes out as pieces of 60, 60 and 10.
std::string wrapped(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (line.size() > box_line_chars) {
            // The search includes position 60, so a blank right after 60 characters still gives a
            // full line. That blank is dropped, since next lies one past it.
            std::size_t cut = line.rfind(' ', box_line_chars);
            std::size_t next = cut + 1;
            if (cut == std::string::npos || cut == 0) {
                cut = line.rfind('/', box_line_chars);
                // A '/' at position 0 must not be the cut: nothing would be erased and the loop
                // would never end. This happens after a cut at a '/', which leaves the rest
                // starting with one.
                if (cut == std::string::npos || cut == 0)
                    cut = box_line_chars;
                // The '/' is kept and opens the next line, so no character of an object name is
                // lost.
                next = cut;
            }
            out += line.substr(0, cut) + "\n";
            line.erase(0, next);
        }
        out += line;
        if (last)
            return out;
        out += '\n';
        start = end + 1;
    }
}

} // namespace

// With QX_SRVADMIN_TRACE set, one line on standard output for each state a test waits for,
// written once the X server has done what the tool asked of it; line breaks shown as \n.
void srvadmin_trace(const std::string& what, const std::string& text) {
    static const bool on = std::getenv("QX_SRVADMIN_TRACE") != nullptr;
    if (!on)
        return;
    // Waits until the server has processed the requests sent so far; False leaves the queued
    // events for the main loop.
    if (srvadmin && srvadmin->xd_rootwidget())
        XSync(XtDisplay(srvadmin->xd_rootwidget()), False);
    std::string shown;
    for (const char c : text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("%s%s%s\n", what.c_str(), shown.empty() ? "" : " ", shown.c_str());
    std::fflush(stdout);
}

Srvadmin::Srvadmin() : parameters_(local_mis), parameters_path_(SystemParameters::default_path()) {}

// The pending timer carries this object as its client data, so it must not fire after the object
// is gone.
Srvadmin::~Srvadmin() {
    if (status_timer_)
        XtRemoveTimeOut(status_timer_);
}

void Srvadmin::create(Display* display, const char* name, int argc, char** argv,
                      SrvadminContext context, const char* app_class) {
    SrvadminXD::create(display, name, argc, argv, app_class ? app_class : "QX_srvadmin");
    char beginning[] = "beginning";
    // The boxes need sv_shell from the base class's create, and must exist before set_context,
    // which shows an error when the parameters file cannot be read.
    error_box_ = std::make_unique<ErrDialogBox>(sv_shell, beginning);
    warning_box_ = std::make_unique<WarningDialogBox>(sv_shell, beginning);
    for (AppsDialogBox* box : {static_cast<AppsDialogBox*>(error_box_.get()),
                               static_cast<AppsDialogBox*>(warning_box_.get())}) {
        box->unmanage_button(CANCEL_BUTTON); // OK alone answers either box
        box->add_callback(OK_BUTTON, box_ok, this);
    }
    for (Widget w : {sv_mis_host_lb, sv_discriminator_lb, sv_port_lb})
        XtVaSetValues(w, XmNalignment, XmALIGNMENT_END, nullptr);
    // With minimum 0 and step 1, position and value are the same number, which is why
    // update_system_parameters and sv_apply_cb use XmNposition directly. The field is not
    // editable, so the arrows alone change it.
    XtVaSetValues(sv_QX_ALARMS_PER_RESPONSE_sb, XmNspinBoxChildType, XmNUMERIC, XmNminimumValue, 0,
                  XmNmaximumValue, 100, XmNincrementValue, 1, XmNeditable, False, nullptr);
    // show_page and show_category unmanage whatever these two name, so they have to be set before
    // set_context, which may change the page.
    current_page_ = sv_mis_mis_connection_form;
    current_category_ = sv_mpa_cap;
    XtManageChild(sv_mpa_cap);
    set_context(context);
}

void Srvadmin::set_context(SrvadminContext context) {
    context_ = context;
    const char* title = nullptr;
    switch (context) {
    case 0:
        // An unmapped widget that stays managed keeps its place, so switching these three does not
        // shift the layout.
        XtSetMappedWhenManaged(context_option, True);
        XtSetMappedWhenManaged(mis_connections_label, False);
        XtSetMappedWhenManaged(sys_params_label, False);
        title = sv_text(500, "Lumarin QX - MIS Manager [%s]");
        break;
    case 1:
        XtSetMappedWhenManaged(context_option, False);
        XtSetMappedWhenManaged(sys_params_label, False);
        XtSetMappedWhenManaged(mis_connections_label, True);
        sv_mis_mis_connection_cb(sv_mis_mis_connection_bt, nullptr);
        title = sv_text(501, "Lumarin QX - MIS Connections [%s]");
        break;
    case 2:
        XtSetMappedWhenManaged(context_option, False);
        XtSetMappedWhenManaged(mis_connections_label, False);
        XtSetMappedWhenManaged(sys_params_label, True);
        // Called as if the button had been pressed. If the file cannot be read, the connection
        // page stays and the error box is shown.
        sv_system_parameters_cb(sv_system_parameters_bt, nullptr);
        title = sv_text(502, "Lumarin QX - System Parameters [%s]");
        break;
    default:
        assert(!"srvadmin_ui: unknown context");
        return;
    }
    const std::string t = fill_title(title, local_mis);
    XtVaSetValues(sv_shell, XmNtitle, t.c_str(), nullptr);
}

// Null clears the collected text and other calls append to it, so the label shows all start-up
// lines so far.
void Srvadmin::update_startup_message(const char* text) {
    if (!text) {
        startup_message_.clear();
        return;
    }
    startup_message_ += text;
    set_label(sv_startup_lb, startup_message_);
    // Shown now: the login that follows blocks.
    XmUpdateDisplay(sv_shell);
    XFlush(XtDisplay(sv_shell));
}

void Srvadmin::show_main_form() {
    XtManageChild(sv_main_form);
    XtVaSetValues(sv_discriminator_form, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    // Compared as plain text: local_mis by now holds the name the MIS reported at login, and
    // unless it equals the host name exactly the page button is disabled.
    if (local_host != local_mis)
        XtSetSensitive(sv_system_parameters_bt, False);
    // The parameters page belongs to root on the MIS's own host.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && std::strcmp(pw->pw_name, "root") != 0)
        XtSetSensitive(sv_system_parameters_bt, False);
    // Set with notification; an already set toggle does not notify, so the rows follow here.
    XmToggleButtonSetState(sv_basic_bt, True, True);
    sv_basic_value_changed_cb(sv_basic_bt, nullptr);
    XtSetSensitive(sv_connect_bt, False);
    XtSetSensitive(sv_disconnect_bt, False);
}

void Srvadmin::set_keyboard_focus() {
    XmProcessTraversal(sv_mis_text, XmTRAVERSE_CURRENT);
}

void Srvadmin::update_status_bar(const std::string& text) {
    set_label(sv_status_lb, text);
    srvadmin_trace("status", text);
    // The old timer goes first, or it would clear the new message too early: with messages at 0
    // and 5 seconds the line is cleared at 13 seconds, not at 8.
    if (status_timer_)
        XtRemoveTimeOut(status_timer_);
    status_timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(sv_shell), status_clear_ms,
                                    status_timeout, this);
}

void Srvadmin::status_timeout(XtPointer client, XtIntervalId*) {
    static_cast<Srvadmin*>(client)->update_status_bar_timeout_cb();
}

void Srvadmin::update_status_bar_timeout_cb() {
    // The timer has fired and its id is spent; zero keeps later code from removing it again.
    status_timer_ = 0;
    set_label(sv_status_lb, sv_text(644, " "));
}

void Srvadmin::show_error_dialog(const std::string& text) {
    const std::string shown = wrapped(text);
    // setmessage takes a writable character array, hence the terminated copy. The trace below gets
    // the text without the added line breaks.
    std::vector<char> t(shown.begin(), shown.end());
    t.push_back('\0');
    error_box_->setmessage(t.data());
    error_box_->manage();
    srvadmin_trace("error", text);
}

void Srvadmin::show_warning_dialog(const std::string& text) {
    const std::string shown = wrapped(text);
    std::vector<char> t(shown.begin(), shown.end());
    t.push_back('\0');
    warning_box_->setmessage(t.data());
    warning_box_->manage();
    srvadmin_trace("warning", text);
}

// A box can be managed during create, before the main window is realized on top of it. The window
// test matters because an unrealized shell has no window to raise.
void Srvadmin::raise_boxes() {
    for (AppsDialogBox* box : {static_cast<AppsDialogBox*>(error_box_.get()),
                               static_cast<AppsDialogBox*>(warning_box_.get())}) {
        Widget shell = XtParent(box->getwidget());
        if (XtIsManaged(box->getwidget()) && XtIsRealized(shell))
            XRaiseWindow(XtDisplay(shell), XtWindow(shell));
    }
}

// Xt calls a plain function; client is the object that create registered with the callback.
void Srvadmin::box_ok(Widget w, XtPointer client, XtPointer call) {
    static_cast<Srvadmin*>(client)->sv_error_dialog_box_ok_cb(w, call);
}

void Srvadmin::sv_error_dialog_box_ok_cb(Widget, XtPointer) {
    // The boxes stay up until answered; either box's OK hides the box it belongs to.
    error_box_->unmanage();
    // Both boxes are taken down together, whichever of them was answered.
    warning_box_->unmanage();
    // After a failed login or rights check, or a lost connection, acknowledging ends the tool.
    if (!initialization_is_ok)
        std::exit(0);
}

void Srvadmin::create_ok(Widget w, XtPointer client, XtPointer call) {
    static_cast<Srvadmin*>(client)->sv_create_ok_cb(w, call);
}

// Copies the filter built in the dialog into the discriminator field. sv_connect_cb uses it only
// while the advanced setting is on.
void Srvadmin::sv_create_ok_cb(Widget, XtPointer) {
    std::string filter;
    cmis_filter_dialog->get_cmis_filter_text(filter);
    XmTextSetString(sv_discriminator_text, const_cast<char*>(filter.c_str()));
}

void Srvadmin::update_system_parameters() {
    const SystemParameters& p = parameters_;
    set_text(sv_QX_NN_MPA_DEFAULT_HOST_text, p.nn_mpa_host);
    set_text(sv_QX_NN_MPA_DEFAULT_PORT_text, std::to_string(p.nn_mpa_port));
    // Set with notification, so that the toggle's callbacks run as they do after a click and the
    // opposite toggle can follow.
    XmToggleButtonSetState(p.run_nn_mpa ? sv_QX_RUN_NN_MPA_TRUE_tb : sv_QX_RUN_NN_MPA_FALSE_tb,
                           True, True);
    // Zero stands for unlimited: 0 empties the field and sets the unlimited toggle, while 30
    // writes "30" and sets the other one.
    auto timeout = [](int value, Widget unlimited, Widget specified, Widget text) {
        set_text(text, value ? std::to_string(value) : "");
        XmToggleButtonSetState(value ? specified : unlimited, True, True);
    };
    timeout(p.req_timeout, sv_QX_MIS_TO_MPA_REQ_TIMEOUT_TRUE_tb,
            sv_QX_MIS_TO_MPA_REQ_TIMEOUT_FALSE_tb, sv_QX_MIS_TO_MPA_REQ_TIMEOUT_text);
    timeout(p.assoc_timeout, sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_TRUE_tb,
            sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_FALSE_tb, sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_text);
    XmToggleButtonSetState(p.password_control ? sv_QX_ACCESS_PASSWORD_CONTROL_TRUE_tb
                                              : sv_QX_ACCESS_PASSWORD_CONTROL_FALSE_tb,
                           True, True);
    XtVaSetValues(sv_QX_ALARMS_PER_RESPONSE_sb, XmNposition, p.alarms_per_response, nullptr);
}

// Keeps one page managed at a time. Pages must be changed through here, since current_page_ is the
// only record of which one to take down.
void Srvadmin::show_page(Widget page) {
    if (page == current_page_)
        return;
    XtUnmanageChild(current_page_);
    XtManageChild(page);
    current_page_ = page;
}

void Srvadmin::show_category(Widget block) {
    if (block == current_category_)
        return;
    XtUnmanageChild(current_category_);
    XtManageChild(block);
    current_category_ = block;
}

void Srvadmin::sv_mis_mis_connection_cb(Widget, XtPointer) {
    show_page(sv_mis_mis_connection_form);
}

void Srvadmin::sv_system_parameters_cb(Widget, XtPointer) {
    // The file is read again at each press, so values edited but not applied are replaced. When
    // reading fails, the page shown stays.
    if (!parameters_.load(parameters_path_)) {
        show_error_dialog(parameters_.error_message());
        return;
    }
    update_system_parameters();
    show_page(sv_system_parameters_form);
}

void Srvadmin::sv_mpa_cb(Widget, XtPointer) {
    show_category(sv_mpa_cap);
}
void Srvadmin::sv_mis_to_mpa_cb(Widget, XtPointer) {
    show_category(sv_mis_to_mpa_cap);
}
void Srvadmin::sv_access_control_cb(Widget, XtPointer) {
    show_category(sv_access_control_cap);
}
void Srvadmin::sv_alarm_manager_cb(Widget, XtPointer) {
    show_category(sv_alarm_manager_cap);
}

void Srvadmin::sv_apply_cb(Widget, XtPointer) {
    SystemParameters& p = parameters_;
    p.nn_mpa_host = text_of(sv_QX_NN_MPA_DEFAULT_HOST_text);
    // Digits only reach these fields; a number too long for an int is refused below.
    auto number = [](Widget text) {
        // Up to nine digits fit an int; "1234567890" has ten and becomes -1. An empty field gives
        // 0.
        const std::string t = text_of(text);
        return t.size() > 9 ? -1 : std::atoi(t.c_str());
    };
    p.nn_mpa_port = number(sv_QX_NN_MPA_DEFAULT_PORT_text);
    p.run_nn_mpa = is_set(sv_QX_RUN_NN_MPA_TRUE_tb);
    // The unlimited toggle overrides the field: with "30" still in it, 0 is stored.
    p.req_timeout = is_set(sv_QX_MIS_TO_MPA_REQ_TIMEOUT_TRUE_tb)
                        ? 0
                        : number(sv_QX_MIS_TO_MPA_REQ_TIMEOUT_text);
    p.assoc_timeout = is_set(sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_TRUE_tb)
                          ? 0
                          : number(sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_text);
    p.password_control = is_set(sv_QX_ACCESS_PASSWORD_CONTROL_TRUE_tb);
    int alarms = 0;
    XtVaGetValues(sv_QX_ALARMS_PER_RESPONSE_sb, XmNposition, &alarms, nullptr);
    p.alarms_per_response = alarms;
    if (!p.save(parameters_path_))
        show_error_dialog(p.error_message());
}

// Changes the values in the window; it calls no save itself, which is left to sv_apply_cb.
void Srvadmin::sv_default_cb(Widget, XtPointer) {
    parameters_.set_to_default();
    update_system_parameters();
}

// Keeps exactly one toggle of a pair set: turning one on turns its partner off, and turning it off
// turns the partner on. The partner is set without notification, or its change would call back in
// here.
void Srvadmin::sv_timeout_value_changed_cb(Widget w, XtPointer) {
    const std::pair<Widget, Widget> pairs[] = {
        {sv_QX_MIS_TO_MPA_REQ_TIMEOUT_TRUE_tb, sv_QX_MIS_TO_MPA_REQ_TIMEOUT_FALSE_tb},
        {sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_TRUE_tb, sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_FALSE_tb}};
    for (const auto& [unlimited, specified] : pairs) {
        if (w == unlimited)
            XmToggleButtonSetState(specified, !is_set(w), False);
        else if (w == specified)
            XmToggleButtonSetState(unlimited, !is_set(w), False);
    }
}

void Srvadmin::sv_integer_text_modify_verify_cb(Widget, XtPointer call) {
    auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
    // A deletion brings no new text and is let through.
    if (!cbs->text || !cbs->text->ptr)
        return;
    // One character other than a digit refuses the whole insertion: pasting "12a" adds nothing,
    // not "12".
    for (int i = 0; i < cbs->text->length; ++i)
        if (cbs->text->ptr[i] < '0' || cbs->text->ptr[i] > '9') {
            cbs->doit = False;
            return;
        }
}

void Srvadmin::sv_basic_value_changed_cb(Widget, XtPointer) {
    const Widget advanced_rows[] = {sv_discriminator_lb, sv_discriminator_form, sv_port_lb,
                                    sv_port_text};
    if (!is_set(sv_basic_bt))
        XtManageChildren(const_cast<Widget*>(advanced_rows), XtNumber(advanced_rows));
    else
        XtUnmanageChildren(const_cast<Widget*>(advanced_rows), XtNumber(advanced_rows));
    // The focus may have been in a row that was just taken away, so it returns to the MIS name.
    set_keyboard_focus();
}

// Enables a button only while a name is present and the login granted the right for it;
// show_main_form leaves both insensitive until something is typed.
void Srvadmin::sv_mis_text_value_changed_cb(Widget, XtPointer) {
    const bool typed = !text_of(sv_mis_text).empty();
    if (is_authorized_to_connect)
        XtSetSensitive(sv_connect_bt, typed);
    if (is_authorized_to_disconnect)
        XtSetSensitive(sv_disconnect_bt, typed);
}

// Undoes the opening steps of the connect and disconnect handlers, so each way out of them has to
// pass through here.
void Srvadmin::restore_buttons() {
    reset_busy_cursor(sv_shell);
    if (is_authorized_to_connect)
        XtSetSensitive(sv_connect_bt, True);
    if (is_authorized_to_disconnect)
        XtSetSensitive(sv_disconnect_bt, True);
    set_keyboard_focus();
}

void Srvadmin::sv_connect_cb(Widget, XtPointer) {
    // Both buttons are blocked, so no second request can be started should events be dispatched
    // while this one runs.
    XtSetSensitive(sv_connect_bt, False);
    XtSetSensitive(sv_disconnect_bt, False);
    set_busy_cursor(sv_shell);
    const std::string remote = text_of(sv_mis_text);
    // Without the advanced setting, text left in the port and discriminator fields is ignored and
    // the defaults apply; an empty field has the same effect.
    const bool advanced = is_set(sv_advanced_bt);
    int port = SV_DEFAULT_PORT;
    if (const std::string p = text_of(sv_port_text); advanced && !p.empty()) {
        port = p.size() > 5 ? 0 : std::atoi(p.c_str());
        if (port < 1 || port > 65535) {
            show_error_dialog(sv_text(807, "The port must be a number from 1 to 65535."));
            restore_buttons();
            // Traced on a refusal too, so that a test waiting for the end of the attempt does not
            // hang.
            srvadmin_trace("connect done");
            return;
        }
    }
    std::string discrim = SV_DEFAULT_DISCRIMINATOR;
    if (const std::string d = text_of(sv_discriminator_text); advanced && !d.empty())
        discrim = d;
    // The engine reports through the status line and the error box itself.
    (void)connect(remote.c_str(), discrim.c_str(), port);
    restore_buttons();
    srvadmin_trace("connect done");
}

void Srvadmin::sv_disconnect_cb(Widget, XtPointer) {
    XtSetSensitive(sv_connect_bt, False);
    XtSetSensitive(sv_disconnect_bt, False);
    set_busy_cursor(sv_shell);
    (void)disconnect(text_of(sv_mis_text).c_str());
    restore_buttons();
    srvadmin_trace("disconnect done");
}

// Opens the filter dialog on the field's present text; its OK brings the result back through
// create_ok.
void Srvadmin::sv_create_cb(Widget, XtPointer) {
    if (cmis_filter_dialog)
        cmis_filter_dialog->manage(text_of(sv_discriminator_text).c_str());
}

void Srvadmin::sv_exit_cb(Widget, XtPointer) {
    std::exit(0);
}
