// The tab manager of the object configuration tool's forms on Motif's notebook: its tab buttons
// and its pages are paired by rank in creation order (the n-th tab shows the n-th page).
#pragma once

#include <X11/Intrinsic.h>

namespace kits {

// Created unmanaged; every child that is not a tab button is a page.
Widget create_tab_manager(Widget parent, const char *name, ArgList args = nullptr,
                          Cardinal num_args = 0);
bool is_tab_manager(Widget w);
// A managed tab button for the next page; its label is the button's label string.
Widget create_tab_button(Widget manager, const char *name, ArgList args = nullptr,
                         Cardinal num_args = 0);
// Numbers the tabs and the pages by rank; done by itself once the program is idle after the
// manager was created, and again by tab_manager_show. Call it after adding pages later.
void tab_manager_pair(Widget manager);
// Shows the page of rank `rank` (0 is the first); false when there is none.
bool tab_manager_show(Widget manager, int rank);
// The rank of the page shown, -1 when none is.
int tab_manager_current(Widget manager);
// The page of rank `rank`, or null.
Widget tab_manager_page(Widget manager, int rank);

} // namespace kits
