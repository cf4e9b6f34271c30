// The tab manager over XmNotebook: tabs and pages are numbered from 1 by rank as they come.
#include "kits/tab_manager.h"

#include "kits/idle_work.h"

#include <Xm/Notebook.h>
#include <Xm/PushB.h>

#include <vector>

namespace kits {

namespace {

// The children of one type (tabs or pages) so far.
int count_of(Widget manager, unsigned char type) {
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(manager, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    int count = 0;
    for (Cardinal i = 0; i < n; ++i) {
        unsigned char t = 0;
        XtVaGetValues(kids[i], XmNnotebookChildType, &t, nullptr);
        if (t == type)
            ++count;
    }
    return count;
}

} // namespace

void tab_manager_pair(Widget manager) {
    if (!is_tab_manager(manager))
        return;
    int current = 0;
    XtVaGetValues(manager, XmNcurrentPageNumber, &current, nullptr);
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(manager, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    // Copied first: renumbering may reorder the notebook's own list.
    std::vector<Widget> children(kids, kids + n);
    int tabs = 0, pages = 0;
    for (Widget child : children) {
        unsigned char type = 0;
        XtVaGetValues(child, XmNnotebookChildType, &type, nullptr);
        if (type == XmPAGE)
            XtVaSetValues(child, XmNpageNumber, ++pages, nullptr);
        else if (type == XmMAJOR_TAB)
            XtVaSetValues(child, XmNpageNumber, ++tabs, nullptr);
    }
    if (pages > 0)
        XtVaSetValues(manager, XmNfirstPageNumber, 1, XmNlastPageNumber, pages,
                      XmNcurrentPageNumber, current >= 1 && current <= pages ? current : 1,
                      nullptr);
}

Widget create_tab_manager(Widget parent, const char *name, ArgList args, Cardinal num_args) {
    Widget manager = XtCreateWidget(name, xmNotebookWidgetClass, parent, args, num_args);
    // Tabs along the top as on a tabbed form, without the notebook's binding, back pages and
    // page scroller.
    XtVaSetValues(manager, XmNbindingType, XmNONE, XmNbackPagePlacement, XmTOP_RIGHT,
                  XmNbackPageNumber, 0, XmNbackPageSize, 0, XmNorientation, XmVERTICAL,
                  nullptr);
    if (Widget scroller = XtNameToWidget(manager, "PageScroller"))
        XtUnmanageChild(scroller);
    detail::run_when_idle(manager, tab_manager_pair);
    return manager;
}

bool is_tab_manager(Widget w) { return w != nullptr && XtIsSubclass(w, xmNotebookWidgetClass); }

Widget create_tab_button(Widget manager, const char *name, ArgList args, Cardinal num_args) {
    if (!is_tab_manager(manager))
        return nullptr;
    Widget tab = XtCreateWidget(name, xmPushButtonWidgetClass, manager, args, num_args);
    XtVaSetValues(tab, XmNnotebookChildType, XmMAJOR_TAB, XmNpageNumber,
                  count_of(manager, XmMAJOR_TAB), nullptr);
    // The pages are the caller's own widgets: they are numbered when the program is idle.
    XtManageChild(tab);
    return tab;
}

bool tab_manager_show(Widget manager, int rank) {
    tab_manager_pair(manager);
    if (tab_manager_page(manager, rank) == nullptr)
        return false;
    XtVaSetValues(manager, XmNcurrentPageNumber, rank + 1, nullptr);
    return true;
}

int tab_manager_current(Widget manager) {
    if (!is_tab_manager(manager))
        return -1;
    int current = 0;
    XtVaGetValues(manager, XmNcurrentPageNumber, &current, nullptr);
    XmNotebookPageInfo info{};
    return XmNotebookGetPageInfo(manager, current, &info) != XmPAGE_INVALID &&
                   info.page_widget != nullptr
               ? current - 1
               : -1;
}

Widget tab_manager_page(Widget manager, int rank) {
    if (!is_tab_manager(manager) || rank < 0)
        return nullptr;
    XmNotebookPageInfo info{};
    if (XmNotebookGetPageInfo(manager, rank + 1, &info) == XmPAGE_INVALID)
        return nullptr;
    return info.page_widget;
}

} // namespace kits
