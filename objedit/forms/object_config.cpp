// The property window's form on Motif and the kits' aligner and tab manager.
#include "forms/object_config.h"

#include "forms/form_util.h"

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

using namespace oe_form;

namespace {

// A hide or show list of nine rows in the member forms of the display page.
Widget member_list(Widget parent, const char* name) {
    // No window resources are given, so the scrolled window has no attachments yet. Callers set
    // them on the XtParent of the result, which is the child that the form places.
    return scrolled_list(parent, name, {{XmNvisibleItemCount, 9}, {XmNwidth, 180}});
}

} // namespace

// Works from the outside in: the shell, the template box, three frames one below the other, the
// four tab pages, then the callbacks, and the box is managed last. A widget has to exist before a
// sibling attaches to it, so moving a block means checking each oe_w that refers to it. The shell
// is neither realized nor popped up here; that is left to the caller.
void ObjectConfig::create(Display* display, char* app_name, int argc, char** argv,
                          char* app_class) {
    // Allowing shell resize lets the window follow size requests of its children after it is up;
    // without it such requests would be refused. Xt uses the argument count and vector to record
    // the command of the program on the window.
    Arg shell_args[] = {
        {XmNwidth, 600},
        {XmNheight, 700},
        {XmNallowShellResize, True},
        {XmNtitle, reinterpret_cast<XtArgVal>(oe_message(1, "Viewer: Object Properties"))},
        {XmNargc, argc},
        {XmNargv, reinterpret_cast<XtArgVal>(argv)},
    };
    // A null class falls back to "QX_objedit", the class under which the resource database is
    // searched for this window.
    _xd_rootwidget =
        XtAppCreateShell(app_name, app_class ? app_class : "QX_objedit",
                         applicationShellWidgetClass, display, shell_args, XtNumber(shell_args));
    xd_watch_root();
    // The popdown links registered below receive the address of this variable and not the widget,
    // so the form object has to live as long as those buttons.
    link_target_ = _xd_rootwidget;

    // A template box has no buttons of its own. Motif puts push button children in a row at the
    // bottom and takes a form child as the work area, so the four buttons and main_form need no
    // attachments. The row follows the order of creation: OK, Apply, Cancel, Help.
    objedit_dialog = template_box(_xd_rootwidget, "objedit_dialog");
    ok_button = push_button(objedit_dialog, "ok_button", 2, "OK");
    apply_button = push_button(objedit_dialog, "apply_button", 3, "Apply");
    cancel_button = push_button(objedit_dialog, "cancel_button", 4, "Cancel");
    help_button = push_button(objedit_dialog, "help_button", 5, "Help");
    // The work area is 40 pixels lower than the shell, 660 against 700, which leaves room for the
    // button row.
    main_form = form(objedit_dialog, "main_form", {{XmNwidth, 600}, {XmNheight, 660}});

    // Object identification: the name, the objects being edited, Add and Delete.
    top_frame = frame(main_form, "top_frame",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_FORM}});
    top_form = form(top_frame, "top_form");
    // The children that follow alternate between a label and the widget it describes. Keep a new
    // row in that order and add both parts together.
    widget6 = aligner(top_form, "widget6",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    name_label = label(widget6, "name_label", 6, "Name:");
    name_text_field = text_field(widget6, "name_text_field");
    list_label = label(widget6, "list_label", 7, "Available Objects:");
    // Browse selection keeps one item selected at a time, and it decides which callback the list
    // fires. name_selected_cb is registered on XmNbrowseSelectionCallback, so another policy here
    // would leave it uncalled.
    name_list = scrolled_list(
        widget6, "name_list",
        {{XmNwidth, 190}, {XmNvisibleItemCount, 3}, {XmNselectionPolicy, XmBROWSE_SELECT}});
    rowcol1 = row_column(top_form, "rowcol1",
                         {{XmNtopAttachment, XmATTACH_FORM},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(widget6)},
                          {XmNleftOffset, 12}});
    add_name_button = push_button(rowcol1, "add_name_button", 8, "Add");
    // A blank label used as a spacer: it holds Add and Delete 21 pixels apart, plus the spacing of
    // the row column.
    label17 = label(rowcol1, "label17", 9, " ", {{XmNheight, 21}});
    // Starts greyed out; nothing in this function enables it, so the code that tracks the
    // selection has to.
    delete_name_button =
        push_button(rowcol1, "delete_name_button", 10, "Delete", {{XmNsensitive, False}});
    // The title is recognised by its child type and not by its place in the order, so it can be
    // made after the form, as here, or before it, as in frame2.
    label1 = frame_title(top_frame, "label1", 11, "Object Identification");

    // Type of the selected object: its glyph and the type menu.
    frame2 = frame(main_form, "frame2",
                   {{XmNtopAttachment, XmATTACH_WIDGET},
                    {XmNtopWidget, oe_w(top_frame)},
                    {XmNtopOffset, 4},
                    {XmNleftAttachment, XmATTACH_FORM},
                    {XmNrightAttachment, XmATTACH_FORM}});
    type_frame_label = frame_title(frame2, "type_frame_label", 12, "Type of Selected Object");
    form1 = form(frame2, "form1");
    // With XmNrecomputeSize off the label stays 80 pixels wide when its glyph is replaced.
    // Otherwise every change of type could move widget12, which is attached to its right edge.
    type_pixmap = label(form1, "type_pixmap", 14, " ",
                        {{XmNwidth, 80},
                         {XmNrecomputeSize, False},
                         {XmNtopAttachment, XmATTACH_FORM},
                         {XmNbottomAttachment, XmATTACH_FORM},
                         {XmNleftAttachment, XmATTACH_FORM}});
    widget12 = aligner(form1, "widget12",
                       {{XmNtopAttachment, XmATTACH_FORM},
                        {XmNleftAttachment, XmATTACH_WIDGET},
                        {XmNleftWidget, oe_w(type_pixmap)},
                        {XmNbottomAttachment, XmATTACH_FORM}});
    label10 = label(widget12, "label10", 13, "Type (Click to change):");
    // Comes back unmanaged and is managed only after its cascade button is in place.
    menuBar1 = XmCreateMenuBar(widget12, const_cast<char*>("menuBar1"), nullptr, 0);
    XtVaSetValues(menuBar1, XmNwidth, 28, XmNheight, 31, nullptr);
    // The menu pane has to be a child of the menu bar that holds its cascade button, and it has to
    // exist before its id goes into XmNsubMenuId.
    type_pulldown = pulldown_menu(menuBar1, "type_pulldown");
    type_menu_cascade =
        widget(xmCascadeButtonWidgetClass, "type_menu_cascade", menuBar1,
               {{XmNsubMenuId, oe_w(type_pulldown)}, {XmNwidth, 51}, {XmNheight, 23}});
    // The generic maker sets no label, and Motif would then show the widget name,
    // type_menu_cascade. The blank text prevents that.
    set_label(type_menu_cascade, 14, " ");
    XtManageChild(menuBar1);

    // Detailed properties: the tab manager with its four pages.
    bot_frame = frame(main_form, "bot_frame",
                      {{XmNtopAttachment, XmATTACH_WIDGET},
                       {XmNtopWidget, oe_w(frame2)},
                       {XmNtopOffset, 4},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM}});
    // Message numbers need not follow the order of creation: this one is 78, while the pages below
    // start at 15. Look for a free number across the whole function before adding a text.
    prop_label =
        frame_title(bot_frame, "prop_label", 78, "Detailed Properties for Selected Object");
    tab_form = form(bot_frame, "tab_form", {{XmNwidth, 630}, {XmNheight, 505}});
    tab_mgr = tab_manager(tab_form, "tab_mgr",
                          {{XmNheight, 320},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNleftAttachment, XmATTACH_FORM},
                           {XmNrightAttachment, XmATTACH_FORM},
                           {XmNbottomAttachment, XmATTACH_FORM}});

    // Agents.
    agent_btn = tab_button(tab_mgr, "agent_btn", 15, "Agents");
    // Made directly after its tab button. All four pages keep this order, the button first and
    // then its scrolled window, so keep the two together when a page is added or moved.
    agent_scroll = scrolled_window(tab_mgr, "agent_scroll", {{XmNheight, 290}});
    // A width from the start: the tab manager sizes its pages while the login waits, before the
    // window is first laid out, and a page of no width has no scroll range (Motif warns).
    agent_form = form(agent_scroll, "agent_form", {{XmNheight, 500}, {XmNwidth, 560}});
    agent_frame1 = frame(agent_form, "agent_frame1",
                         {{XmNtopAttachment, XmATTACH_FORM},
                          {XmNtopOffset, 4},
                          {XmNleftAttachment, XmATTACH_FORM},
                          {XmNleftOffset, 4},
                          {XmNrightAttachment, XmATTACH_FORM},
                          {XmNrightOffset, 4}});
    agent_form1 = form(agent_frame1, "agent_form1");
    // With horizontal orientation and column packing, XmNnumColumns counts rows. The eight managed
    // children therefore fill four rows of two: blank and Configure Manually, the protocol menu
    // and a blank, a blank and Configure Default, and two blanks.
    rowcol15 = row_column(agent_form1, "rowcol15",
                          {{XmNnumColumns, 4},
                           {XmNorientation, XmHORIZONTAL},
                           {XmNpacking, XmPACK_COLUMN},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNleftAttachment, XmATTACH_FORM},
                           {XmNrightAttachment, XmATTACH_FORM},
                           {XmNbottomAttachment, XmATTACH_FORM}});
    // The blank labels are cells of that grid. Removing one moves each later child by a cell, so
    // Configure Default would change sides if label14 went away.
    label12 = label(rowcol15, "label12", 16, " ", {{XmNheight, 21}});
    add_button = push_button(rowcol15, "add_button", 17, "Configure Manually...");
    // A pulldown pane lives in a menu shell of its own and takes no cell in the grid. It has the
    // same parent as the option menu that uses it, which Motif requires.
    protocol_menu = pulldown_menu(rowcol15, "protocol_menu");
    snmp_agent_button = push_button(protocol_menu, "snmp_agent_button", 19, "SNMP");
    rpc_agent_button = push_button(protocol_menu, "rpc_agent_button", 20, "RPC");
    mis_agent_button = push_button(protocol_menu, "mis_agent_button", 21, "MIS");
    cmip_agent_button = push_button(protocol_menu, "cmip_agent_button", 22, "CMIP");
    protocol_option_menu =
        option_menu(rowcol15, "protocol_option_menu", 18, "Protocol:", protocol_menu);
    // Shows SNMP as the first choice. No callback is registered yet at this point, so
    // protocol_change_cb does not run for it, and code that keeps the current protocol has to
    // start from SNMP by itself.
    XtVaSetValues(protocol_option_menu, XmNmenuHistory, snmp_agent_button, nullptr);
    label13 = label(rowcol15, "label13", 23, " ", {{XmNheight, 21}});
    label14 = label(rowcol15, "label14", 24, " ", {{XmNheight, 21}});
    add_default_button = push_button(rowcol15, "add_default_button", 25, "Configure Default");
    label19 = label(rowcol15, "label19", 26, " ", {{XmNheight, 21}});
    label20 = label(rowcol15, "label20", 27, " ", {{XmNheight, 21}});
    agent_lbl1 = frame_title(agent_frame1, "agent_lbl1", 28, "Create Agent");

    // The lower half of the page hangs from the frame above and is attached on both sides, so it
    // takes its width from agent_form.
    agent_form2 = form(agent_form, "agent_form2",
                       {{XmNtopAttachment, XmATTACH_WIDGET},
                        {XmNtopWidget, oe_w(agent_frame1)},
                        {XmNtopOffset, 8},
                        {XmNleftAttachment, XmATTACH_FORM},
                        {XmNleftOffset, 4},
                        {XmNrightAttachment, XmATTACH_FORM},
                        {XmNrightOffset, 4}});
    agent_lbl2 = label(agent_form2, "agent_lbl2", 31, "Configured Agents",
                       {{XmNtopAttachment, XmATTACH_FORM}, {XmNleftAttachment, XmATTACH_FORM}});
    // Gets no child in this function. The fixed height of 90 keeps its place, and the two buttons
    // below hang from its lower edge.
    table_frame = frame(agent_form2, "table_frame",
                        {{XmNheight, 90},
                         {XmNtopAttachment, XmATTACH_WIDGET},
                         {XmNtopWidget, oe_w(agent_lbl2)},
                         {XmNleftAttachment, XmATTACH_FORM},
                         {XmNrightAttachment, XmATTACH_FORM}});
    // Change and Delete both start insensitive, and nothing here enables them.
    change_button = push_button(agent_form2, "change_button", 29, "Change... ",
                                {{XmNsensitive, False},
                                 {XmNtopAttachment, XmATTACH_WIDGET},
                                 {XmNtopWidget, oe_w(table_frame)},
                                 {XmNtopOffset, 6},
                                 {XmNleftAttachment, XmATTACH_FORM}});
    delete_button = push_button(agent_form2, "delete_button", 30, "Delete",
                                {{XmNheight, 24},
                                 {XmNsensitive, False},
                                 {XmNtopAttachment, XmATTACH_WIDGET},
                                 {XmNtopWidget, oe_w(table_frame)},
                                 {XmNtopOffset, 6},
                                 {XmNleftAttachment, XmATTACH_WIDGET},
                                 {XmNleftWidget, oe_w(change_button)},
                                 {XmNleftOffset, 8}});

    // Display.
    display_btn = tab_button(tab_mgr, "display_btn", 32, "Display");
    display_scroll = scrolled_window(tab_mgr, "display_scroll");
    // A row column and not a form, because it stacks its children and closes the gap when one is
    // unmanaged. The array and monitor sections can then be shown or hidden without touching any
    // attachments.
    display_form = row_column(display_scroll, "display_form");
    widget8 = aligner(display_form, "widget8", {{XmNwidth, 464}, {XmNheight, 128}});
    propagate_severity_label =
        label(widget8, "propagate_severity_label", 33, "       Propagate Severity:");
    propagate_severity_radio =
        radio_box(widget8, "propagate_severity_radio", {{XmNorientation, XmHORIZONTAL}});
    // On is the initial state. It is set at creation, before any callback exists, so
    // propagate_status_cb does not hear of it.
    propagate_status_on =
        toggle_gadget(propagate_severity_radio, "propagate_status_on", 34, "On", {{XmNset, True}});
    propagate_status_off =
        toggle_gadget(propagate_severity_radio, "propagate_status_off", 35, "Off");
    bg_bitmap_label = label(widget8, "bg_bitmap_label", 36, "Background Image:");
    bg_bitmap_form = row_column(widget8, "bg_bitmap_form", {{XmNorientation, XmHORIZONTAL}});
    // XmNcolumns sets only the visible width. Longer paths are accepted and scroll inside the
    // field.
    bg_bitmap_text = text_field(bg_bitmap_form, "bg_bitmap_text", {{XmNcolumns, 30}});
    bg_bitmap_file = push_button(bg_bitmap_form, "bg_bitmap_file", 37, "...");
    bg_geo_label = label(widget8, "bg_geo_label", 38, "Geographical Map:");
    bg_geo_form = row_column(widget8, "bg_geo_form", {{XmNorientation, XmHORIZONTAL}});
    bg_geo_text = text_field(bg_geo_form, "bg_geo_text", {{XmNcolumns, 30}});
    bg_geo_file = push_button(bg_geo_form, "bg_geo_file", 39, "...");

    // The array section: hidden and shown members, then the layout.
    array_form = form(display_form, "array_form", {{XmNwidth, 537}, {XmNheight, 382}});
    // The top anchor of the section: both lists and both button columns take their vertical place
    // from its lower edge, so they stay level if the font changes.
    array_hide_label = label(array_form, "array_hide_label", 40, "Hide Members",
                             {{XmNtopAttachment, XmATTACH_FORM},
                              {XmNleftAttachment, XmATTACH_FORM},
                              {XmNleftOffset, 4}});
    array_hide_list = member_list(array_form, "array_hide_list");
    // The attachments go to the scrolled window, since that is the child of array_form. The list
    // sits inside it, and form attachments would have no effect there.
    attach(XtParent(array_hide_list), {{XmNtopAttachment, XmATTACH_WIDGET},
                                       {XmNtopWidget, oe_w(array_hide_label)},
                                       {XmNleftAttachment, XmATTACH_FORM},
                                       {XmNleftOffset, 4}});
    // The offset of 30 puts the buttons beside the rows of the lists and not at their upper edge.
    // From left to right the chain is hide list, this column, show list, move buttons, each
    // attached to the one before and 6 pixels away.
    rowcol5 = row_column(array_form, "rowcol5",
                         {{XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(array_hide_label)},
                          {XmNtopOffset, 30},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(XtParent(array_hide_list))},
                          {XmNleftOffset, 6}});
    array_show_members = push_button(rowcol5, "array_show_members", 41, "Show>>>");
    array_hide_members = push_button(rowcol5, "array_hide_members", 42, "<<<Hide");
    array_show_list = member_list(array_form, "array_show_list");
    attach(XtParent(array_show_list), {{XmNtopAttachment, XmATTACH_WIDGET},
                                       {XmNtopWidget, oe_w(array_hide_label)},
                                       {XmNleftAttachment, XmATTACH_WIDGET},
                                       {XmNleftWidget, oe_w(rowcol5)},
                                       {XmNleftOffset, 6}});
    rowcol6 = row_column(array_form, "rowcol6",
                         {{XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(array_hide_label)},
                          {XmNtopOffset, 30},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(XtParent(array_show_list))},
                          {XmNleftOffset, 6}});
    array_move_up_button = push_button(rowcol6, "array_move_up_button", 43, "Up");
    array_move_down_button = push_button(rowcol6, "array_move_down_button", 44, "Down");
    // Made after the list it titles because it needs that widget. The opposite attachment lines up
    // its left edge with the left edge of the show list, while a plain widget attachment would put
    // it to the right of the list.
    array_show_label = label(array_form, "array_show_label", 45, "Show Members",
                             {{XmNtopAttachment, XmATTACH_FORM},
                              {XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET},
                              {XmNleftWidget, oe_w(XtParent(array_show_list))}});
    // Hangs from the hide list only. That is enough to clear the show list as well, since
    // member_list gives both the same nine rows and both start at the same height.
    widget11 = aligner(array_form, "widget11",
                       {{XmNtopAttachment, XmATTACH_WIDGET},
                        {XmNtopWidget, oe_w(XtParent(array_hide_list))},
                        {XmNtopOffset, 8},
                        {XmNleftAttachment, XmATTACH_FORM},
                        {XmNleftOffset, 4},
                        {XmNrightAttachment, XmATTACH_FORM}});
    array_orient_label = label(widget11, "array_orient_label", 46, "Orientation:");
    array_orient_radio =
        radio_box(widget11, "array_orient_radio", {{XmNorientation, XmHORIZONTAL}});
    array_orient_horiz =
        toggle_gadget(array_orient_radio, "array_orient_horiz", 47, "Horizontal             ");
    array_orient_vert = toggle_gadget(array_orient_radio, "array_orient_vert", 48, "Vertical");
    array_num_col_label = label(widget11, "array_num_col_label", 49, "Layout:");
    // The form makes one cell of the aligner out of two parts, the radio box and the number field
    // with its unit. Form7 does the same for the cell width.
    form6 = form(widget11, "form6");
    array_num_col_radio = radio_box(form6, "array_num_col_radio",
                                    {{XmNorientation, XmHORIZONTAL},
                                     {XmNtopAttachment, XmATTACH_FORM},
                                     {XmNleftAttachment, XmATTACH_FORM}});
    // Neither toggle of this group is given XmNset, nor are those for orientation and cell width.
    // The choices stay open until the code that loads an object sets them.
    array_num_col_square = toggle_gadget(array_num_col_radio, "array_num_col_square", 50, "Square");
    array_num_col_custom = toggle_gadget(array_num_col_radio, "array_num_col_custom", 51, "Custom");
    rowcol7 = row_column(form6, "rowcol7",
                         {{XmNorientation, XmHORIZONTAL},
                          {XmNtopAttachment, XmATTACH_FORM},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(array_num_col_radio)}});
    array_num_col_chars = text_field(rowcol7, "array_num_col_chars", {{XmNcolumns, 4}});
    layout_label = label(rowcol7, "layout_label", 52, "Rows");
    array_cell_label = label(widget11, "array_cell_label", 53, "Cell Width:");
    form7 = form(widget11, "form7");
    array_cell_radio = radio_box(form7, "array_cell_radio",
                                 {{XmNorientation, XmHORIZONTAL},
                                  {XmNtopAttachment, XmATTACH_FORM},
                                  {XmNleftAttachment, XmATTACH_FORM}});
    array_cell_fit = toggle_gadget(array_cell_radio, "array_cell_fit", 54, "Longest Label");
    array_cell_custom = toggle_gadget(array_cell_radio, "array_cell_custom", 55, "Custom");
    rowcol8 = row_column(form7, "rowcol8",
                         {{XmNorientation, XmHORIZONTAL},
                          {XmNtopAttachment, XmATTACH_FORM},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(array_cell_radio)}});
    array_cell_chars = text_field(rowcol8, "array_cell_chars", {{XmNcolumns, 4}});
    array_cell_chars_label = label(rowcol8, "array_cell_chars_label", 56, "Characters");
    // The returned widget is not kept, so no field leads to it. Its name is also that of the Cell
    // Width label and of the Pixels label below, so an X resource given for array_cell_label
    // applies to all three.
    label(widget11, "array_cell_label", 57, "Cell Height:");
    rowcol9 = row_column(widget11, "rowcol9", {{XmNorientation, XmHORIZONTAL}});
    array_height_value = text_field(rowcol9, "array_height_value", {{XmNcolumns, 5}});
    label(rowcol9, "array_cell_label", 58, "Pixels");

    // The monitor section.
    monitor_form = form(display_form, "monitor_form", {{XmNwidth, 540}, {XmNheight, 250}});
    monitor_hide_members_label =
        label(monitor_form, "monitor_hide_members_label", 59, "Hide Members",
              {{XmNtopAttachment, XmATTACH_FORM},
               {XmNleftAttachment, XmATTACH_FORM},
               {XmNleftOffset, 4}});
    // The monitor section repeats the chain of the array section with its own widgets: the list
    // first, then its scrolled window attached below the label. A change to the spacing of one has
    // to be made in the other too.
    hide_members_list = member_list(monitor_form, "hide_members_list");
    attach(XtParent(hide_members_list), {{XmNtopAttachment, XmATTACH_WIDGET},
                                         {XmNtopWidget, oe_w(monitor_hide_members_label)},
                                         {XmNleftAttachment, XmATTACH_FORM},
                                         {XmNleftOffset, 4}});
    rowcol2 = row_column(monitor_form, "rowcol2",
                         {{XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(monitor_hide_members_label)},
                          {XmNtopOffset, 30},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(XtParent(hide_members_list))},
                          {XmNleftOffset, 6}});
    monitor_add_button = push_button(rowcol2, "monitor_add_button", 60, "Show>>>");
    monitor_remove_button = push_button(rowcol2, "monitor_remove_button", 61, "<<<Hide");
    show_members_list = member_list(monitor_form, "show_members_list");
    attach(XtParent(show_members_list), {{XmNtopAttachment, XmATTACH_WIDGET},
                                         {XmNtopWidget, oe_w(monitor_hide_members_label)},
                                         {XmNleftAttachment, XmATTACH_WIDGET},
                                         {XmNleftWidget, oe_w(rowcol2)},
                                         {XmNleftOffset, 6}});
    // As in the array section, this title waits for its list so that it can share the left edge.
    monitor_show_members_label =
        label(monitor_form, "monitor_show_members_label", 62, "Show Members",
              {{XmNtopAttachment, XmATTACH_FORM},
               {XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET},
               {XmNleftWidget, oe_w(XtParent(show_members_list))}});
    rowcol3 = row_column(monitor_form, "rowcol3",
                         {{XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(monitor_hide_members_label)},
                          {XmNtopOffset, 30},
                          {XmNleftAttachment, XmATTACH_WIDGET},
                          {XmNleftWidget, oe_w(XtParent(show_members_list))},
                          {XmNleftOffset, 6}});
    monitor_move_up_button = push_button(rowcol3, "monitor_move_up_button", 63, "Up");
    monitor_move_down_button = push_button(rowcol3, "monitor_move_down_button", 64, "Down");
    // Placed 8 pixels below the hide list, which is as tall as the show list.
    rowcol4 = row_column(monitor_form, "rowcol4",
                         {{XmNorientation, XmHORIZONTAL},
                          {XmNtopAttachment, XmATTACH_WIDGET},
                          {XmNtopWidget, oe_w(XtParent(hide_members_list))},
                          {XmNtopOffset, 8},
                          {XmNleftAttachment, XmATTACH_FORM},
                          {XmNleftOffset, 4}});
    label3 = label(rowcol4, "label3", 65, "Rotation:");
    {
        // Built by hand because the Label helper is private to form_util.cpp and the scale takes
        // its title under a different resource, XmNtitleString. The string is freed once the scale
        // has its own copy.
        XmString title = XmStringCreateLocalized(const_cast<char*>(oe_message(66, " ")));
        // The range ends at 359 because 360 would be the same rotation as 0. The bar is 200 pixels
        // long for 360 values, so a drag cannot stop at each of them.
        rotation_scale = widget(xmScaleWidgetClass, "rotation_scale", rowcol4,
                                {{XmNorientation, XmHORIZONTAL},
                                 {XmNminimum, 0},
                                 {XmNmaximum, 359},
                                 {XmNshowValue, True},
                                 {XmNscaleWidth, 200},
                                 {XmNtitleString, reinterpret_cast<XtArgVal>(title)}});
        XmStringFree(title);
    }

    // Coordinates.
    coord_btn = tab_button(tab_mgr, "coord_btn", 67, "Coordinates");
    coord_scroll = scrolled_window(tab_mgr, "coord_scroll");
    coord_form = form(coord_scroll, "coord_form");
    widget4 = aligner(coord_form, "widget4",
                      {{XmNtopAttachment, XmATTACH_FORM},
                       {XmNtopOffset, 8},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNleftOffset, 8}});
    logicallabel = label(widget4, "logicallabel", 68, "Logical (pixels) :");
    rowcol10 = row_column(widget4, "rowcol10", {{XmNorientation, XmHORIZONTAL}});
    // Four columns are what shows at once, not a limit on the input: no maximum length is set, so
    // any check of the number belongs to the callbacks or to the code that reads the fields.
    xvaltextfield = text_field(rowcol10, "xvaltextfield", {{XmNcolumns, 4}});
    xvallabel = label(rowcol10, "xvallabel", 69, "x");
    yvaltextfield = text_field(rowcol10, "yvaltextfield", {{XmNcolumns, 4}});
    yvallabel = label(rowcol10, "yvallabel", 70, "y");
    rowcol11 = row_column(widget4, "rowcol11");
    geographylabel = label(rowcol11, "geographylabel", 71, "Geographical :");
    geo_example_label = label(rowcol11, "geo_example_label", 72, "(dd:mm:ss.ss)");
    coordgeorowcol = row_column(widget4, "coordgeorowcol", {{XmNorientation, XmVERTICAL}});
    rowcol12 = row_column(coordgeorowcol, "rowcol12", {{XmNorientation, XmHORIZONTAL}});
    // The three fields split a value at the colons of the pattern shown beside them. For
    // 12:34:56.78 they hold 12, 34 and 56.78, which fills the 2 columns of the minutes and the 5
    // of the seconds.
    nsdd = text_field(rowcol12, "nsdd", {{XmNcolumns, 3}});
    nsmm = text_field(rowcol12, "nsmm", {{XmNcolumns, 2}});
    nsssss = text_field(rowcol12, "nsssss", {{XmNcolumns, 5}});
    // The hemisphere is chosen here and not by a sign in the degrees field. Neither toggle starts
    // set.
    nsradiobox = radio_box(rowcol12, "nsradiobox", {{XmNorientation, XmHORIZONTAL}});
    northbutton = toggle_gadget(nsradiobox, "northbutton", 73, "N");
    southbutton = toggle_gadget(nsradiobox, "southbutton", 74, "S");
    rowcol13 = row_column(coordgeorowcol, "rowcol13", {{XmNorientation, XmHORIZONTAL}});
    // The third column is needed here, as a longitude can reach 180 degrees.
    ewdd = text_field(rowcol13, "ewdd", {{XmNcolumns, 3}});
    ewmm = text_field(rowcol13, "ewmm", {{XmNcolumns, 2}});
    ewssss = text_field(rowcol13, "ewssss", {{XmNcolumns, 5}});
    ewradiobox = radio_box(rowcol13, "ewradiobox", {{XmNorientation, XmHORIZONTAL}});
    eastbutton = toggle_gadget(ewradiobox, "eastbutton", 75, "E");
    westbutton = toggle_gadget(ewradiobox, "westbutton", 76, "W");

    // Stored data: filled with the user-data editors.
    descr_btn = tab_button(tab_mgr, "descr_btn", 77, "Stored Data");
    descr_scroll = scrolled_window(tab_mgr, "descr_scroll");
    object_desc_form = form(descr_scroll, "object_desc_form");
    // Stays empty in this function. It is attached to both sides of the form so that the editors
    // added later have the width of the page to work with.
    user_data_row_col = row_column(object_desc_form, "user_data_row_col",
                                   {{XmNtopAttachment, XmATTACH_FORM},
                                    {XmNleftAttachment, XmATTACH_FORM},
                                    {XmNrightAttachment, XmATTACH_FORM}});
    // Replaces the starting width of agent_form once the window is laid out: if 580 pixels show,
    // the form goes from 560 to 580 and the frames attached to both its sides stretch with it. The
    // other three pages keep the width that their contents ask for.
    fill_width(agent_scroll);

    // Callbacks: a link before the member operation on the same button, so that it runs first.
    XtAddCallback(ok_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    // The form object is the client data of each member callback, and Xt keeps only the pointer.
    // It is passed as ObjectConfig*, the type the static function has to cast it back to, and it
    // must outlive the widgets.
    XtAddCallback(ok_button, XmNactivateCallback, &ObjectConfig::ok_button_cb, this);
    // Apply and Help get no popdown link, so the window stays up after them, while OK and Cancel
    // have one.
    XtAddCallback(apply_button, XmNactivateCallback, &ObjectConfig::apply_button_cb, this);
    XtAddCallback(cancel_button, XmNactivateCallback, XDpopdown_link, &link_target_);
    XtAddCallback(cancel_button, XmNactivateCallback, &ObjectConfig::exit_cb, this);
    XtAddCallback(help_button, XmNactivateCallback, &ObjectConfig::help_button_cb, this);
    // Activation means the Enter key, so a half-typed name does not reach name_changed_cb.
    XtAddCallback(name_text_field, XmNactivateCallback, &ObjectConfig::name_changed_cb, this);
    XtAddCallback(name_list, XmNbrowseSelectionCallback, &ObjectConfig::name_selected_cb, this);
    XtAddCallback(add_name_button, XmNactivateCallback, &ObjectConfig::add_name_button_cb, this);
    XtAddCallback(delete_name_button, XmNactivateCallback, &ObjectConfig::delete_name_button_cb,
                  this);
    XtAddCallback(add_button, XmNactivateCallback, &ObjectConfig::add_cb, this);
    // The four buttons share one callback, so the handler has to tell the protocol from the widget
    // it is given or from the state of the menu.
    for (Widget b : {snmp_agent_button, rpc_agent_button, mis_agent_button, cmip_agent_button})
        XtAddCallback(b, XmNactivateCallback, &ObjectConfig::protocol_change_cb, this);
    XtAddCallback(add_default_button, XmNactivateCallback, &ObjectConfig::add_default_cb, this);
    XtAddCallback(change_button, XmNactivateCallback, &ObjectConfig::change_cb, this);
    XtAddCallback(delete_button, XmNactivateCallback, &ObjectConfig::delete_cb, this);
    // Registering On alone is enough: in a radio box a click on Off also clears On and so fires
    // this callback. Registering both would run it twice for one click.
    XtAddCallback(propagate_status_on, XmNvalueChangedCallback, &ObjectConfig::propagate_status_cb,
                  this);
    // Fires on each edit of the text and also when the program sets it, for example through
    // show_path. Code that loads an object into the form has to expect bg_changed_cb to run.
    XtAddCallback(bg_bitmap_text, XmNvalueChangedCallback, &ObjectConfig::bg_changed_cb, this);
    XtAddCallback(bg_bitmap_file, XmNactivateCallback, &ObjectConfig::bg_bitmap_cb, this);
    XtAddCallback(bg_geo_text, XmNvalueChangedCallback, &ObjectConfig::bg_changed_cb, this);
    XtAddCallback(bg_geo_file, XmNactivateCallback, &ObjectConfig::bg_geo_cb, this);
    XtAddCallback(array_show_members, XmNactivateCallback, &ObjectConfig::array_show_cb, this);
    XtAddCallback(array_hide_members, XmNactivateCallback, &ObjectConfig::array_hide_cb, this);
    XtAddCallback(array_move_up_button, XmNactivateCallback, &ObjectConfig::array_move_up_cb, this);
    XtAddCallback(array_move_down_button, XmNactivateCallback, &ObjectConfig::array_move_down_cb,
                  this);
    // One click changes two toggles, the one that goes on and the one that goes off, so the
    // handler runs for each of them and has to look at the state. The layout and cell width groups
    // below are wired in the same way.
    for (Widget t : {array_orient_horiz, array_orient_vert})
        XtAddCallback(t, XmNvalueChangedCallback, &ObjectConfig::array_orientation_changed_cb,
                      this);
    for (Widget t : {array_num_col_square, array_num_col_custom})
        XtAddCallback(t, XmNvalueChangedCallback, &ObjectConfig::array_num_col_changed_cb, this);
    // The number takes effect on Enter, not while it is typed, so the layout does not pass through
    // 1 on the way to 12.
    XtAddCallback(array_num_col_chars, XmNactivateCallback, &ObjectConfig::array_num_col_chars_cb,
                  this);
    for (Widget t : {array_cell_fit, array_cell_custom})
        XtAddCallback(t, XmNvalueChangedCallback, &ObjectConfig::array_cell_changed_cb, this);
    XtAddCallback(array_cell_chars, XmNactivateCallback, &ObjectConfig::array_cell_chars_cb, this);
    XtAddCallback(monitor_add_button, XmNactivateCallback, &ObjectConfig::monitor_add_cb, this);
    XtAddCallback(monitor_remove_button, XmNactivateCallback, &ObjectConfig::monitor_remove_cb,
                  this);
    XtAddCallback(monitor_move_up_button, XmNactivateCallback, &ObjectConfig::monitor_move_up_cb,
                  this);
    XtAddCallback(monitor_move_down_button, XmNactivateCallback,
                  &ObjectConfig::monitor_move_down_cb, this);
    // No drag callback is registered, so the handler runs when the slider is released and not for
    // the values it passes on the way.
    XtAddCallback(rotation_scale, XmNvalueChangedCallback, &ObjectConfig::rotation_change_cb, this);
    // This callback comes before the text changes: the field still holds the old text and the call
    // data carries the new piece. It also fires when the program fills the fields, so loading an
    // object looks like typing unless the handler tells them apart.
    for (Widget t : {xvaltextfield, yvaltextfield, nsdd, nsmm, nsssss, ewdd, ewmm, ewssss})
        XtAddCallback(t, XmNmodifyVerifyCallback, &ObjectConfig::coord_change_cb, this);
    // One toggle of each pair is enough, as with the severity setting: choosing South changes
    // North too, and choosing West changes East.
    XtAddCallback(northbutton, XmNvalueChangedCallback, &ObjectConfig::coord_button_change_cb,
                  this);
    XtAddCallback(eastbutton, XmNvalueChangedCallback, &ObjectConfig::coord_button_change_cb, this);

    // Managed last, so that the box works out its layout once with all its children present
    // instead of again for each one added.
    XtManageChild(objedit_dialog);
}
