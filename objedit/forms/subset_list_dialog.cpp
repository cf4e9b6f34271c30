// The two-list chooser's form on Motif; its callbacks do nothing here.
#include "forms/subset_list_dialog.h"

#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushB.h>

#include "forms/form_util.h"

using namespace oe_form;

// Builds a chooser of three columns inside one form whose width is divided into 100 parts: a list
// on the left, the Add and Remove buttons in the middle and a second list on the right. One helper
// lays out both list columns and hands the widgets back through pointers to the object's fields.
// create() makes the containers first, then their contents, and connects the six buttons last,
// when they all exist. Each button carries the object as its client data, so the object has to
// outlive the widgets.
void SubsetListDialog::right_deselect_all_cb(Widget, XtPointer) {}
void SubsetListDialog::right_select_all_cb(Widget, XtPointer) {}
void SubsetListDialog::left_deselect_all_cb(Widget, XtPointer) {}
void SubsetListDialog::left_select_all_cb(Widget, XtPointer) {}
void SubsetListDialog::remove_cb(Widget, XtPointer) {}
void SubsetListDialog::add_cb(Widget, XtPointer) {}

namespace {

// A built-in text (the chooser's labels are not in the catalogue).
Widget plain(WidgetClass cls, Widget parent, const char* name, const char* text, Res res) {
    // The cast is there because Motif declares the parameter without const; the text is only read
    // and copied into the compound string.
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Widget w = widget(cls, name, parent, res);
    // Set after creation, so this text wins over any label that `res` might carry.
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    // The label widget keeps its own copy of the compound string, so this one has to be freed here
    // or it would leak on each call.
    XmStringFree(s);
    return w;
}

// One side: a label, the list below it and its Select All and Deselect All buttons at the foot.
void side(Widget side_form, const char* label_name, const char* label_text, const char* list_name,
          const char* buttons_name, const char* select_name, const char* deselect_name,
          Widget* label_out, Widget* list_out, Widget* buttons_out, Widget* select_out,
          Widget* deselect_out) {
    *label_out = plain(xmLabelGadgetClass, side_form, label_name, label_text,
                       {{XmNalignment, XmALIGNMENT_BEGINNING},
                        {XmNtopAttachment, XmATTACH_FORM},
                        {XmNleftAttachment, XmATTACH_FORM},
                        {XmNrightAttachment, XmATTACH_FORM}});
    *buttons_out = form(side_form, buttons_name,
                        {{XmNfractionBase, 2},
                         {XmNleftAttachment, XmATTACH_FORM},
                         {XmNrightAttachment, XmATTACH_FORM},
                         {XmNbottomAttachment, XmATTACH_FORM}});
    *select_out = plain(xmPushButtonWidgetClass, *buttons_out, select_name, "Select All",
                        {{XmNleftAttachment, XmATTACH_FORM},
                         {XmNrightAttachment, XmATTACH_POSITION},
                         {XmNrightPosition, 1},
                         {XmNtopAttachment, XmATTACH_FORM},
                         {XmNbottomAttachment, XmATTACH_FORM}});
    *deselect_out = plain(xmPushButtonWidgetClass, *buttons_out, deselect_name, "Deselect All",
                          {{XmNleftAttachment, XmATTACH_POSITION},
                           {XmNleftPosition, 1},
                           {XmNleftOffset, 4},
                           {XmNrightAttachment, XmATTACH_FORM},
                           {XmNtopAttachment, XmATTACH_FORM},
                           {XmNbottomAttachment, XmATTACH_FORM}});
    *list_out = scrolled_list(side_form, list_name, {{XmNselectionPolicy, XmEXTENDED_SELECT}},
                              {{XmNtopAttachment, XmATTACH_WIDGET},
                               {XmNtopWidget, oe_w(*label_out)},
                               {XmNtopOffset, 2},
                               {XmNleftAttachment, XmATTACH_FORM},
                               {XmNrightAttachment, XmATTACH_FORM},
                               {XmNbottomAttachment, XmATTACH_WIDGET},
                               {XmNbottomWidget, oe_w(*buttons_out)},
                               {XmNbottomOffset, 4}});
}

} // namespace

