// Combo and spin boxes over XmComboBox and XmSimpleSpinBox.
#include "kits/spin_combo.h"

#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/SSpinB.h>
#include <Xm/SpinBP.h>

namespace kits {

namespace {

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
    for (int i = count; i >= 1; --i)
        XmComboBoxDeletePos(combo, i);
}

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
    auto *sb = reinterpret_cast<XmSpinBoxWidget>(spin);
    const XRectangle &up = sb->spinBox.up_arrow_rect;
    const XRectangle &down = sb->spinBox.down_arrow_rect;
    auto inside = [&](const XRectangle &r) {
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
    return r.width > 0 && r.height > 0;
}

} // namespace kits
