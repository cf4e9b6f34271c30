// The dialog-shell forms on Motif.
#include "forms/small_dialogs.h"

#include "forms/form_util.h"

#include <Xm/DialogS.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/ScrolledW.h>

#include <vector>

using namespace oe_form;

namespace {

// Creates the shell without showing it. A Motif dialog shell pops up when its child is managed and
// pops down when the child is unmanaged, which is why the forms below manage and unmanage their
// box and leave the shell alone.
Widget dialog_shell(Widget parent, const char* name, int number, const char* title,
                    oe_form::Res res = {}) {
    // The caller's resources come first, then the two that all dialogs get: SnmpMibDialog passes
    // two and ends with four arguments, CmipDel passes none and ends with two. The vector only has
    // to live until the creation call returns.
    std::vector<Arg> args;
    for (const auto& [n, v] : res)
        args.push_back(Arg{n, v});
    args.push_back(Arg{XmNtitle, reinterpret_cast<XtArgVal>(oe_message(number, title))});
    // Without this Xt refuses size requests from the contents once the shell is realised, and the
    // dialog could not grow with them.
    args.push_back(Arg{XmNallowShellResize, True});
    return XtCreatePopupShell(name, xmDialogShellWidgetClass, parent, args.data(),
                              static_cast<Cardinal>(args.size()));
}

// The standard buttons of a chooser dialog's message box; its message and symbol go.
void chooser_buttons(Widget box, XtCallbackProc ok, XtCallbackProc cancel, XtCallbackProc help,
                     XtPointer client) {
    // The message box creates and owns these two children, so they are unmanaged, not destroyed;
    // unmanaged, they take no room in the layout.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_MESSAGE_LABEL));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_SYMBOL_LABEL));
    // The callbacks go on the buttons themselves, not on the box's own OK and cancel callback
    // lists. `client` comes back unchanged as the client data of all three.
    XtAddCallback(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON), XmNactivateCallback, cancel,
                  client);
    XtAddCallback(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON), XmNactivateCallback, help,
                  client);
    XtAddCallback(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, ok, client);
}

// A message box with the dialog's standard buttons (not a template), automatic unmanaging off.
Widget chooser_box(Widget shell, const char* name) {
    // XmNautoUnmanage can only be set at creation. Left at its default, OK and Cancel would both
    // take the dialog down by themselves; with False it stays up until something unmanages the
    // box.
    Arg a[] = {{XmNautoUnmanage, False}, {XmNdialogType, XmDIALOG_MESSAGE}};
    // Left unmanaged on purpose of the shell: managing the box here would pop the dialog up during
    // create.
    return XtCreateWidget(name, xmMessageBoxWidgetClass, shell, a, XtNumber(a));
}

// A dialog's form holding a label above a list of seven rows that may be chosen together.
Widget delete_list(Widget box, const char* form_name, const char* label_name, int number,
                   const char* text, const char* list_name, Widget* form_out, Widget* label_out) {
    *form_out = form(box, form_name);
    *label_out = label(*form_out, label_name, number, text,
                       {{XmNtopAttachment, XmATTACH_FORM}, {XmNleftAttachment, XmATTACH_FORM}});
    // The label must be made first, because the list's top attachment names it. Being attached on
    // all sides, the list takes up any extra room when the dialog is resized. With
    // XmMULTIPLE_SELECT each click toggles one row and leaves the others as they are, so a handler
    // must expect no rows, one or several.
    return scrolled_list(*form_out, list_name,
                         {{XmNvisibleItemCount, 7}, {XmNselectionPolicy, XmMULTIPLE_SELECT}},
                         {{XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(*label_out)},
                          {XmNleftAttachment, XmATTACH_FORM},
                          {XmNrightAttachment, XmATTACH_FORM},
                          {XmNbottomAttachment, XmATTACH_FORM},
                          {XmNwidth, 300}});
}

} // namespace