// Fills in the widget fields, which are null before this runs. The order matters, as a widget must
// exist before another can be its child or be attached to it.
void SubsetListDialog::create(Widget parent, char*) {
    // XtVaCreateWidget leaves the form unmanaged, so it does not show until it is managed
    // elsewhere. The fraction base of 100 makes every attachment position below a percentage of
    // the form's size.
    members_top_form = XtVaCreateWidget("members_top_form", xmFormWidgetClass, parent,
                                        XmNfractionBase, 100, nullptr);
    // Stored before the next call, which takes no argument and so can learn of the root only
    // through the object.
    _xd_rootwidget = members_top_form;
    xd_watch_root();
    // Takes the width from 0 to 40 and the full height, so the list grows with the window.
    set_list_form = form(members_top_form, "set_list_form",
                         {{XmNtopAttachment, XmATTACH_FORM},
                          {XmNbottomAttachment, XmATTACH_FORM},
                          {XmNleftAttachment, XmATTACH_FORM},
                          {XmNrightAttachment, XmATTACH_POSITION},
                          {XmNrightPosition, 40}});
    // The helper makes the label and the button row before the list, because the list is attached
    // to both and takes the height left between them. The button row has a fraction base of 2, so
    // position 1 is its middle and the two buttons share the width equally.
    side(set_list_form, "left_label", "Available Privilege Groups:", "all_scroll", "form4",
         "left_select_button", "left_deselect_button", &left_label, &all_scroll, &form4,
         &left_select_button, &left_deselect_button);
    // Runs from 41 to 59, which leaves a gap of one part to each list column. It has no bottom
    // attachment, so its top stays at 30 percent of the height and its own height follows from the
    // two buttons.
    form7 = form(members_top_form, "form7",
                 {{XmNtopAttachment, XmATTACH_POSITION},
                  {XmNtopPosition, 30},
                  {XmNleftAttachment, XmATTACH_POSITION},
                  {XmNleftPosition, 41},
                  {XmNrightAttachment, XmATTACH_POSITION},
                  {XmNrightPosition, 59}});
    add_button = plain(xmPushButtonWidgetClass, form7, "add_button", "Add >>",
                       {{XmNtopAttachment, XmATTACH_FORM},
                        {XmNleftAttachment, XmATTACH_FORM},
                        {XmNrightAttachment, XmATTACH_FORM}});
    // Hangs 8 pixels below the Add button, which must therefore already exist.
    remove_button = plain(xmPushButtonWidgetClass, form7, "remove_button", "Remove<<",
                          {{XmNtopAttachment, XmATTACH_WIDGET},
                           {XmNtopWidget, oe_w(add_button)},
                           {XmNtopOffset, 8},
                           {XmNleftAttachment, XmATTACH_FORM},
                           {XmNrightAttachment, XmATTACH_FORM}});
    // Starts at 60 and ends at the form's edge, so it is as wide as the left column's 40 parts.
    subset_list_form = form(members_top_form, "subset_list_form",
                            {{XmNtopAttachment, XmATTACH_FORM},
                             {XmNbottomAttachment, XmATTACH_FORM},
                             {XmNleftAttachment, XmATTACH_POSITION},
                             {XmNleftPosition, 60},
                             {XmNrightAttachment, XmATTACH_FORM}});
    side(subset_list_form, "right_label", "Privilege Group of User:", "members_scroll", "form6",
         "right_select_button", "right_deselect_button", &right_label, &members_scroll, &form6,
         &right_select_button, &right_deselect_button);

    // The name is overloaded, and the callback type that XtAddCallback expects picks the
    // three-argument form. That form needs `this` as client data to find the object.
    XtAddCallback(left_select_button, XmNactivateCallback, &SubsetListDialog::left_select_all_cb,
                  this);
    XtAddCallback(left_deselect_button, XmNactivateCallback,
                  &SubsetListDialog::left_deselect_all_cb, this);
    XtAddCallback(add_button, XmNactivateCallback, &SubsetListDialog::add_cb, this);
    XtAddCallback(remove_button, XmNactivateCallback, &SubsetListDialog::remove_cb, this);
    XtAddCallback(right_select_button, XmNactivateCallback, &SubsetListDialog::right_select_all_cb,
                  this);
    XtAddCallback(right_deselect_button, XmNactivateCallback,
                  &SubsetListDialog::right_deselect_all_cb, this);
}
