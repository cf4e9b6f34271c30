// The generated forms of the four agent dialogs (SNMP, RPC, MIS and CMIP), each in an
// application shell of its own.
#pragma once

#include "forms/form_callback.h"
#include "kits/xd_runtime.h"

// Names as the forms give them.
// NOLINTBEGIN(readability-identifier-naming)

// What the application-shell forms share: the shell made as the tool makes its top windows,
// and the variable their links act on.
class AgentShellForm : public xd_XtWidget_c {
protected:
    // Protected, so only the forms derived from this class can call it. The number and the text of
    // the title follow the pairing of oe_message: a catalogue message and the text to fall back
    // on.
    void create_shell(Display* display, char* app_name, int argc, char** argv, char* app_class,
                      int title_number, const char* title, bool minimum_size);
    // Null until a shell is stored in it. ObjectConfig::create hands the address of its member of
    // this name to XDpopdown_link, not the widget itself, so a form used that way must neither
    // move nor be freed while its buttons can still fire.
    Widget link_target_ = nullptr;
};

// Each OE_FORM_CALLBACK line declares two functions of one name. The virtual one with two
// parameters holds the logic and can be overridden; the static one with three casts its client
// data to SnmpConfig* and calls the first. The pointer registered with Xt must therefore be a
// SnmpConfig*, as `this` is inside this class.
class SnmpConfig : public AgentShellForm {
public:
    // Constructing the object makes no widget: the fields below start null, so code that reads
    // them has to run after the form is built.
    virtual void create(Display* display, char* app_name, int argc, char** argv, char* app_class);
    // Becomes snmp_name_selected_cb(Widget, XtPointer) and a static snmp_name_selected_cb(Widget,
    // XtPointer, XtPointer). Where Xt expects an XtCallbackProc, the address of the name picks the
    // second by its type.
    OE_FORM_CALLBACK(SnmpConfig, snmp_name_selected_cb)
    OE_FORM_CALLBACK(SnmpConfig, help_cb)
    OE_FORM_CALLBACK(SnmpConfig, cancel_cb)
    OE_FORM_CALLBACK(SnmpConfig, apply_cb)
    OE_FORM_CALLBACK(SnmpConfig, ok_cb)
    OE_FORM_CALLBACK(SnmpConfig, mib_browser_cb)
    OE_FORM_CALLBACK(SnmpConfig, delete_mib_cb)
    OE_FORM_CALLBACK(SnmpConfig, add_mib_cb)

    Widget snmp_template = nullptr, snmp_main_form = nullptr, snmp_ip_addr_form = nullptr,
           widget9 = nullptr;
    // These are plain handles. Xt owns the widgets and destroys them with their shell, and it does
    // not reset the values kept here.
    Widget mo_name_label = nullptr, mo_name_text = nullptr, mo_fdn_label = nullptr,
           mo_fdn_text = nullptr, ip_address_label = nullptr, ip_address_text = nullptr,
           port_label = nullptr, port_text = nullptr, read_community_label = nullptr,
           read_community_text = nullptr, write_community_label = nullptr,
           write_community_text = nullptr, snmp_version_label = nullptr,
           snmp_version_choices = nullptr, snmp_version_pull_down_menu = nullptr,
           V1_button = nullptr, V2_button = nullptr;
    Widget mib_browser_button = nullptr, mib_frame = nullptr, mib_frame_label = nullptr,
           mib_form = nullptr, rowcol14 = nullptr, add_mib_button = nullptr, label15 = nullptr,
           delete_mib_button = nullptr, mib_list = nullptr;
    Widget snmp_ok_button = nullptr, snmp_apply_button = nullptr, snmp_cancel_button = nullptr,
           snmp_help_button = nullptr;
};

// The trampolines here cast to RpcConfig*, so client data made for one of the other three forms
// must not be registered with them.
class RpcConfig : public AgentShellForm {
public:
    virtual void create(Display* display, char* app_name, int argc, char** argv, char* app_class);
    OE_FORM_CALLBACK(RpcConfig, rpc_name_selected_cb)
    OE_FORM_CALLBACK(RpcConfig, rpc_help_cb)
    OE_FORM_CALLBACK(RpcConfig, rpc_cancel_cb)
    OE_FORM_CALLBACK(RpcConfig, rpc_apply_cb)
    OE_FORM_CALLBACK(RpcConfig, rpc_ok_cb)
    OE_FORM_CALLBACK(RpcConfig, browse_button_cb)
    OE_FORM_CALLBACK(RpcConfig, delete_agent_cb)
    OE_FORM_CALLBACK(RpcConfig, add_agent_cb)

    Widget rpc_template = nullptr, rpc_main_form = nullptr, widget5 = nullptr;
    Widget rpc_mo_name_label = nullptr, rpc_mo_name_text = nullptr, rpc_mo_fdn_label = nullptr,
           rpc_mo_fdn_text = nullptr, rpc_read_comm_label = nullptr, rpc_read_comm_text = nullptr,
           rpc_write_comm_label = nullptr, rpc_write_comm_text = nullptr;
    Widget agent_frame = nullptr, agent_frame_label = nullptr, rpc_agent_form = nullptr,
           rpc_table_frame = nullptr, rpc_agent_table_top_form = nullptr, rpc_d_rowcol = nullptr,
           add_agent_button = nullptr, delete_agent_button = nullptr, rpc_browse_button = nullptr;
    Widget rpc_ok_button = nullptr, rpc_apply_button = nullptr, rpc_cancel_button = nullptr,
           rpc_help_button = nullptr;
};

