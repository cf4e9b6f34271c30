// The property window's generated form: the name and object list, the type menu and the four
// tabbed pages (agents, display, coordinates, stored data) in one application shell.
#pragma once

#include "forms/form_callback.h"
#include "kits/xd_runtime.h"

// Names as the form gives them.
// NOLINTBEGIN(readability-identifier-naming)
class ObjectConfig : public xd_XtWidget_c {
public:
    // The shell and its whole tree, managed but not realised. `app_class` null means
    // "QX_objedit".
    virtual void create(Display* display, char* app_name, int argc, char** argv, char* app_class);
    // Xt hands a callback only a widget, one client pointer and the call data, so a form has to
    // pass its own `this` as the client pointer, as the create methods in small_dialogs.cpp do.
    // The class name is an argument of each entry, so a line copied to another form must have it
    // changed.
    OE_FORM_CALLBACK(ObjectConfig, bg_changed_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_cell_chars_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_num_col_chars_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_cell_changed_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_num_col_changed_cb)
    OE_FORM_CALLBACK(ObjectConfig, bg_bitmap_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_move_down_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_move_up_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_hide_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_show_cb)
    OE_FORM_CALLBACK(ObjectConfig, rotation_change_cb)
    OE_FORM_CALLBACK(ObjectConfig, protocol_change_cb)
    OE_FORM_CALLBACK(ObjectConfig, propagate_status_cb)
    OE_FORM_CALLBACK(ObjectConfig, name_selected_cb)
    OE_FORM_CALLBACK(ObjectConfig, name_changed_cb)
    OE_FORM_CALLBACK(ObjectConfig, coord_button_change_cb)
    OE_FORM_CALLBACK(ObjectConfig, coord_change_cb)
    OE_FORM_CALLBACK(ObjectConfig, exit_cb)
    OE_FORM_CALLBACK(ObjectConfig, add_name_button_cb)
    OE_FORM_CALLBACK(ObjectConfig, bg_geo_cb)
    OE_FORM_CALLBACK(ObjectConfig, array_orientation_changed_cb)
    OE_FORM_CALLBACK(ObjectConfig, change_cb)
    OE_FORM_CALLBACK(ObjectConfig, delete_cb)
    OE_FORM_CALLBACK(ObjectConfig, add_cb)
    OE_FORM_CALLBACK(ObjectConfig, add_default_cb)
    OE_FORM_CALLBACK(ObjectConfig, monitor_move_up_cb)
    OE_FORM_CALLBACK(ObjectConfig, monitor_move_down_cb)
    OE_FORM_CALLBACK(ObjectConfig, monitor_remove_cb)
    OE_FORM_CALLBACK(ObjectConfig, monitor_add_cb)
    OE_FORM_CALLBACK(ObjectConfig, delete_name_button_cb)
    OE_FORM_CALLBACK(ObjectConfig, help_button_cb)
    OE_FORM_CALLBACK(ObjectConfig, apply_button_cb)
    OE_FORM_CALLBACK(ObjectConfig, ok_button_cb)

