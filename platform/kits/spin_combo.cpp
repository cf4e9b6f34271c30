// Combo and spin boxes over XmComboBox and XmSimpleSpinBox.
#include "kits/spin_combo.h"

#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/SSpinB.h>
#include <Xm/SpinBP.h>

namespace kits {

namespace {

// Wraps Motif's combo and spin boxes in functions that test the class of the widget they are given
// and answer with false, zero, null or something empty for another kind. Positions here count from
// 0, while Motif's list calls count from 1. A pick travels from the combo box's selection callback
// through choice_relay, which drops the program's own changes, to the procedure registered with
// pick_combo_add_choice_callback.
std::string text_of(XmString s) {
    char *text = static_cast<char *>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

Widget combo_list(Widget combo) {
    Widget list = nullptr;
    XtVaGetValues(combo, XmNlist, &list, nullptr);
    return list;
}

} // namespace

Widget create_combo_box(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    Widget combo = XmCreateDropDownList(parent, const_cast<char *>(name), args, num_args);
    return combo;
}

bool is_combo_box(Widget w) { return w != nullptr && XtIsSubclass(w, xmComboBoxWidgetClass); }

bool combo_box_append(Widget combo, const char *text) {
    if (!is_combo_box(combo) || text == nullptr)
        return false;
    XmString item = XmStringCreateLocalized(const_cast<char *>(text));
    Widget list = combo_list(combo);
    // Looked up first so that the result can tell a duplicate from a new item; position 0 in the
    // call below means the end of the list.
    bool there = list != nullptr && XmListItemExists(list, item);
    if (!there)
        XmComboBoxAddItem(combo, item, 0, False);
    XmStringFree(item);
    return !there;
}

std::vector<std::string> combo_box_items(Widget combo) {
    std::vector<std::string> out;
    if (!is_combo_box(combo))
        return out;
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(combo, XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i)
        out.push_back(text_of(items[i]));
    return out;
}

bool combo_box_select(Widget combo, int position) {
    if (!is_combo_box(combo))
        return false;
    int count = 0;
    XtVaGetValues(combo, XmNitemCount, &count, nullptr);
    if (position < 0 || position >= count)
        return false;
    XtVaSetValues(combo, XmNselectedPosition, position, nullptr);
    return true;
}

std::string combo_box_selected(Widget combo) {
    if (!is_combo_box(combo))
        return {};
    XmString selected = nullptr;
    XtVaGetValues(combo, XmNselectedItem, &selected, nullptr);
    // With no items the result is empty, whatever the widget still reports as selected.
    int count = 0;
    XtVaGetValues(combo, XmNitemCount, &count, nullptr);
    // The combo box hands out a copy.
    std::string text = selected != nullptr && count > 0 ? text_of(selected) : std::string();
    XmStringFree(selected);
    return text;
}

void combo_box_clear(Widget combo) {
    if (!is_combo_box(combo))
        return;
    int count = 0;
    XtVaGetValues(combo, XmNitemCount, &count, nullptr);
    // From the last position to the first, because each deletion moves the later items up by one;
    // three items go as 3, 2, 1.
    for (int i = count; i >= 1; --i)
        XmComboBoxDeletePos(combo, i);
}

namespace {

// Xt hands a callback one client pointer, so this carries the procedure together with the client
// data it expects.
struct ChoiceCallback {
    XtCallbackProc proc;
    XtPointer client;
};

void choice_relay(Widget combo, XtPointer client, XtPointer call) {
    auto *cb = static_cast<XmComboBoxCallbackStruct *>(call);
    auto *choice = static_cast<ChoiceCallback *>(client);
    // Only the user's picks from the list, not the program's changes nor a typed text that
    // is no choice. The list's selection says which choice it was.
    if (cb == nullptr || cb->event == nullptr)
        return;
    Widget list = combo_list(combo);
    int *positions = nullptr, count = 0;
    if (list == nullptr || !XmListGetSelectedPos(list, &positions, &count))
        return;
    // The list counts from 1, so its third entry becomes choice 2.
    int position = count > 0 ? positions[0] - 1 : -1;
    XtFree(reinterpret_cast<char *>(positions));
    if (position < 0)
        return;
    // Lives on the stack, so the procedure must copy what it wants to keep past its return.
    PickComboCallbackStruct data{pick_combo_choice_reason, cb->event, position, list};
    choice->proc(combo, choice->client, &data);
}

void choice_freed(Widget, XtPointer client, XtPointer) {
    delete static_cast<ChoiceCallback *>(client);
}

} // namespace

// The text field of this box is editable, unlike that of create_combo_box, so its text need not be
// one of the items.
Widget create_pick_combo(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    return XmCreateDropDownComboBox(parent, const_cast<char *>(name), args, num_args);
}

void pick_combo_set_list(Widget combo, const char *const *list) {
    if (!is_combo_box(combo))
        return;
    std::vector<XmString> items;
    for (const char *const *p = list; p != nullptr && *p != nullptr; ++p)
        items.push_back(XmStringCreateLocalized(const_cast<char *>(*p)));
    XtVaSetValues(combo, XmNitems, items.empty() ? nullptr : items.data(), XmNitemCount,
                  static_cast<int>(items.size()), nullptr);
    // The widget has made its own copies by now, so these can go. A null or empty list leaves the
    // box without items.
    for (XmString item : items)
        XmStringFree(item);
}

void pick_combo_add_choice_callback(Widget combo, XtCallbackProc proc, XtPointer client) {
    if (!is_combo_box(combo) || proc == nullptr)
        return;
    // The same pointer goes to both callbacks: choice_relay uses it and choice_freed deletes it
    // when the combo box is destroyed. Each call adds a further procedure.
    auto *choice = new ChoiceCallback{proc, client};
    XtAddCallback(combo, XmNselectionCallback, choice_relay, choice);
    XtAddCallback(combo, XmNdestroyCallback, choice_freed, choice);
}

Widget pick_combo_list(Widget combo) { return is_combo_box(combo) ? combo_list(combo) : nullptr; }

Widget create_spin_box(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    return XmCreateSimpleSpinBox(parent, const_cast<char *>(name), args, num_args);
}

bool is_spin_box(Widget w) { return w != nullptr && XtIsSubclass(w, xmSimpleSpinBoxWidgetClass); }

Widget spin_box_text_field(Widget spin) {
    if (!is_spin_box(spin))
        return nullptr;
    Widget text = nullptr;
    XtVaGetValues(spin, XmNtextField, &text, nullptr);
    return text;
}

int spin_box_arrow_at(Widget spin, int x, int y) {
    if (!is_spin_box(spin))
        return 0;
    // The arrow rectangles are read from Motif's private widget record, so the cast depends on the
    // class test above.
    auto *sb = reinterpret_cast<XmSpinBoxWidget>(spin);
    const XRectangle &up = sb->spinBox.up_arrow_rect;
    const XRectangle &down = sb->spinBox.down_arrow_rect;
    auto inside = [&](const XRectangle &r) {
        // Left and top edges count, right and bottom do not: x 10 and width 8 cover 10 to 17.
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };
    if (inside(up))
        return 1;
    if (inside(down))
        return -1;
    return 0;
}

bool spin_box_arrow_centre(Widget spin, int which, int *x, int *y) {
    if (!is_spin_box(spin) || (which != 1 && which != -1))
        return false;
    auto *sb = reinterpret_cast<XmSpinBoxWidget>(spin);
    const XRectangle &r = which > 0 ? sb->spinBox.up_arrow_rect : sb->spinBox.down_arrow_rect;
    *x = r.x + r.width / 2;
    *y = r.y + r.height / 2;
    // An arrow without area gives false, though x and y have been written by then; neither pointer
    // may be null. With x 10 and width 8 the centre is 14.
    return r.width > 0 && r.height > 0;
}

} // namespace kits