// help_cb, cancel_cb, apply_cb and ok_cb have the same names as in SnmpConfig but are unrelated to
// them. The shared base declares no callbacks, so each form starts its own virtual functions and a
// change to one does not reach the other.
class MisConfig : public AgentShellForm {
public:
    // AgentShellForm declares no create of its own, so whoever opens a dialog works with the
    // concrete form type and not with a pointer to that base.
    virtual void create(Display* display, char* app_name, int argc, char** argv, char* app_class);
    OE_FORM_CALLBACK(MisConfig, mis_browser_cb)
    OE_FORM_CALLBACK(MisConfig, mis_name_selected_cb)
    OE_FORM_CALLBACK(MisConfig, help_cb)
    OE_FORM_CALLBACK(MisConfig, cancel_cb)
    OE_FORM_CALLBACK(MisConfig, apply_cb)
    OE_FORM_CALLBACK(MisConfig, ok_cb)

    Widget mis_template = nullptr, mis_ok_button = nullptr, mis_apply_button = nullptr,
           mis_cancel_button = nullptr, mis_help_button = nullptr;
    Widget mis_form = nullptr, widget3 = nullptr, mis_name_label = nullptr,
           mis_name_combo = nullptr, mis_fdn_label = nullptr, mis_fdn_text = nullptr,
           mis_port_label = nullptr, mis_port_text = nullptr, mis_browser_button = nullptr;
};

class CmipConfig : public AgentShellForm {
public:
    virtual void create(Display* display, char* app_name, int argc, char** argv, char* app_class);
    // As with the other callbacks, the virtual half is not pure: it needs a definition even when a
    // derived class overrides it.
    OE_FORM_CALLBACK(CmipConfig, aetitle_value_changed_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_delete_button_cb)
    OE_FORM_CALLBACK(CmipConfig, fdn_changed_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_help_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_cancel_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_apply_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_ok_cb)
    OE_FORM_CALLBACK(CmipConfig, mpa_default_toggle_cb)
    OE_FORM_CALLBACK(CmipConfig, fdn_delete_cb)
    OE_FORM_CALLBACK(CmipConfig, fdn_add_cb)
    OE_FORM_CALLBACK(CmipConfig, cmip_name_selected_cb)

    Widget cmip_template = nullptr, cmip_main_form = nullptr, form2 = nullptr, rowcol16 = nullptr,
           entity_name_label = nullptr, entity_name_combo = nullptr, label6 = nullptr,
           cmip_delete_button = nullptr, widget10 = nullptr;
    Widget form5 = nullptr, pres_addr_frame = nullptr, pres_addr_label = nullptr, form4 = nullptr,
           widget2 = nullptr, pres_sel_label = nullptr, pres_sel_text = nullptr,
           sess_sel_label = nullptr, sess_sel_text = nullptr, trans_sel_label = nullptr,
           trans_sel_text = nullptr, net_sap_label = nullptr, net_sap_text = nullptr;
    // The doubled last letters of mo_fdn_labell and mo_fdn_textt are part of the names. SnmpConfig
    // has mo_fdn_label and mo_fdn_text, so code copied from one form to the other needs the
    // spelling changed.
    Widget frame1 = nullptr, fdn_form = nullptr, fdn_scroll = nullptr, rowcol17 = nullptr,
           mo_fdn_labell = nullptr, mo_fdn_textt = nullptr, fdn_add_button = nullptr,
           fdn_delete_button = nullptr, label7 = nullptr, button5 = nullptr;
    Widget form9 = nullptr, entity_frame = nullptr, entity_label = nullptr, entity_form = nullptr,
           widget1 = nullptr, name_translation_label = nullptr, name_translation_radio = nullptr,
           LDN_button = nullptr, FDN_button = nullptr, None_button = nullptr,
           aetitle_label = nullptr, aetitle_toggle = nullptr, aptitle_label = nullptr,
           aptitle_text = nullptr, entity_ae_qual_label = nullptr, entity_ae_qual_text = nullptr,
           entity_ae_invoke_label = nullptr, entity_ae_invoke_text = nullptr,
           entity_ap_invoke_label = nullptr, entity_ap_invoke_text = nullptr;
    // A callback is declared above for the default toggle and none for the custom one. Inside a
    // Motif radio box one is enough: choosing either toggle changes the state of both, and so
    // fires the callback of the default toggle.
    Widget mpa_addr_frame = nullptr, mpa_addr_label = nullptr, mpa_addr_form = nullptr,
           widget7 = nullptr, mpa_host_label = nullptr, mpa_host_text = nullptr,
           mpa_port_label = nullptr, mpa_port_text = nullptr, mpa_radio_box = nullptr,
           mpa_default_toggle = nullptr, mpa_custom_toggle = nullptr, button6 = nullptr;
    Widget cmip_ok_button = nullptr, cmip_apply_button = nullptr, cmip_cancel_button = nullptr,
           cmip_help_button = nullptr;
};
// NOLINTEND(readability-identifier-naming)