// The second argument is ignored: widget names are fixed in the code, so resource settings by name
// apply to every instance alike.
void SnmpMibDialog::create(Widget parent, char*) {
    // The base sizes are hints for the window manager's size arithmetic, not the size of the
    // contents; that comes from the box and the 500 by 300 form in it.
    _xd_rootwidget = dialog_shell(parent, "snmp_mib_dialog", 95, "Add SNMP MIBs",
                                  {{XmNbaseWidth, 500}, {XmNbaseHeight, 350}});
    // Each create in these dialogs makes this call straight after setting _xd_rootwidget and
    // before building any children; keep that order.
    xd_watch_root();
    mib_template = chooser_box(_xd_rootwidget, "mib_template");
    // The form gets no children here, so it is given a size of its own; an empty form would
    // otherwise shrink to almost nothing.
    parent_subsetlist =
        form(mib_template, "parent_subsetlist", {{XmNwidth, 500}, {XmNheight, 300}});
    // The buttons keep `this` as a raw pointer, so the object must outlive them.
    chooser_buttons(mib_template, &SnmpMibDialog::snmp_mib_ok_cb,
                    &SnmpMibDialog::snmp_mib_cancel_cb, &SnmpMibDialog::snmp_mib_help_cb, this);
}

// Follows the same steps as SnmpMibDialog::create, so a change to the chooser layout belongs in
// both, or in the helpers they share.
void RpcAgentDialog::create(Widget parent, char*) {
    _xd_rootwidget = dialog_shell(parent, "rp_agent_dialog", 109, "Add RPC Agents",
                                  {{XmNbaseWidth, 500}, {XmNbaseHeight, 350}});
    xd_watch_root();
    rpc_agent_template = chooser_box(_xd_rootwidget, "rpc_agent_template");
    rpc_parent_subsetlist =
        form(rpc_agent_template, "rpc_parent_subsetlist", {{XmNwidth, 500}, {XmNheight, 300}});
    // The OK, Cancel and Help buttons are the message box's own, so the class keeps no handles to
    // them. No unmanage link is added either, which leaves closing the dialog to these callbacks.
    chooser_buttons(rpc_agent_template, &RpcAgentDialog::rpc_agentD_ok_cb,
                    &RpcAgentDialog::rpc_agentD_cancel_cb, &RpcAgentDialog::rpc_agentD_help_cb,
                    this);
}

void CmipDel::create(Widget parent, char*) {
    // Message numbers 154 to 159 belong to this dialog and 160 starts the next one, so a new text
    // here cannot simply take the following number.
    _xd_rootwidget = dialog_shell(parent, "cmip_del_entity_dialog", 154, "Delete Entity");
    xd_watch_root();
    cmip_del_template = template_box(_xd_rootwidget, "cmip_del_template");
    // The target is the box, not the shell, since unmanaging the box is what pops the dialog down.
    link_target_ = cmip_del_template;
    // A Motif message box lays out added push buttons in the order they are created, so the order
    // of these calls is the order on screen.
    cmip_del_ok_button = push_button(cmip_del_template, "cmip_del_ok_button", 155, "OK");
    cmip_del_apply_button = push_button(cmip_del_template, "cmip_del_apply_button", 156, "Apply");
    cmip_del_cancel_button =
        push_button(cmip_del_template, "cmip_del_cancel_button", 157, "Cancel");
    cmip_del_help_button = push_button(cmip_del_template, "cmip_del_help_button", 158, "Help");
    cmip_del_list =
        delete_list(cmip_del_template, "cmip_del_form", "cmip_del_label", 159,
                    "Select Entity to Delete", "cmip_del_list", &cmip_del_form, &cmip_del_label);
    // Xt runs callbacks in the order they were added, so the dialog is unmanaged before
    // ok_button_cb runs. The widgets still exist then, and the list selection can still be read.
    // The link receives the address of link_target_, not the widget, so the member has to stay in
    // place as long as the buttons do.
    XtAddCallback(cmip_del_ok_button, XmNactivateCallback, XDunmanage_link, &link_target_);
    XtAddCallback(cmip_del_ok_button, XmNactivateCallback, &CmipDel::ok_button_cb, this);
    // Apply gets no unmanage link, so nothing here closes the dialog and further rows can be
    // chosen and applied.
    XtAddCallback(cmip_del_apply_button, XmNactivateCallback, &CmipDel::apply_button_cb, this);
    XtAddCallback(cmip_del_cancel_button, XmNactivateCallback, XDunmanage_link, &link_target_);
    XtAddCallback(cmip_del_help_button, XmNactivateCallback, &CmipDel::help_button_cb, this);
}

