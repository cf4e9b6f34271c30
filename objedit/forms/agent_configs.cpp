// The agent dialogs' forms on Motif and the kits' aligner, tab manager and pick combo.
#include "forms/agent_configs.h"

#include "forms/form_util.h"
#include "kits/spin_combo.h"

#include <X11/Shell.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

using namespace oe_form;

namespace {

// One label and field pair of an aligner.
Widget field_row(Widget aligner, const char* label_name, int number, const char* text,
                 const char* field_name, Res res = {}) {
    // The label is created first so that it comes before its field among the aligner's children.
    // Only the field is returned; the MPA host and port rows, whose labels start insensitive and
    // are kept in members, call label and text_field separately instead.
    label(aligner, label_name, number, text);
    return text_field(aligner, field_name, res);
}

} // namespace

// Common first step of the four create methods. It must run before they make any other widget,
// because each template box takes _xd_rootwidget as its parent. The shell is only created here,
// not popped up.
void AgentShellForm::create_shell(Display* display, char* app_name, int argc, char** argv,
                                  char* app_class, int title_number, const char* title,
                                  bool minimum_size) {
    // The two minimum-size entries must stay last, since they are left out by shortening the
    // count. The array has 6 entries: with minimum_size true all 6 are passed, otherwise 6 - 2 =
    // 4, which ends after XmNargv. A new resource meant for every dialog therefore goes above
    // XmNminWidth. XmNallowShellResize lets the shell follow its children when they ask for
    // another size after it is realized.
    Arg args[] = {
        {XmNallowShellResize, True},
        {XmNtitle, reinterpret_cast<XtArgVal>(oe_message(title_number, title))},
        {XmNargc, argc},
        {XmNargv, reinterpret_cast<XtArgVal>(argv)},
        {XmNminWidth, 560},
        {XmNminHeight, 570},
    };
    // A null app_class falls back to the class QX_objedit, while an empty string is passed on as
    // it is. The name and class given here start the resource path of the widgets below, so
    // changing either stops matching resource file entries from applying.
    _xd_rootwidget = XtAppCreateShell(app_name, app_class ? app_class : "QX_objedit",
                                      applicationShellWidgetClass, display, args,
                                      minimum_size ? XtNumber(args) : XtNumber(args) - 2);
    xd_watch_root();
    // The pop-down callbacks get the address of link_target_, not the widget, so the member must
    // hold the shell before a button can be pressed, and the form object must stay at the same
    // address while its widgets exist.
    link_target_ = _xd_rootwidget;
}

