// The MIS manager's main window as a generated form: the widget tree with its labels, sizes and
// attachments, each callback bound to a virtual operation that does nothing here.
#pragma once

#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class SrvadminXD : public xd_XtWidget_c {
public:
    // The application shell on `display` and everything in it; the shell is not realised.
    virtual void create(Display* display, const char* name, int argc, char** argv,
                        const char* app_class);

protected:
    // The Cancel button of the parameters box leads here. In all these operations the second
    // argument is Motif's call data; the client data has already been used by the thunk to find
    // the object.
    virtual void sv_default_cb(Widget, XtPointer) {}
    virtual void sv_apply_cb(Widget, XtPointer) {}
    // Shared by the port fields and the timeout fields. The call data is an
    // XmTextVerifyCallbackStruct, and an override refuses an edit by setting its doit to False.
    virtual void sv_integer_text_modify_verify_cb(Widget, XtPointer) {}
    // Called for four toggles, Unlimited and Specified in each of the two rows, and for a toggle
    // going off as well as on. An override needs the widget argument and the toggle's state.
    virtual void sv_timeout_value_changed_cb(Widget, XtPointer) {}
    virtual void sv_alarm_manager_cb(Widget, XtPointer) {}
    virtual void sv_access_control_cb(Widget, XtPointer) {}
    virtual void sv_mis_to_mpa_cb(Widget, XtPointer) {}
    virtual void sv_mpa_cb(Widget, XtPointer) {}
    virtual void sv_system_parameters_cb(Widget, XtPointer) {}
    virtual void sv_mis_mis_connection_cb(Widget, XtPointer) {}
    virtual void sv_create_cb(Widget, XtPointer) {}
    virtual void sv_mis_text_value_changed_cb(Widget, XtPointer) {}
    // Runs both when Basic is set and when it is cleared in favour of Advanced, so an override can
    // handle both settings here.
    virtual void sv_basic_value_changed_cb(Widget, XtPointer) {}
    virtual void sv_advanced_value_changed_cb(Widget, XtPointer) {}
    virtual void sv_exit_cb(Widget, XtPointer) {}
    virtual void sv_disconnect_cb(Widget, XtPointer) {}
    virtual void sv_connect_cb(Widget, XtPointer) {}

    // Xt reaches the virtual operations through these, the object in the client data.
    static void sv_default_thunk(Widget, XtPointer, XtPointer);
    static void sv_apply_thunk(Widget, XtPointer, XtPointer);
    static void sv_integer_text_modify_verify_thunk(Widget, XtPointer, XtPointer);
    static void sv_timeout_value_changed_thunk(Widget, XtPointer, XtPointer);
    static void sv_alarm_manager_thunk(Widget, XtPointer, XtPointer);
    static void sv_access_control_thunk(Widget, XtPointer, XtPointer);
    static void sv_mis_to_mpa_thunk(Widget, XtPointer, XtPointer);
    static void sv_mpa_thunk(Widget, XtPointer, XtPointer);
    static void sv_system_parameters_thunk(Widget, XtPointer, XtPointer);
    static void sv_mis_mis_connection_thunk(Widget, XtPointer, XtPointer);
    static void sv_create_thunk(Widget, XtPointer, XtPointer);
    static void sv_mis_text_value_changed_thunk(Widget, XtPointer, XtPointer);
    static void sv_basic_value_changed_thunk(Widget, XtPointer, XtPointer);
    static void sv_advanced_value_changed_thunk(Widget, XtPointer, XtPointer);
    static void sv_exit_thunk(Widget, XtPointer, XtPointer);
    static void sv_disconnect_thunk(Widget, XtPointer, XtPointer);
    static void sv_connect_thunk(Widget, XtPointer, XtPointer);