    Widget objedit_dialog = nullptr;
    // These handles, like the others in the class, are null until something assigns them, so a use
    // before create meets a null Widget. A Widget is a plain pointer that owns nothing: Xt
    // destroys children along with their parent, and a handle kept here would then dangle.
    Widget ok_button = nullptr, apply_button = nullptr, cancel_button = nullptr,
           help_button = nullptr;
    Widget main_form = nullptr;
    Widget top_frame = nullptr, top_form = nullptr, widget6 = nullptr;
    Widget name_label = nullptr, name_text_field = nullptr, list_label = nullptr,
           name_list = nullptr;
    Widget rowcol1 = nullptr, add_name_button = nullptr, label17 = nullptr,
           delete_name_button = nullptr, label1 = nullptr;
    // In Motif a cascade button opens its pane through XmNsubMenuId, and the pane is a child of
    // the menu bar, not of the cascade. The pane therefore has to exist before the cascade can
    // refer to it, and both need a handle.
    Widget frame2 = nullptr, type_frame_label = nullptr, form1 = nullptr, type_pixmap = nullptr,
           widget12 = nullptr, label10 = nullptr, menuBar1 = nullptr, type_menu_cascade = nullptr,
           type_pulldown = nullptr;
    // The pages below share one pattern of handles: a `_btn`, a `_scroll` and a form. The form of
    // the last page is object_desc_form, although its other two handles start with `descr_`.
    Widget bot_frame = nullptr, tab_form = nullptr, tab_mgr = nullptr, prop_label = nullptr;
    // Agents page.
    Widget agent_btn = nullptr, agent_scroll = nullptr, agent_form = nullptr,
           agent_frame1 = nullptr, agent_form1 = nullptr, rowcol15 = nullptr;
    Widget label12 = nullptr, label13 = nullptr, label14 = nullptr, label19 = nullptr,
           label20 = nullptr;
    // There is one button handle for each of the four protocols but a single protocol_change_cb
    // for the menu, so another protocol needs its own handle here as well as handling in that
    // callback.
    Widget add_button = nullptr, protocol_option_menu = nullptr, protocol_menu = nullptr,
           snmp_agent_button = nullptr, rpc_agent_button = nullptr, mis_agent_button = nullptr,
           cmip_agent_button = nullptr, add_default_button = nullptr, agent_lbl1 = nullptr;
    Widget agent_form2 = nullptr, table_frame = nullptr, change_button = nullptr,
           delete_button = nullptr, agent_lbl2 = nullptr;
    // Display page.
    Widget display_btn = nullptr, display_scroll = nullptr, display_form = nullptr,
           widget8 = nullptr;
    // The label and the radio box say severity while the buttons and propagate_status_cb say
    // status, so a search for one word misses half of the set. In a Motif radio box one click
    // changes two toggles, the old one going off and the new one coming on, and a value-changed
    // handler on both is called for each; it has to look at the set state to act once.
    Widget propagate_severity_label = nullptr, propagate_severity_radio = nullptr,
           propagate_status_on = nullptr, propagate_status_off = nullptr;
    // The bitmap handles and the geo handles that follow are parallel sets of label, form, text
    // and file. Each set has a callback of its own, bg_bitmap_cb and bg_geo_cb, beside the common
    // bg_changed_cb.
    Widget bg_bitmap_label = nullptr, bg_bitmap_form = nullptr, bg_bitmap_text = nullptr,
           bg_bitmap_file = nullptr;
    Widget bg_geo_label = nullptr, bg_geo_form = nullptr, bg_geo_text = nullptr,
           bg_geo_file = nullptr;
    // Two lists with the buttons that go between them and reorder them. The callbacks for this set
    // are array_hide_cb, array_show_cb, array_move_up_cb and array_move_down_cb.
    Widget array_form = nullptr, array_hide_label = nullptr, array_hide_list = nullptr,
           rowcol5 = nullptr, array_show_members = nullptr, array_hide_members = nullptr,
           array_show_list = nullptr, rowcol6 = nullptr, array_move_up_button = nullptr,
           array_move_down_button = nullptr, array_show_label = nullptr, widget11 = nullptr;
    Widget array_orient_label = nullptr, array_orient_radio = nullptr, array_orient_horiz = nullptr,
           array_orient_vert = nullptr;
    // A choice between a preset and a custom value, with a text widget for the custom one. The
    // array_cell handles repeat the pattern, and both sets have a `_changed_cb` and a separate
    // `_chars_cb`, so a change to how one set works usually has to be made to the other.
    Widget array_num_col_label = nullptr, form6 = nullptr, array_num_col_radio = nullptr,
           array_num_col_square = nullptr, array_num_col_custom = nullptr, rowcol7 = nullptr,
           array_num_col_chars = nullptr, layout_label = nullptr;
    // The form names three labels "array_cell_label" (cell width, cell height, pixels); this is
    // the first.
    Widget array_cell_label = nullptr, form7 = nullptr, array_cell_radio = nullptr,
           array_cell_fit = nullptr, array_cell_custom = nullptr, rowcol8 = nullptr,
           array_cell_chars = nullptr, array_cell_chars_label = nullptr, rowcol9 = nullptr,
           array_height_value = nullptr;
    // The same arrangement of two lists as in the array set, but the words differ: here the moves
    // are called add and remove, not show and hide, and the lists themselves, hide_members_list
    // and show_members_list, carry no `monitor_` prefix.
    Widget monitor_form = nullptr, monitor_hide_members_label = nullptr,
           hide_members_list = nullptr, rowcol2 = nullptr, monitor_add_button = nullptr,
           monitor_remove_button = nullptr, monitor_show_members_label = nullptr,
           show_members_list = nullptr, rowcol3 = nullptr, monitor_move_up_button = nullptr,
           monitor_move_down_button = nullptr, rowcol4 = nullptr, label3 = nullptr,
           rotation_scale = nullptr;
    // Coordinates page.
    Widget coord_btn = nullptr, coord_scroll = nullptr, coord_form = nullptr, widget4 = nullptr,
           logicallabel = nullptr, rowcol10 = nullptr, xvaltextfield = nullptr, xvallabel = nullptr,
           yvaltextfield = nullptr, yvallabel = nullptr, rowcol11 = nullptr,
           geographylabel = nullptr, geo_example_label = nullptr, coordgeorowcol = nullptr,
           rowcol12 = nullptr, nsdd = nullptr, nsmm = nullptr, nsssss = nullptr,
           nsradiobox = nullptr, northbutton = nullptr, southbutton = nullptr, rowcol13 = nullptr,
           ewdd = nullptr, ewmm = nullptr, ewssss = nullptr, ewradiobox = nullptr,
           eastbutton = nullptr, westbutton = nullptr;
    // Stored data page.
    Widget descr_btn = nullptr, descr_scroll = nullptr, object_desc_form = nullptr,
           user_data_row_col = nullptr;

protected:
    // What the links of this form act on: its shell.
    Widget link_target_ = nullptr;
};
// NOLINTEND(readability-identifier-naming)
