// The combo box and spin box of the tools' forms on Motif 2.3's own widgets: a drop-down list
// whose items are appended once each, and a simple spin box with its own text field and arrows.
#pragma once

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

namespace kits {

// A combo box of the drop-down list kind (the text cannot be typed), created unmanaged.
Widget create_combo_box(Widget parent, const char *name, ArgList args = nullptr,
                        Cardinal num_args = 0);
bool is_combo_box(Widget w);
// Appends `text` unless the list already holds it; whether it was added.
bool combo_box_append(Widget combo, const char *text);
std::vector<std::string> combo_box_items(Widget combo);
// Selects the item at `position` (0 is the first); false when there is none.
bool combo_box_select(Widget combo, int position);
// The selected item's text; empty when none is selected.
std::string combo_box_selected(Widget combo);
void combo_box_clear(Widget combo);

// The pick-list combo box of the object configuration tool's forms: an editable combo box
// whose choices are set as one null-terminated list of texts, and whose choice callback runs
// when the user picks a choice.
constexpr int pick_combo_choice_reason = 232;
struct PickComboCallbackStruct {
    int reason; // pick_combo_choice_reason
    XEvent *event;
    int item_position; // 0 for the first choice
    Widget list;       // the list of choices, with the picked one selected
};
Widget create_pick_combo(Widget parent, const char *name, ArgList args = nullptr,
                         Cardinal num_args = 0);
// Replaces the choices with copies of a null-terminated list, in its order (the pick list that
// the combo wrapper's `set` pushes); a null list empties them. A typed text stays.
void pick_combo_set_list(Widget combo, const char *const *list);
void pick_combo_add_choice_callback(Widget combo, XtCallbackProc proc, XtPointer client);
Widget pick_combo_list(Widget combo);

// A spin box with one text field (a simple spin box), created unmanaged.
Widget create_spin_box(Widget parent, const char *name, ArgList args = nullptr,
                       Cardinal num_args = 0);
bool is_spin_box(Widget w);
Widget spin_box_text_field(Widget spin);
// The spin box's arrow that a pointer at (x, y) of the spin box's window is over: 1 the
// increment arrow, -1 the decrement arrow, 0 neither.
int spin_box_arrow_at(Widget spin, int x, int y);
// The middle of the increment (1) or decrement (-1) arrow in the spin box's window.
bool spin_box_arrow_centre(Widget spin, int which, int *x, int *y);

} // namespace kits
