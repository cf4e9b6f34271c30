// The MIS manager's main window: the start-up area, the MIS connections page with its status
// line, the system parameters page on QX-config, and the error and warning boxes.
#pragma once

// The management API before any X header: Xlib defines Status as a macro.
#include "srvadmin_globals.h"
#include "system_parameters.h"

#include "AppsDialogBox.h"
#include "srvadmin_ui_xd.h"

#include <memory>
#include <string>

class CMISFilterDialog;

class Srvadmin : public SrvadminXD {
public:
    Srvadmin();
    ~Srvadmin() override;

    using SrvadminXD::create;
    void create(Display* display, const char* name, int argc, char** argv, SrvadminContext context,
                const char* app_class = nullptr);
    void set_context(SrvadminContext context);
    SrvadminContext get_context() const { return context_; }

    // Appends to the start-up message and shows it at once; nullptr empties it.
    void update_startup_message(const char* text);
    Widget get_startup_form() const { return sv_startup_form; }
    Widget get_main_form() const { return sv_main_form; }
    Widget get_menubar() const { return sv_menubar; }
    void show_main_form();
    void set_keyboard_focus();
    // The status line shows `text` until 8 s after the last message.
    void update_status_bar(const std::string& text);
    void show_error_dialog(const std::string& text);
    void show_warning_dialog(const std::string& text);
    void update_system_parameters();
    // Brings a box shown before the window was mapped back over it.
    void raise_boxes();
    const std::string& parameters_path() const { return parameters_path_; }

    void update_status_bar_timeout_cb();
    void sv_error_dialog_box_ok_cb(Widget, XtPointer);
    // The filter editor's OK: its filter text replaces the discriminator's.
    void sv_create_ok_cb(Widget, XtPointer);

protected:
    void sv_default_cb(Widget, XtPointer) override;
    void sv_apply_cb(Widget, XtPointer) override;
    void sv_integer_text_modify_verify_cb(Widget, XtPointer) override;
    void sv_timeout_value_changed_cb(Widget, XtPointer) override;
    void sv_alarm_manager_cb(Widget, XtPointer) override;
    void sv_access_control_cb(Widget, XtPointer) override;
    void sv_mis_to_mpa_cb(Widget, XtPointer) override;
    void sv_mpa_cb(Widget, XtPointer) override;
    void sv_system_parameters_cb(Widget, XtPointer) override;
    void sv_mis_mis_connection_cb(Widget, XtPointer) override;
    void sv_create_cb(Widget, XtPointer) override;
    void sv_mis_text_value_changed_cb(Widget, XtPointer) override;
    void sv_basic_value_changed_cb(Widget, XtPointer) override;
    void sv_exit_cb(Widget, XtPointer) override;
    void sv_disconnect_cb(Widget, XtPointer) override;
    void sv_connect_cb(Widget, XtPointer) override;

private:
    void show_page(Widget page);
    void show_category(Widget block);
    void restore_buttons();
    static void status_timeout(XtPointer client, XtIntervalId*);
    static void box_ok(Widget, XtPointer client, XtPointer call);

public:
    // The filter editor's OK callback, with the window as client data.
    static void create_ok(Widget, XtPointer client, XtPointer call);

private:
    std::unique_ptr<ErrDialogBox> error_box_;
    std::unique_ptr<WarningDialogBox> warning_box_;
    Widget current_page_ = nullptr;
    Widget current_category_ = nullptr;
    SystemParameters parameters_;
    std::string parameters_path_;
    SrvadminContext context_ = 0;
    std::string startup_message_;
    XtIntervalId status_timer_ = 0;
};

extern Srvadmin* srvadmin;
// A line on standard output for a state the window reached, with QX_SRVADMIN_TRACE set.
void srvadmin_trace(const std::string& what, const std::string& text = {});
// The one filter editor, made by start-up on the window's shell.
extern CMISFilterDialog* cmis_filter_dialog;
