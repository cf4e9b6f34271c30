// The user-data editor's widgets and rows.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "user_data.h"

#include "KwCaption.h"
#include "fchooser.h"
#include "forms/form_util.h"
#include "pages.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <set>

// Builds a Motif frame that edits values as numbered groups of rows, each row a label and a text
// field, with Add and Delete buttons beside them. create makes the widgets and must come before
// create_data, which adds the rows and manages the frame. The text fields are the only store of
// the values: get_userdata reads them back, and remove_data reads them all, drops the chosen
// groups and rebuilds the rows. fit_height follows each change of rows. current_user_data names
// the editor for which the shared delete dialog was last opened, and delete_widget clears it.
UserData* current_user_data = nullptr;

namespace {

// The label widget keeps its own copy of the string, so the one made here is freed at once.
Widget label(Widget parent, const char* name, const std::string& text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    Widget w =
        XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
}

// Rows are editable and buttons active while a node is being created or when the modify flag is
// set; create and add_data both ask here.
bool may_edit() {
    return create_node || modify_desc_agent_type_status_access;
}

} // namespace

// A '.' anywhere in the title selects the suffix. title_ itself stays without it, so the delete
// dialog's title shows the plain name.
std::string UserData::frame_text(const std::string& title) {
    std::string text = title;
    if (title.find('.') != std::string::npos)
        text += oe_message(1002, " - KVN Backward Compatibility Data");
    return text;
}