void NamesSelection::create(Widget parent, char*) {
    _xd_rootwidget = dialog_shell(parent, "names_dialog", 160, "Name Selection");
    xd_watch_root();
    names_template = template_box(_xd_rootwidget, "names_template");
    name_ok_button = push_button(names_template, "name_ok_button", 161, "OK");
    names_cancel_button = push_button(names_template, "names_cancel_button", 162, "Cancel");
    // Wide enough for a topology path name; the list keeps that width as names come and go.
    names_form = form(names_template, "names_form", {{XmNwidth, 340}});
    // In single-select mode a click on the selected row clears it, so OK can be pressed with
    // nothing chosen.
    names_list = scrolled_list(names_form, "names_list",
                               {{XmNselectionPolicy, XmSINGLE_SELECT},
                                {XmNvisibleItemCount, 8},
                                {XmNlistSizePolicy, XmCONSTANT}},
                               {{XmNtopAttachment, XmATTACH_FORM},
                                {XmNleftAttachment, XmATTACH_FORM},
                                {XmNrightAttachment, XmATTACH_FORM},
                                {XmNbottomAttachment, XmATTACH_FORM}});
    XtAddCallback(name_ok_button, XmNactivateCallback, &NamesSelection::names_ok_cb, this);
    XtAddCallback(names_cancel_button, XmNactivateCallback, &NamesSelection::names_cancel_cb, this);
    // Motif calls this list only under XmSINGLE_SELECT; a change of selection policy above needs
    // the matching callback resource here.
    XtAddCallback(names_list, XmNsingleSelectionCallback, &NamesSelection::names_selection_cb,
                  this);
}

void ObjectBrowser::create(Widget parent, char*) {
    _xd_rootwidget = dialog_shell(parent, "object_browser", 163, "Object Browser");
    xd_watch_root();
    browser_template = template_box(_xd_rootwidget, "browser_template");
    link_target_ = browser_template;
    // The fixed size gives the scrolled window its room, since that window is attached to all four
    // sides of the form and follows it.
    mw_form = form(browser_template, "mw_form", {{XmNwidth, 500}, {XmNheight, 500}});
    mw_navigator_window = scrolled_window(mw_form, "mw_navigator_window",
                                          {{XmNtopAttachment, XmATTACH_FORM},
                                           {XmNleftAttachment, XmATTACH_FORM},
                                           {XmNrightAttachment, XmATTACH_FORM},
                                           {XmNbottomAttachment, XmATTACH_FORM}});
    object_browser_add_btn = push_button(browser_template, "object_browser_add_btn", 164, "Add");
    object_broser_close_btn =
        push_button(browser_template, "object_broser_close_btn", 165, "Close");
    object_browser_help_btn = push_button(browser_template, "object_browser_help_btn", 166, "Help");
    XtAddCallback(object_browser_add_btn, XmNactivateCallback,
                  &ObjectBrowser::object_browser_add_cb, this);
    // Close hides the browser first and then lets object_browser_close_cb do its work. Add has no
    // such link, so several objects can be added in one session.
    XtAddCallback(object_broser_close_btn, XmNactivateCallback, XDunmanage_link, &link_target_);
    XtAddCallback(object_broser_close_btn, XmNactivateCallback,
                  &ObjectBrowser::object_browser_close_cb, this);
    XtAddCallback(object_browser_help_btn, XmNactivateCallback,
                  &ObjectBrowser::object_browser_help_cb, this);
}

void DelObjectDesc::create(Widget parent, char*) {
    _xd_rootwidget = dialog_shell(parent, "del_obj_desc_dialog", 167, "Delete Object Description");
    xd_watch_root();
    del_template = template_box(_xd_rootwidget, "del_template");
    link_target_ = del_template;
    del_ok_button = push_button(del_template, "del_ok_button", 168, "OK");
    del_apply_button = push_button(del_template, "del_apply_button", 169, "Apply");
    del_cancel_button = push_button(del_template, "del_cancel_button", 170, "Cancel");
    del_help_button = push_button(del_template, "del_help_button", 171, "Help");
    // The list starts empty, as create adds no items. The helper also fills in del_form and
    // del_label through the last two arguments.
    del_list = delete_list(del_template, "del_form", "del_label", 172, "Select Number to Delete",
                           "del_list", &del_form, &del_label);
    XtAddCallback(del_ok_button, XmNactivateCallback, XDunmanage_link, &link_target_);
    XtAddCallback(del_ok_button, XmNactivateCallback, &DelObjectDesc::ok_button_cb, this);
    XtAddCallback(del_apply_button, XmNactivateCallback, &DelObjectDesc::apply_button_cb, this);
    // Cancel has only the link and no method of this class, so any work needed on cancelling would
    // require a callback of its own.
    XtAddCallback(del_cancel_button, XmNactivateCallback, XDunmanage_link, &link_target_);
    XtAddCallback(del_help_button, XmNactivateCallback, &DelObjectDesc::help_button_cb, this);
}