// Builds the SNMP dialog from the outside in: shell, template box, main form, then the address
// rows above and the MIB frame below. It is the one dialog that asks for the minimum size.
// Siblings are created in the order their attachments need, because resources such as
// XmNleftWidget and XmNtopWidget take a widget that already exists; a block moved above its
// neighbour would attach to a member not yet set.
void SnmpConfig::create(Display* display, char* app_name, int argc, char** argv, char* app_class) {
    create_shell(display, app_name, argc, argv, app_class, 79, " SNMP Configuration", true);
    snmp_template =
        template_box(_xd_rootwidget, "snmp_template", {{XmNwidth, 500}, {XmNheight, 500}});
    snmp_main_form = form(snmp_template, "snmp_main_form");
    snmp_ip_addr_form = form(snmp_main_form, "snmp_ip_addr_form",
                             {{XmNtopAttachment, XmATTACH_FORM},
                              {XmNleftAttachment, XmATTACH_FORM},
                              {XmNrightAttachment, XmATTACH_FORM}});
    widget9 = aligner(snmp_ip_addr_form, "widget9",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    mo_name_label = label(widget9, "mo_name_label", 80, "Agent Host:");
    mo_name_text = text_field(widget9, "mo_name_text", {{XmNwidth, 220}});
    mo_fdn_label = label(widget9, "mo_fdn_label", 81, "Object Path:");
    // XmNeditable False stops typing only; code can still set the text. The path is meant to come
    // from the object browser, by its Add or by a node dropped on this field.
    mo_fdn_text = text_field(widget9, "mo_fdn_text", {{XmNwidth, 220}, {XmNeditable, False}});
    ip_address_label = label(widget9, "ip_address_label", 82, "IP Address:");
    ip_address_text = text_field(widget9, "ip_address_text", {{XmNwidth, 220}});
    port_label = label(widget9, "port_label", 83, "Port:");
    port_text = text_field(widget9, "port_text", {{XmNwidth, 220}});
    read_community_label = label(widget9, "read_community_label", 84, "Read Community:");
    read_community_text = text_field(widget9, "read_community_text", {{XmNwidth, 220}});
    write_community_label = label(widget9, "write_community_label", 85, "Write Community:");
    write_community_text = text_field(widget9, "write_community_text", {{XmNwidth, 220}});
    snmp_version_label = label(widget9, "snmp_version_label", 173, "Protocol Version:");
    // The pull-down menu and its buttons come before the option menu, which takes the menu as its
    // submenu. No menu history is passed, and Motif then shows the first button, so V1 is the
    // starting choice and swapping the two buttons would change it. No callback is registered on
    // them here.
    snmp_version_pull_down_menu = pulldown_menu(widget9, "snmp_version_pull_down_menu");
    V1_button = push_button(snmp_version_pull_down_menu, "V1_button", 174, " SNMP V1 ");
    V2_button = push_button(snmp_version_pull_down_menu, "V2_button", 175, " SNMP V2C ");
    snmp_version_choices =
        option_menu(widget9, "snmp_version_choices", 0, nullptr, snmp_version_pull_down_menu);
    mib_browser_button = push_button(snmp_ip_addr_form, "mib_browser_button", 86, " Browser... ",
                                     {{XmNtopAttachment, XmATTACH_FORM},
                                      {XmNtopOffset, 4},
                                      {XmNleftAttachment, XmATTACH_WIDGET},
                                      {XmNleftWidget, oe_w(widget9)},
                                      {XmNleftOffset, 8}});

    // Attached to the address form above and the main form below: when the dialog is made taller,
    // the extra height goes to this frame and from it to the MIB list, while the address rows keep
    // their height.
    mib_frame = frame(snmp_main_form, "mib_frame",
                      {{XmNtopAttachment, XmATTACH_WIDGET},
                       {XmNtopWidget, oe_w(snmp_ip_addr_form)},
                       {XmNtopOffset, 8},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    mib_frame_label = frame_title(mib_frame, "mib_frame_label", 87, "SNMP MIBs");
    mib_form = form(mib_frame, "mib_form");
    // The button column is created before mib_list, though it stands to its right, because the
    // list attaches its right edge to it. The column has no left attachment, so extra width goes
    // to the list.
    rowcol14 = row_column(mib_form, "rowcol14",
                          {{XmNorientation, XmVERTICAL},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNrightAttachment, XmATTACH_FORM}});
    add_mib_button =
        push_button(rowcol14, "add_mib_button", 88, "Add...", {{XmNwidth, 25}, {XmNheight, 13}});
    // A blank label 21 pixels high that serves as the gap between Add and Delete.
    label15 = label(rowcol14, "label15", 89, " ", {{XmNheight, 21}});
    delete_mib_button = push_button(rowcol14, "delete_mib_button", 90, "Delete");
    // The first resource list is for the list itself, the second for its place in mib_form: Motif
    // wraps a scrolled list in a scrolled window, and the form attaches that window, not the list.
    // With XmSINGLE_SELECT a click on the selected row clears it, so Delete can be pressed with no
    // row selected.
    mib_list = scrolled_list(mib_form, "mib_list",
                             {{XmNvisibleItemCount, 9}, {XmNselectionPolicy, XmSINGLE_SELECT}},
                             {{XmNtopAttachment, XmATTACH_FORM},
                              {XmNleftAttachment, XmATTACH_FORM},
                              {XmNbottomAttachment, XmATTACH_FORM},
                              {XmNrightAttachment, XmATTACH_WIDGET},
                              {XmNrightWidget, oe_w(rowcol14)},
                              {XmNrightOffset, 6}});
    snmp_ok_button = push_button(snmp_template, "snmp_ok_button", 91, "OK");
    snmp_apply_button = push_button(snmp_template, "snmp_apply_button", 92, "Apply");
    snmp_cancel_button = push_button(snmp_template, "snmp_cancel_button", 93, "Cancel");
    snmp_help_button = push_button(snmp_template, "snmp_help_button", 94, "Help");

    // A text field's activate callback runs on Return, not on each keystroke, so a host's defaults
    // are filled in only once the name is confirmed. XtAddCallback needs a static function of
    // three arguments, not the two-argument member in form_commands.cpp, and the object travels as
    // client data.
    XtAddCallback(mo_name_text, XmNactivateCallback, &SnmpConfig::snmp_name_selected_cb, this);
    XtAddCallback(mib_browser_button, XmNactivateCallback, &SnmpConfig::mib_browser_cb, this);
    XtAddCallback(add_mib_button, XmNactivateCallback, &SnmpConfig::add_mib_cb, this);
    XtAddCallback(delete_mib_button, XmNactivateCallback, &SnmpConfig::delete_mib_cb, this);
    // Xt runs callbacks in the order they were added, so XDpopdown_link comes before ok_cb. The
    // order matters: ok_cb calls std::exit when protocol_type is not NONE, and a callback added
    // after it would then never run. ok_cb also pops the shell down itself, which does nothing on
    // a shell that is already down.
    XtAddCallback(snmp_ok_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(snmp_ok_button, XmNactivateCallback, &SnmpConfig::ok_cb, this);
    XtAddCallback(snmp_apply_button, XmNactivateCallback, &SnmpConfig::apply_cb, this);
    XtAddCallback(snmp_cancel_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(snmp_cancel_button, XmNactivateCallback, &SnmpConfig::cancel_cb, this);
    XtAddCallback(snmp_help_button, XmNactivateCallback, &SnmpConfig::help_cb, this);
    // Managed last, when all children exist, so that the box works out its layout once instead of
    // at every added child.
    XtManageChild(snmp_template);
}

// Builds the RPC dialog on the same plan as the SNMP one, with a framed area for agents in place
// of the MIB list. It passes false to create_shell, so the shell gets no minimum size.
void RpcConfig::create(Display* display, char* app_name, int argc, char** argv, char* app_class) {
    create_shell(display, app_name, argc, argv, app_class, 96, " RPC Configuration", false);
    rpc_template = template_box(_xd_rootwidget, "rpc_template");
    rpc_main_form = form(rpc_template, "rpc_main_form");
    widget5 = aligner(rpc_main_form, "widget5",
                      {{XmNtopAttachment, XmATTACH_FORM}, {XmNleftAttachment, XmATTACH_FORM}});
    rpc_mo_name_label = label(widget5, "rpc_mo_name_label", 97, "Agent Host:");
    rpc_mo_name_text = text_field(widget5, "rpc_mo_name_text", {{XmNwidth, 171}});
    rpc_mo_fdn_label = label(widget5, "rpc_mo_fdn_label", 98, "Object Path:");
    rpc_mo_fdn_text =
        text_field(widget5, "rpc_mo_fdn_text", {{XmNwidth, 171}, {XmNeditable, False}});
    rpc_read_comm_label = label(widget5, "rpc_read_comm_label", 99, "Read Community:");
    rpc_read_comm_text = text_field(widget5, "rpc_read_comm_text", {{XmNwidth, 171}});
    rpc_write_comm_label = label(widget5, "rpc_write_comm_label", 100, "Write Community:");
    rpc_write_comm_text = text_field(widget5, "rpc_write_comm_text", {{XmNwidth, 171}});
    rpc_browse_button = push_button(rpc_main_form, "rpc_browse_button", 104, " Browser... ",
                                    {{XmNtopAttachment, XmATTACH_FORM},
                                     {XmNtopOffset, 4},
                                     {XmNleftAttachment, XmATTACH_WIDGET},
                                     {XmNleftWidget, oe_w(widget5)},
                                     {XmNleftOffset, 8}});
    // The frame hangs from widget5, not from the Browser button beside it, so the button must not
    // grow taller than the rows or it would reach into the frame.
    agent_frame = frame(rpc_main_form, "agent_frame",
                        {{XmNtopAttachment, XmATTACH_WIDGET},
                         {XmNtopWidget, oe_w(widget5)},
                         {XmNtopOffset, 8},
                         {XmNleftAttachment, XmATTACH_FORM},
                         {XmNrightAttachment, XmATTACH_FORM},
                         {XmNbottomAttachment, XmATTACH_FORM}});
    agent_frame_label = frame_title(agent_frame, "agent_frame_label", 101, "Agents");
    rpc_agent_form = form(agent_frame, "rpc_agent_form");
    rpc_d_rowcol =
        row_column(rpc_agent_form, "rpc_d_rowcol",
                   {{XmNtopAttachment, XmATTACH_FORM}, {XmNrightAttachment, XmATTACH_FORM}});
    add_agent_button = push_button(rpc_d_rowcol, "add_agent_button", 102, "Add...",
                                   {{XmNwidth, 69}, {XmNheight, 24}});
    delete_agent_button = push_button(rpc_d_rowcol, "delete_agent_button", 103, "Delete",
                                      {{XmNwidth, 62}, {XmNheight, 22}});
    rpc_table_frame = frame(rpc_agent_form, "rpc_table_frame",
                            {{XmNtopAttachment, XmATTACH_FORM},
                             {XmNleftAttachment, XmATTACH_FORM},
                             {XmNbottomAttachment, XmATTACH_FORM},
                             {XmNrightAttachment, XmATTACH_WIDGET},
                             {XmNrightWidget, oe_w(rpc_d_rowcol)},
                             {XmNrightOffset, 6}});
    // The form is created empty: no rows or cells are made in this method. The explicit 360 by 140
    // gives the frame a usable size, as a form with no children has almost none of its own.
    rpc_agent_table_top_form =
        form(rpc_table_frame, "rpc_agent_table_top_form", {{XmNwidth, 360}, {XmNheight, 140}});
    rpc_ok_button = push_button(rpc_template, "rpc_ok_button", 105, "OK");
    rpc_apply_button = push_button(rpc_template, "rpc_apply_button", 106, "Apply");
    rpc_cancel_button = push_button(rpc_template, "rpc_cancel_button", 107, "Cancel");
    rpc_help_button = push_button(rpc_template, "rpc_help_button", 108, "Help");

    XtAddCallback(rpc_mo_name_text, XmNactivateCallback, &RpcConfig::rpc_name_selected_cb, this);
    XtAddCallback(add_agent_button, XmNactivateCallback, &RpcConfig::add_agent_cb, this);
    XtAddCallback(delete_agent_button, XmNactivateCallback, &RpcConfig::delete_agent_cb, this);
    XtAddCallback(rpc_browse_button, XmNactivateCallback, &RpcConfig::browse_button_cb, this);
    // rpc_ok_cb runs rpc_apply, closes the browser opened for RPC and pops the shell down without
    // looking at a result. This dialog therefore does not stay up after OK, unlike MIS and CMIP,
    // whose OK buttons have no XDpopdown_link.
    XtAddCallback(rpc_ok_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(rpc_ok_button, XmNactivateCallback, &RpcConfig::rpc_ok_cb, this);
    XtAddCallback(rpc_apply_button, XmNactivateCallback, &RpcConfig::rpc_apply_cb, this);
    XtAddCallback(rpc_cancel_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(rpc_cancel_button, XmNactivateCallback, &RpcConfig::rpc_cancel_cb, this);
    XtAddCallback(rpc_help_button, XmNactivateCallback, &RpcConfig::rpc_help_cb, this);
    XtManageChild(rpc_template);
}

// Builds the MIS dialog, which has three rows and a Browser button but no list. The host row is a
// pick combo rather than a text field, so a choice reaches the form through the kit's own
// registration call and not through XmNactivateCallback.
void MisConfig::create(Display* display, char* app_name, int argc, char** argv, char* app_class) {
    create_shell(display, app_name, argc, argv, app_class, 110, " MIS Configuration", false);
    mis_template = template_box(_xd_rootwidget, "mis_template");
    mis_ok_button = push_button(mis_template, "mis_ok_button", 111, "OK");
    mis_apply_button = push_button(mis_template, "mis_apply_button", 112, "Apply");
    mis_cancel_button = push_button(mis_template, "mis_cancel_button", 113, "Cancel");
    mis_help_button = push_button(mis_template, "mis_help_button", 114, "Help");
    mis_form = form(mis_template, "mis_form");
    widget3 = aligner(mis_form, "widget3",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    mis_name_label = label(widget3, "mis_name_label", 115, "MIS Host:");
    mis_name_combo = pick_combo(widget3, "mis_name_combo", {{XmNwidth, 220}});
    mis_fdn_label = label(widget3, "mis_fdn_label", 116, "Object Path:");
    mis_fdn_text = text_field(widget3, "mis_fdn_text", {{XmNeditable, False}});
    mis_port_label = label(widget3, "mis_port_label", 117, "Port:");
    mis_port_text = text_field(widget3, "mis_port_text");
    mis_browser_button = push_button(mis_form, "mis_browser_button", 118, " Browser... ",
                                     {{XmNtopAttachment, XmATTACH_FORM},
                                      {XmNtopOffset, 4},
                                      {XmNleftAttachment, XmATTACH_WIDGET},
                                      {XmNleftWidget, oe_w(widget3)},
                                      {XmNleftOffset, 8},
                                      {XmNrightAttachment, XmATTACH_FORM},
                                      {XmNrightOffset, 4}});

    // OK has no XDpopdown_link here, because the dialog must be able to stay up. ok_cb turns the
    // result of mis_apply into exit_mis and, when that is 0, sets it back to 1 and returns before
    // XtPopdown and std::exit. A pop-down link in front of it would hide the dialog even when
    // Apply was refused.
    XtAddCallback(mis_ok_button, XmNactivateCallback, &MisConfig::ok_cb, this);
    XtAddCallback(mis_apply_button, XmNactivateCallback, &MisConfig::apply_cb, this);
    XtAddCallback(mis_cancel_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(mis_cancel_button, XmNactivateCallback, &MisConfig::cancel_cb, this);
    XtAddCallback(mis_help_button, XmNactivateCallback, &MisConfig::help_cb, this);
    kits::pick_combo_add_choice_callback(mis_name_combo, &MisConfig::mis_name_selected_cb, this);
    XtAddCallback(mis_browser_button, XmNactivateCallback, &MisConfig::mis_browser_cb, this);
    XtManageChild(mis_template);
}

// Builds the CMIP dialog: an entity name row on top and below it a tab manager with two pages,
// each made as a form followed by its tab button. The entity row belongs to form2 and the OK,
// Apply, Cancel and Help buttons to the template box, not to a page, so they are shared by both
// pages.
void CmipConfig::create(Display* display, char* app_name, int argc, char** argv, char* app_class) {
    create_shell(display, app_name, argc, argv, app_class, 119, " CMIP Configuration", false);
    cmip_template = template_box(_xd_rootwidget, "cmip_template");
    cmip_main_form = form(cmip_template, "cmip_main_form");
    form2 = form(cmip_main_form, "form2",
                 {{XmNtopAttachment, XmATTACH_FORM},
                  {XmNleftAttachment, XmATTACH_FORM},
                  {XmNrightAttachment, XmATTACH_FORM},
                  {XmNbottomAttachment, XmATTACH_FORM}});
    rowcol16 = row_column(form2, "rowcol16",
                          {{XmNorientation, XmHORIZONTAL},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNleftAttachment, XmATTACH_FORM}});
    entity_name_label = label(rowcol16, "entity_name_label", 120, "Entity Name:");
    entity_name_combo = pick_combo(rowcol16, "entity_name_combo", {{XmNwidth, 260}});
    label6 = label(rowcol16, "label6", 121, " ");
    cmip_delete_button = push_button(rowcol16, "cmip_delete_button", 122, "Delete...");
    widget10 = tab_manager(form2, "widget10",
                           {{XmNtopAttachment, XmATTACH_WIDGET},
                            {XmNtopWidget, oe_w(rowcol16)},
                            {XmNtopOffset, 6},
                            {XmNleftAttachment, XmATTACH_FORM},
                            {XmNrightAttachment, XmATTACH_FORM},
                            {XmNbottomAttachment, XmATTACH_FORM}});

    // Basic: the presentation address and the agent's managed-object names.
    form5 = form(widget10, "form5");
    pres_addr_frame = frame(form5, "pres_addr_frame",
                            {{XmNtopAttachment, XmATTACH_FORM},
                             {XmNtopOffset, 4},
                             {XmNleftAttachment, XmATTACH_FORM},
                             {XmNleftOffset, 4},
                             {XmNrightAttachment, XmATTACH_FORM},
                             {XmNrightOffset, 4}});
    pres_addr_label = frame_title(pres_addr_frame, "pres_addr_label", 123, "Presentation Address");
    form4 = form(pres_addr_frame, "form4");
    widget2 = aligner(form4, "widget2",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    pres_sel_text =
        field_row(widget2, "pres_sel_label", 124, "Presentation Selector:", "pres_sel_text");
    sess_sel_text = field_row(widget2, "sess_sel_label", 125, "Session Selector:", "sess_sel_text");
    trans_sel_text =
        field_row(widget2, "trans_sel_label", 126, "Transport Selector:", "trans_sel_text");
    net_sap_text = field_row(widget2, "net_sap_label", 127, "Network SAP:", "net_sap_text");
    frame1 = frame(form5, "frame1",
                   {{XmNtopAttachment, XmATTACH_WIDGET},
                    {XmNtopWidget, oe_w(pres_addr_frame)},
                    {XmNtopOffset, 6},
                    {XmNleftAttachment, XmATTACH_FORM},
                    {XmNleftOffset, 4},
                    {XmNrightAttachment, XmATTACH_FORM},
                    {XmNrightOffset, 4},
                    {XmNbottomAttachment, XmATTACH_FORM},
                    {XmNbottomOffset, 4}});
    fdn_form = form(frame1, "fdn_form");
    // The entry row is anchored to the bottom and created first, because the list above it
    // attaches its bottom edge to it. Extra height then goes to the list.
    rowcol17 = row_column(fdn_form, "rowcol17",
                          {{XmNorientation, XmHORIZONTAL},
                           {XmNleftAttachment, XmATTACH_FORM},
                           {XmNbottomAttachment, XmATTACH_FORM}});
    mo_fdn_labell = label(rowcol17, "mo_fdn_labell", 128, "MO DN:");
    mo_fdn_textt = text_field(rowcol17, "mo_fdn_textt", {{XmNcolumns, 30}});
    fdn_add_button = push_button(rowcol17, "fdn_add_button", 129, " Add ");
    fdn_delete_button = push_button(rowcol17, "fdn_delete_button", 130, " Delete ");
    fdn_scroll = scrolled_list(fdn_form, "fdn_scroll",
                               {{XmNvisibleItemCount, 8}, {XmNselectionPolicy, XmSINGLE_SELECT}},
                               {{XmNtopAttachment, XmATTACH_FORM},
                                {XmNleftAttachment, XmATTACH_FORM},
                                {XmNrightAttachment, XmATTACH_FORM},
                                {XmNbottomAttachment, XmATTACH_WIDGET},
                                {XmNbottomWidget, oe_w(rowcol17)}});
    label7 = frame_title(frame1, "label7", 131, "Agent DNs");
    button5 = tab_button(widget10, "button5", 132, "Basic     ");

    // Advanced: the entity and the protocol adapter's address.
    form9 = form(widget10, "form9");
    entity_frame = frame(form9, "entity_frame",
                         {{XmNtopAttachment, XmATTACH_FORM},
                          {XmNtopOffset, 4},
                          {XmNleftAttachment, XmATTACH_FORM},
                          {XmNleftOffset, 4},
                          {XmNrightAttachment, XmATTACH_FORM},
                          {XmNrightOffset, 4}});
    entity_label = frame_title(entity_frame, "entity_label", 133, "Entity");
    entity_form = form(entity_frame, "entity_form");
    widget1 = aligner(entity_form, "widget1",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    name_translation_label = label(widget1, "name_translation_label", 134, "Name Translation:");
    // None of the three toggles is given XmNset, so this method picks no name translation, whereas
    // the MPA radio box below starts with a choice made.
    name_translation_radio =
        radio_box(widget1, "name_translation_radio", {{XmNorientation, XmHORIZONTAL}});
    LDN_button = toggle_gadget(name_translation_radio, "LDN_button", 135, "LDN");
    FDN_button = toggle_gadget(name_translation_radio, "FDN_button", 136, "FDN");
    None_button = toggle_gadget(name_translation_radio, "None_button", 137, "None");
    aetitle_label = label(widget1, "aetitle_label", 138, "AETitle:");
    aetitle_toggle = toggle_button(widget1, "aetitle_toggle", 139, " ");
    aptitle_text = field_row(widget1, "aptitle_label", 140, "APTitle:", "aptitle_text");
    entity_ae_qual_text =
        field_row(widget1, "entity_ae_qual_label", 141, "AeQualifier:", "entity_ae_qual_text");
    entity_ae_invoke_text =
        field_row(widget1, "entity_ae_invoke_label", 142, "AeInvokeId:", "entity_ae_invoke_text");
    entity_ap_invoke_text =
        field_row(widget1, "entity_ap_invoke_label", 143, "ApInvokeId:", "entity_ap_invoke_text");
    mpa_addr_frame = frame(form9, "mpa_addr_frame",
                           {{XmNtopAttachment, XmATTACH_WIDGET},
                            {XmNtopWidget, oe_w(entity_frame)},
                            {XmNtopOffset, 6},
                            {XmNleftAttachment, XmATTACH_FORM},
                            {XmNleftOffset, 4},
                            {XmNrightAttachment, XmATTACH_FORM},
                            {XmNrightOffset, 4}});
    mpa_addr_label = frame_title(mpa_addr_frame, "mpa_addr_label", 144, "MPA Address");
    mpa_addr_form = form(mpa_addr_frame, "mpa_addr_form");
    mpa_radio_box = radio_box(mpa_addr_form, "mpa_radio_box",
                              {{XmNnumColumns, 1},
                               {XmNtopAttachment, XmATTACH_FORM},
                               {XmNleftAttachment, XmATTACH_FORM}});
    // Default starts set, and the host and port rows below start insensitive to match. Change the
    // two together: an initial XmNset does not run the value-changed callback, so nothing here
    // would correct the rows.
    mpa_default_toggle =
        toggle_gadget(mpa_radio_box, "mpa_default_toggle", 147, "Default", {{XmNset, True}});
    mpa_custom_toggle = toggle_gadget(mpa_radio_box, "mpa_custom_toggle", 148, "Custom");
    widget7 = aligner(mpa_addr_form, "widget7",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_WIDGET},
                       {XmNleftWidget, oe_w(mpa_radio_box)},
                       {XmNleftOffset, 12},
                       {XmNrightAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    mpa_host_label = label(widget7, "mpa_host_label", 145, "Host:", {{XmNsensitive, False}});
    mpa_host_text = text_field(widget7, "mpa_host_text", {{XmNsensitive, False}});
    mpa_port_label = label(widget7, "mpa_port_label", 146, "Port:", {{XmNsensitive, False}});
    mpa_port_text = text_field(widget7, "mpa_port_text", {{XmNsensitive, False}});
    button6 = tab_button(widget10, "button6", 149, "Advanced        ");

    cmip_ok_button = push_button(cmip_template, "cmip_ok_button", 150, "OK");
    cmip_apply_button = push_button(cmip_template, "cmip_apply_button", 151, "Apply");
    cmip_cancel_button = push_button(cmip_template, "cmip_cancel_button", 152, "Cancel");
    cmip_help_button = push_button(cmip_template, "cmip_help_button", 153, "Help");

    kits::pick_combo_add_choice_callback(entity_name_combo, &CmipConfig::cmip_name_selected_cb,
                                         this);
    XtAddCallback(cmip_delete_button, XmNactivateCallback, &CmipConfig::cmip_delete_button_cb,
                  this);
    // Return in this field and the Add button are not equal. fdn_changed_cb calls cmip_fdn_add
    // only if create_node or modify_desc_agent_type_status_access is set, while fdn_add_cb calls
    // it unconditionally.
    XtAddCallback(mo_fdn_textt, XmNactivateCallback, &CmipConfig::fdn_changed_cb, this);
    XtAddCallback(fdn_add_button, XmNactivateCallback, &CmipConfig::fdn_add_cb, this);
    XtAddCallback(fdn_delete_button, XmNactivateCallback, &CmipConfig::fdn_delete_cb, this);
    XtAddCallback(aetitle_toggle, XmNvalueChangedCallback, &CmipConfig::aetitle_value_changed_cb,
                  this);
    // One callback is enough for both radio choices. A Motif toggle reports a change when it is
    // turned off as well as on, and the radio box turns Default off when Custom is picked, so
    // cmip_mpa_default_changed runs either way.
    XtAddCallback(mpa_default_toggle, XmNvalueChangedCallback, &CmipConfig::mpa_default_toggle_cb,
                  this);
    // As in the MIS dialog, OK is registered without XDpopdown_link so that a refusal can leave
    // the dialog up: cmip_ok_cb pops the shell down only if cmip_apply succeeded. In agent mode it
    // exits right after cmip_apply, whatever that returned.
    XtAddCallback(cmip_ok_button, XmNactivateCallback, &CmipConfig::cmip_ok_cb, this);
    XtAddCallback(cmip_apply_button, XmNactivateCallback, &CmipConfig::cmip_apply_cb, this);
    // The link goes first because cmip_cancel_cb ends the process in agent mode. Unlike the RPC
    // and MIS handlers it closes no browser, as this dialog has no Browser button.
    XtAddCallback(cmip_cancel_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(cmip_cancel_button, XmNactivateCallback, &CmipConfig::cmip_cancel_cb, this);
    XtAddCallback(cmip_help_button, XmNactivateCallback, &CmipConfig::cmip_help_cb, this);
    XtManageChild(cmip_template);
}