// Makes the widgets unmanaged and manages them from the inside out at the end, so the layout is
// not redone for each one. The frame stays unmanaged until create_data has filled it. A null or
// empty name becomes "ud_frame".
void UserData::create(Widget parent, const char* name) {
    title_ = name && *name ? name : "ud_frame";
    const std::string text = frame_text(title_);
    frame = XtVaCreateWidget(text.c_str(), xmFrameWidgetClass, parent, XmNx, 3, XmNheight, 200,
                             nullptr);
    // A size of its own, set to fit the rows (fit_height): the scrolled window would otherwise
    // shrink to its rows when laid out.
    form = XtVaCreateWidget("ud_form", xmFormWidgetClass, frame, XmNheight, 200, XmNwidth, 500,
                            XmNresizePolicy, XmRESIZE_NONE, nullptr);
    scroll = XtVaCreateWidget("ud_scroll", xmScrolledWindowWidgetClass, form, XmNwidth, 380,
                              XmNheight, 200, XmNscrollingPolicy, XmAUTOMATIC, nullptr);
    Widget hbar = nullptr, vbar = nullptr;
    // With automatic scrolling the window makes its own scroll bars. They are fetched here to be
    // handed back unchanged to XmScrolledWindowSetAreas, which sets both bars together with the
    // work area.
    XtVaGetValues(scroll, XmNhorizontalScrollBar, &hbar, XmNverticalScrollBar, &vbar, nullptr);
    row_col = XtVaCreateWidget("ud_row_col", xmRowColumnWidgetClass, scroll, nullptr);
    caption = XtVaCreateWidget("ud_caption", kwCaptionWidgetClass, row_col, XmNmarginHeight, 4,
                               XmNverticalSpacing, 4, nullptr);

    XmString add = XmStringCreateLocalized(const_cast<char*>(oe_message(1000, " Add ")));
    XmString del = XmStringCreateLocalized(const_cast<char*>(oe_message(1001, "Delete ")));
    // Delete is made before Add because Add lines up its right edge with it, and the scrolled
    // window ends at its left side. The top offset of 60 is counted again in fit_height, so change
    // both together.
    del_button = XtVaCreateWidget("ud_del", xmPushButtonWidgetClass, form, XmNlabelString, del,
                                  XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 60,
                                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    add_button = XtVaCreateWidget("ud_add", xmPushButtonWidgetClass, form, XmNlabelString, add,
                                  XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10,
                                  XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, scroll,
                                  XmNleftOffset, 10, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                                  XmNrightWidget, del_button, nullptr);
    XmStringFree(add);
    XmStringFree(del);
    XtVaSetValues(scroll, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment,
                  XmATTACH_WIDGET, XmNrightWidget, del_button, XmNrightOffset, 10, nullptr);
    XmString title = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    title_label = XtVaCreateWidget("ud_title", xmLabelWidgetClass, frame, XmNlabelString, title,
                                   XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
    XmStringFree(title);

    // Both buttons carry this object as client data, so it must stay at the same address for as
    // long as they exist.
    XtAddCallback(add_button, XmNactivateCallback, &UserData::ud_add_cb, this);
    XtAddCallback(del_button, XmNactivateCallback, &UserData::ud_del_cb, this);
    XtManageChild(caption);
    XtManageChild(row_col);
    XmScrolledWindowSetAreas(scroll, hbar, vbar, row_col);
    XtManageChild(scroll);
    XtManageChild(add_button);
    XtManageChild(del_button);
    XtManageChild(form);
    XtManageChild(title_label);
    if (!may_edit()) {
        XtSetSensitive(add_button, False);
        XtSetSensitive(del_button, False);
    }
}

// The values are flat, group after group in the order of the member names. Rows are appended to
// those already there, so an editor that has rows must go through clear_data first, as
// recreate_data does. Without member names no rows are made.
void UserData::create_data(const std::vector<std::string>& member_names,
                           const std::vector<std::string>& values, int groups, char is_set) {
    member_names_ = member_names;
    is_set_ = is_set != 0;
    groups_ = 0;
    members_ = static_cast<int>(member_names.size());
    // A value that is not a set has a single, unnumbered group, so adding and deleting are
    // switched off; nothing in this class switches them on again.
    if (!is_set_) {
        XtSetSensitive(add_button, False);
        XtSetSensitive(del_button, False);
    }
    if (!member_names_.empty())
        add_data(groups, values);
    XtManageChild(frame);
    if (XtIsRealized(XtParent(frame)))
        XtRealizeWidget(frame);
    // If the parent is not realized yet, neither is the caption, and this call returns without
    // changing the sizes given in create.
    fit_height();
}

void UserData::fit_height() {
    // 200 pixels at most, as many groups as show there; fewer rows take only their height, but
    // never less than the two buttons need.
    constexpr int most = 200;
    // XtQueryGeometry fills the fields a widget has no preference for with its current size, so
    // the height is usable either way.
    auto preferred = [](Widget w) {
        XtWidgetGeometry g{};
        XtQueryGeometry(w, nullptr, &g);
        return static_cast<int>(g.height);
    };
    Dimension rc_margin = 0, shadow = 0, spacing = 0, bar = 0;
    XtVaGetValues(row_col, XmNmarginHeight, &rc_margin, nullptr);
    Widget hbar = nullptr;
    XtVaGetValues(scroll, XmNhorizontalScrollBar, &hbar, XmNshadowThickness, &shadow, XmNspacing,
                  &spacing, nullptr);
    if (hbar)
        XtVaGetValues(hbar, XmNheight, &bar, nullptr);
    // The caption widget lays its rows out once it is realized (Xt holds its change of
    // managed children until then): only then does it know their height.
    if (!XtIsRealized(caption))
        return;
    const int rows = preferred(caption) + 2 * rc_margin;
    // Say the caption wants 80, with row margin 3, shadow 0, spacing 4 and bar 20: rows is 86 and
    // wanted is 86 + 0 + 4 + 20 + 4 = 114.
    const int wanted = rows + 2 * shadow + spacing + bar + 4;
    const int buttons = 60 + preferred(del_button) + 10;
    // With a Delete button 25 high, buttons is 95, so a wanted height of 114 stays, 64 is raised
    // to 95 and 340 is cut to 200. The button minimum is applied last and wins even over the upper
    // limit.
    const auto height = static_cast<Dimension>(std::max(std::min(wanted, most), buttons));
    XtVaSetValues(scroll, XmNheight, height, nullptr);
    XtVaSetValues(form, XmNheight, height, nullptr);
    // The frame, unmanaged while it is filled, asks nothing of its form: its title, shadows and
    // margins go on top.
    Dimension frame_shadow = 0, frame_margin = 0, frame_margin_w = 0, form_width = 0;
    XtVaGetValues(frame, XmNshadowThickness, &frame_shadow, XmNmarginHeight, &frame_margin,
                  XmNmarginWidth, &frame_margin_w, nullptr);
    XtVaGetValues(form, XmNwidth, &form_width, nullptr);
    // The title takes the place of the top shadow when it is the taller. With height 114, title
    // 17, shadow 2 and no margin, the frame becomes 133 high.
    const int title = std::max(preferred(title_label), static_cast<int>(frame_shadow));
    XtVaSetValues(
        frame, XmNwidth, static_cast<Dimension>(form_width + 2 * (frame_shadow + frame_margin_w)),
        XmNheight, static_cast<Dimension>(height + title + frame_shadow + 2 * frame_margin),
        nullptr);
}

// Appends groups numbered on from groups_ and takes the values in order. Missing values give empty
// fields and surplus ones are ignored: members a and b, two groups and three values fill a[1],
// b[1] and a[2], leaving b[2] empty.
void UserData::add_data(int groups, const std::vector<std::string>& values) {
    // An editor without groups gets one empty group to type in; one that already has some is left
    // as it is.
    if (groups <= 0 && groups_ == 0)
        groups = 1;
    std::size_t next = 0;
    for (int g = 0; g < groups; ++g) {
        const int n = ++groups_;
        for (const std::string& member : member_names_) {
            std::string text = next < values.size() ? values[next++] : std::string();
            // The text field holds a single line, so line breaks become blanks, and get_userdata
            // later returns the blanks.
            std::replace(text.begin(), text.end(), '\n', ' ');
            const std::string number = "[" + std::to_string(n) + "]";
            // A member without a name still needs a label so that each field has one: the bare
            // group number for a set, a blank otherwise.
            Widget cap = member.empty()
                             ? label(caption, "fake", is_set_ ? number : " ")
                             : label(caption, "label", is_set_ ? member + number : member);
            Widget field = XtVaCreateManagedWidget("attribute", xmTextFieldWidgetClass, caption,
                                                   XmNcolumns, 100, XmNvalue, text.c_str(),
                                                   XmNeditable, may_edit() ? True : False, nullptr);
            // Both lists grow together, so index i in one belongs to index i in the other, and
            // group n starts at (n - 1) * members_. remove_data relies on this.
            captions_.push_back(cap);
            value_fields_.push_back(field);
        }
    }
}

// Drops the member names along with the rows, so a caller that wants to rebuild must copy them
// first. The is_set_ flag is kept.
void UserData::clear_data() {
    for (Widget w : value_fields_)
        XtDestroyWidget(w);
    for (Widget w : captions_)
        XtDestroyWidget(w);
    value_fields_.clear();
    captions_.clear();
    member_names_.clear();
    members_ = 0;
    groups_ = 0;
}

void UserData::recreate_data(const std::vector<std::string>& values) {
    // These copies must be taken before clear_data, which empties the originals.
    const std::vector<std::string> names = member_names_;
    const int members = members_;
    clear_data();
    // Only whole groups are kept: 7 values with 3 members give 2 groups and the last value is
    // dropped. A result of 0 still leaves one empty group through add_data, so deleting every
    // group ends with a blank one. The test avoids dividing by zero.
    const int groups = members > 0 ? static_cast<int>(values.size()) / members : 0;
    create_data(names, values, groups, is_set_ ? 1 : 0);
}

// Positions are group numbers counted from 1. The values come from the fields as they stand, so
// typed text in the remaining groups survives the rebuild, which also renumbers them.
void UserData::remove_data(const std::vector<int>& positions) {
    std::vector<std::string> values = get_userdata();
    // From the last group to the first, each once, so the earlier indexes stay right.
    const std::set<int> chosen(positions.begin(), positions.end());
    // With 2 members, 3 groups and positions 1 and 3, indexes 4 and 5 are erased first, then 0 and
    // 1. Old group 2 remains and becomes group 1.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        if (*it < 1 || *it > groups_)
            continue;
        const auto first = static_cast<std::size_t>((*it - 1) * members_);
        if (first + static_cast<std::size_t>(members_) <= values.size())
            values.erase(values.begin() + static_cast<long>(first),
                         values.begin() + static_cast<long>(first) + members_);
    }
    recreate_data(values);
}

std::vector<std::string> UserData::get_userdata() const {
    std::vector<std::string> out;
    for (Widget w : value_fields_) {
        // The widget returns an allocated copy, which must be released with XtFree once it is in
        // the list.
        char* text = XmTextFieldGetString(w);
        out.emplace_back(text ? text : "");
        XtFree(text);
    }
    return out;
}

// Gives one entry per label, empty when its text cannot be read, so the result keeps the same
// indexes as get_userdata.
std::vector<std::string> UserData::captions() const {
    std::vector<std::string> out;
    for (Widget w : captions_) {
        XmString label = nullptr;
        XtVaGetValues(w, XmNlabelString, &label, nullptr);
        char* text = nullptr;
        if (label && XmStringGetLtoR(label, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) &&
            text)
            out.emplace_back(text);
        else
            out.emplace_back();
        XtFree(text);
        // Reading the label string from the widget yields a copy that belongs to the caller, so it
        // is freed here.
        if (label)
            XmStringFree(label);
    }
    return out;
}

void UserData::delete_widget() {
    // Without this the shared pointer would still name an editor whose widgets are gone.
    if (current_user_data == this)
        current_user_data = nullptr;
    // Destroying the frame destroys all the widgets inside it as well. With the pointer reset, a
    // second call destroys nothing.
    if (frame)
        XtDestroyWidget(frame);
    frame = nullptr;
}

void UserData::ud_add_cb(Widget, void*) {
    // An empty value list gives a blank group after the existing ones, whose fields are not
    // touched. add_data does not resize, hence the call that follows.
    add_data(1, {});
    fit_height();
    if (object_page)
        object_page->changed = 1;
}

// Deletes nothing itself: it lists the group numbers in the shared dialog and shows it. If the
// dialog's list does not exist yet, the click has no effect.
void UserData::ud_del_cb(Widget, void*) {
    Widget list = del_obj_desc_dialog.del_list;
    if (!list)
        return;
    // The dialog serves several editors, so numbers left from an earlier opening must go first.
    XmListDeleteAllItems(list);
    for (int n = 1; n <= groups_; ++n) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(std::to_string(n).c_str()));
        // Position 0 appends at the end, so an item's place in the list, counted from 1, equals
        // its group number, the form remove_data takes.
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
    }
    // Set before the dialog is shown, so the pointer already names this editor when the user can
    // act there.
    current_user_data = this;
    const std::string title = "Object Properties: Delete " + title_;
    Widget shell = XtParent(del_obj_desc_dialog.del_template);
    if (shell)
        XtVaSetValues(shell, XmNtitle, title.c_str(), nullptr);
    kp_win_show(del_obj_desc_dialog.del_template);
    if (object_page)
        object_page->changed = 1;
}

// Xt calls a plain function, so this static version recovers the object from the client data
// registered in create and forwards to the member of the same name.
void UserData::ud_add_cb(Widget w, XtPointer client, XtPointer call) {
    static_cast<UserData*>(client)->ud_add_cb(w, call);
}

void UserData::ud_del_cb(Widget w, XtPointer client, XtPointer call) {
    static_cast<UserData*>(client)->ud_del_cb(w, call);
}