public:
    // Null until create has run. Destroying the shell destroys the whole tree below it, so the
    // other widgets need no destruction of their own.
    Widget sv_shell = nullptr;
    Widget sv_top_form = nullptr;
    Widget sv_main_form = nullptr;
    Widget sv_startup_form = nullptr;
    Widget sv_startup_lb = nullptr;
    Widget sv_menubar = nullptr;
    Widget sv_file_cb = nullptr;
    Widget sv_exit_mbt = nullptr;
    Widget context_option = nullptr;
    Widget sv_mis_mis_connection_bt = nullptr;
    Widget sv_system_parameters_bt = nullptr;
    // This label and the next are managed but not mapped, and lie in the same place as
    // context_option.
    Widget mis_connections_label = nullptr;
    Widget sys_params_label = nullptr;
    Widget sv_page_form = nullptr;

    Widget sv_mis_mis_connection_form = nullptr;
    Widget sv_main_cap = nullptr;
    Widget sv_basic_bt = nullptr;
    Widget sv_advanced_bt = nullptr;
    Widget sv_mis_host_lb = nullptr;
    Widget sv_mis_text = nullptr;
    Widget sv_discriminator_lb = nullptr;
    Widget sv_discriminator_form = nullptr;
    // The text inside a scrolled window. To move or attach the area in its form, use its XtParent.
    Widget sv_discriminator_text = nullptr;
    Widget sv_create_bt = nullptr;
    Widget sv_port_lb = nullptr;
    Widget sv_port_text = nullptr;
    Widget sv_connect_bt = nullptr;
    Widget sv_disconnect_bt = nullptr;
    // Keeps a fixed height, so a message with several lines is cut off.
    Widget sv_status_lb = nullptr;

    Widget sv_system_parameters_form = nullptr;
    Widget sv_category_option = nullptr;
    Widget sv_mpa_bt = nullptr;
    Widget sv_mis_to_mpa_bt = nullptr;
    Widget sv_access_control_bt = nullptr;
    Widget sv_alarm_manager_bt = nullptr;
    Widget sv_parameters_mb = nullptr;
    // This button and the next are children that the message box made itself. They are stored here
    // for direct access, while their callbacks are on sv_parameters_mb.
    Widget sv_apply_bt = nullptr;
    Widget sv_default_bt = nullptr;
    // One of four caption blocks in the same place, and the only one managed by create.
    Widget sv_mpa_cap = nullptr;
    Widget sv_QX_NN_MPA_DEFAULT_HOST_text = nullptr;
    Widget sv_QX_NN_MPA_DEFAULT_PORT_text = nullptr;
    Widget sv_QX_RUN_NN_MPA_TRUE_tb = nullptr;
    Widget sv_QX_RUN_NN_MPA_FALSE_tb = nullptr;
    Widget sv_mis_to_mpa_cap = nullptr;
    // In the timeout rows TRUE is the Unlimited toggle and FALSE the Specified one, whose number
    // of seconds stands in the text field. The two are not in a radio box, so code that sets one
    // must clear the other.
    Widget sv_QX_MIS_TO_MPA_REQ_TIMEOUT_TRUE_tb = nullptr;
    Widget sv_QX_MIS_TO_MPA_REQ_TIMEOUT_FALSE_tb = nullptr;
    Widget sv_QX_MIS_TO_MPA_REQ_TIMEOUT_text = nullptr;
    Widget sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_TRUE_tb = nullptr;
    Widget sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_FALSE_tb = nullptr;
    Widget sv_QX_MIS_TO_MPA_ASSOC_TIMEOUT_text = nullptr;
    Widget sv_access_control_cap = nullptr;
    Widget sv_QX_ACCESS_PASSWORD_CONTROL_TRUE_tb = nullptr;
    Widget sv_QX_ACCESS_PASSWORD_CONTROL_FALSE_tb = nullptr;
    Widget sv_alarm_manager_cap = nullptr;
    Widget sv_QX_ALARMS_PER_RESPONSE_sb = nullptr;
};

// Registered before the form's own callbacks on the same lists; they do nothing.
void exit_cb(Widget, XtPointer, XtPointer);
void connect_cb(Widget, XtPointer, XtPointer);
void disconnect_cb(Widget, XtPointer, XtPointer);
void basicval_chg_cb(Widget, XtPointer, XtPointer);
void advanval_chg_cb(Widget, XtPointer, XtPointer);
void misname_chg_cb(Widget, XtPointer, XtPointer);
void portval_chg_cb(Widget, XtPointer, XtPointer);
// NOLINTEND(readability-identifier-naming)
