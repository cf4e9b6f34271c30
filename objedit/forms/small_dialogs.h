// The generated forms of the tool's dialog-shell dialogs: the two chooser dialogs (add SNMP MIBs,
// add RPC agents), Delete Entity, Name Selection, Object Browser and Delete Object Description.
#pragma once

#include "forms/form_callback.h"
#include "kits/xd_runtime.h"

// Names as the forms give them.
// NOLINTBEGIN(readability-identifier-naming)
class SnmpMibDialog : public xd_XmDialog_c {
public:
    // `name` is not used: the form's widget names are fixed.
    virtual void create(Widget parent, char* name);
    // As its use in subset_list_dialog.cpp shows, the macro gives one name two forms: a
    // three-argument function that XtAddCallback accepts, and a member that takes the widget and
    // one pointer. The object itself travels as the untyped client data, so it must still exist
    // whenever the widget can fire.
    OE_FORM_CALLBACK(SnmpMibDialog, snmp_mib_cancel_cb)
    OE_FORM_CALLBACK(SnmpMibDialog, snmp_mib_help_cb)
    OE_FORM_CALLBACK(SnmpMibDialog, snmp_mib_ok_cb)

    Widget mib_template = nullptr, parent_subsetlist = nullptr;
};

// Has the same shape as SnmpMibDialog, with its own template and subset list. The widget fields
// start null, so code that reads them must wait until they have been set.
class RpcAgentDialog : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(RpcAgentDialog, rpc_agentD_cancel_cb)
    OE_FORM_CALLBACK(RpcAgentDialog, rpc_agentD_help_cb)
    OE_FORM_CALLBACK(RpcAgentDialog, rpc_agentD_ok_cb)

    Widget rpc_agent_template = nullptr, rpc_parent_subsetlist = nullptr;
};

// OK, Apply and Help have callbacks declared here; the cancel button has only its widget field.
class CmipDel : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(CmipDel, help_button_cb)
    OE_FORM_CALLBACK(CmipDel, apply_button_cb)
    OE_FORM_CALLBACK(CmipDel, ok_button_cb)

    Widget cmip_del_template = nullptr, cmip_del_ok_button = nullptr,
           cmip_del_apply_button = nullptr, cmip_del_cancel_button = nullptr,
           cmip_del_help_button = nullptr, cmip_del_form = nullptr, cmip_del_label = nullptr,
           cmip_del_list = nullptr;

protected:
    // Protected, unlike the other widgets: only this class and classes derived from it can reach
    // it.
    Widget link_target_ = nullptr; // the message box
};

// Has no Apply or Help, unlike the two delete dialogs.
class NamesSelection : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(NamesSelection, names_cancel_cb)
    OE_FORM_CALLBACK(NamesSelection, names_selection_cb)
    OE_FORM_CALLBACK(NamesSelection, names_ok_cb)

    Widget names_template = nullptr, name_ok_button = nullptr, names_cancel_button = nullptr,
           names_form = nullptr, names_list = nullptr;
};

class ObjectBrowser : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(ObjectBrowser, object_browser_close_cb)
    OE_FORM_CALLBACK(ObjectBrowser, object_browser_help_cb)
    OE_FORM_CALLBACK(ObjectBrowser, object_browser_add_cb)

    Widget browser_template = nullptr, mw_form = nullptr, mw_navigator_window = nullptr,
           object_browser_add_btn = nullptr, object_broser_close_btn = nullptr,
           object_browser_help_btn = nullptr;

protected:
    Widget link_target_ = nullptr; // the message box
};

// Repeats the callback names of CmipDel, but the two classes share only their base. A pointer to
// one must not be registered as client data for the other's callbacks, since nothing checks the
// type.
class DelObjectDesc : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(DelObjectDesc, help_button_cb)
    OE_FORM_CALLBACK(DelObjectDesc, apply_button_cb)
    OE_FORM_CALLBACK(DelObjectDesc, ok_button_cb)

    Widget del_template = nullptr, del_ok_button = nullptr, del_apply_button = nullptr,
           del_cancel_button = nullptr, del_help_button = nullptr, del_form = nullptr,
           del_label = nullptr, del_list = nullptr;

protected:
    Widget link_target_ = nullptr; // the message box
};
// NOLINTEND(readability-identifier-naming)
