// Menu components built from menu item lists.
#include "guikit/menu_bar.h"

#include <Xm/CascadeB.h>
#include <Xm/RowColumn.h>
#include <strings.h>

#include <algorithm>

#include "guikit/cmd.h"

// Turns menu descriptions into Motif widgets whose entries are bound to commands. Each component
// creates or finds a pane and hands it, with the item list and the styles it accepts, to a shared
// filling routine. That routine makes a command interface for each accepted push, toggle or
// separator entry with a suitable command and records it in the component's own list, which
// deletes the survivors at the end. Panes are found again through the cascade's sub-menu resource,
// so a pane must be attached before entries are added.
MenuItem::MenuItem(Cmd* c, ITEMStyle s) : cmd(c), style(s), name(c ? c->getName() : "") {}

// cmd stays null for a sub-menu entry, so the entry is told by its style and subList.
MenuItem::MenuItem(MenuItemList* sub, const char* n)
    : subList(sub), style(SUBMENU_ITEM), name(n ? n : "") {}

// The list owns the item but not the command, which the item merely points to.
void MenuItemList::addItem(Cmd* cmd, ITEMStyle style) {
    items.push_back(std::make_unique<MenuItem>(cmd, style));
}

void MenuItemList::addItem(MenuItemList* subList, const char* name) {
    items.push_back(std::make_unique<MenuItem>(subList, name));
}

MenuInterfaces::~MenuInterfaces() {
    // Each interface takes itself out of the list as it is deleted.
    while (!list.empty()) {
        // The loop ends only because deletion shrinks the list, which relies on add() having given
        // the interface its owner list.
        delete list.back();
    }
}

// The interface keeps the address of list, so this object must stay where it is while interfaces
// live; copying is deleted for that reason.
void MenuInterfaces::add(CmdInterface* ci) {
    ci->setOwnerList(&list);
    list.push_back(ci);
}

void MenuInterfaces::fill(Widget pane, MenuItemList* items, const std::vector<int>& styles) {
    if (pane == nullptr || items == nullptr) {
        return;
    }
    for (const auto& item : items->items) {
        int style = item->style;
        // A style the component does not accept is skipped silently, along with any sub-menu below
        // it.
        if (std::find(styles.begin(), styles.end(), style) == styles.end()) {
            continue;
        }
        // Yields null both for a missing command and for one that is not a CheckCmd, so the toggle
        // cases need just one test.
        auto* check = dynamic_cast<CheckCmd*>(item->cmd);
        switch (style) {
        case PUSH_ITEM:
            if (item->cmd != nullptr) {
                add(new PushBtnInterface(pane, item->cmd, 1));
            }
            break;
        case TOGGLE_ITEM:
        case ONE_OF_MANY_ITEM:
            if (check != nullptr) {
                auto* t = new ToggleBtnInterface(pane, check, 1);
                if (style == ONE_OF_MANY_ITEM) {
                    // Changes only the indicator's look; nothing here switches the other entries
                    // off.
                    XtVaSetValues(t->baseWidget(), XmNindicatorType, XmONE_OF_MANY, nullptr);
                }
                add(t);
            }
            break;
        case INVERSE_TOGGLE_ITEM:
            if (check != nullptr) {
                auto* t = new ToggleBtnAltInterface(pane, check, 1);
                XtVaSetValues(t->baseWidget(), XmNindicatorType, XmONE_OF_MANY, nullptr);
                add(t);
            }
            break;
        case SEPARATOR_ITEM:
            // Even a separator needs a command, since its interface is built around one; without
            // it no line appears.
            if (item->cmd != nullptr) {
                add(new SepInterface(pane, item->cmd, 1));
            }
            break;
        case SUBMENU_ITEM: {
            // A cascade in the pane with a pull-down of its own, filled by the same rules.
            Widget sub =
                XmCreatePulldownMenu(pane, const_cast<char*>(item->name.c_str()), nullptr, 0);
            // The pane has to exist before the cascade that names it in XmNsubMenuId.
            Widget cascade = XtVaCreateManagedWidget(item->name.c_str(), xmCascadeButtonWidgetClass,
                                                     pane, XmNsubMenuId, sub, nullptr);
            (void)cascade;
            // Nested entries join the same flat list, so one destructor covers all depths. A null
            // subList leaves an empty pane, and a list must not contain itself or the recursion
            // would not end.
            fill(sub, item->subList, styles);
            break;
        }
        default:
            break;
        }
    }
}

namespace {
// Null for no widget or no attached pane; fill() then returns without adding entries.
Widget paneOf(Widget w) {
    Widget pane = nullptr;
    if (w != nullptr) {
        XtVaGetValues(w, XmNsubMenuId, &pane, nullptr);
    }
    return pane;
}
} // namespace

MenuBar::MenuBar(Widget parent, const char* name) : Component(name) {
    widget_ = XmCreateMenuBar(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    installDestroyHandler();
}

MenuBar::~MenuBar() = default;

// The match is exact and case-sensitive. The returned cell stays at its address when later
// pull-downs are added, because cells_ holds pointers.
MenuCell* MenuBar::findCell(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (auto& cell : cells_) {
        if (cell->name == name) {
            return cell.get();
        }
    }
    return nullptr;
}

void MenuBar::addItemList(MenuItemList* list, const char* name) {
    if (widget_ == nullptr || list == nullptr || name == nullptr) {
        return;
    }
    MenuCell* cell = findCell(name);
    Widget pane = nullptr;
    Widget cascade = nullptr;
    // An existing pull-down gets the new entries in its present pane; the list's tearOff is read
    // only when the pull-down is first made.
    if (cell != nullptr) {
        cascade = cell->cascade;
        pane = paneOf(cascade);
    } else {
        pane = XmCreatePulldownMenu(widget_, const_cast<char*>(name), nullptr, 0);
        if (list->tearOff) {
            XtVaSetValues(pane, XmNtearOffModel, XmTEAR_OFF_ENABLED, nullptr);
        }
        // Created unmanaged and managed at the end, so the button is shown with its pane already
        // filled.
        cascade = XtVaCreateWidget(name, xmCascadeButtonWidgetClass, widget_, XmNsubMenuId, pane,
                                   nullptr);
        // An empty pull-down is greyed out until a later call brings items.
        if (list->items.empty()) {
            XtSetSensitive(cascade, False);
        }
        cells_.push_back(std::make_unique<MenuCell>(cascade, name));
        // Motif places the help widget apart at the end of the bar. Case is ignored here, unlike
        // in findCell(), so "Help" and "help" would be two pull-downs.
        if (strcasecmp(name, "help") == 0) {
            XtVaSetValues(widget_, XmNmenuHelpWidget, cascade, nullptr);
        }
    }
    if (!list->items.empty()) {
        // This also undoes an earlier deactivate() of the same pull-down.
        XtSetSensitive(cascade, True);
    }
    interfaces_.fill(pane, list,
                     {PUSH_ITEM, TOGGLE_ITEM, ONE_OF_MANY_ITEM, SEPARATOR_ITEM, SUBMENU_ITEM,
                      INVERSE_TOGGLE_ITEM});
    XtManageChild(cascade);
}

void MenuBar::deactivate(const char* name) {
    if (MenuCell* cell = findCell(name)) {
        XtSetSensitive(cell->cascade, False);
    }
}

CascadeMenu::CascadeMenu(Widget parent, const char* name) {
    name_ = name ? name : "";
    widget_ = XmCreateCascadeButton(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    installDestroyHandler();
}

CascadeMenu::~CascadeMenu() = default;

// Adds nothing until a pane is attached to the cascade button.
void CascadeMenu::addItemList(MenuItemList* list, const char*) {
    interfaces_.fill(paneOf(widget_), list, {PUSH_ITEM, TOGGLE_ITEM});
}

OptionMenu::OptionMenu(Widget parent, const char* name) : Component(name) {
    // The simple option menu comes with its own pull-down pane, which addItemList() reads back
    // with paneOf().
    widget_ = XmCreateSimpleOptionMenu(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    installDestroyHandler();
}

OptionMenu::~OptionMenu() = default;

void OptionMenu::addItemList(MenuItemList* list, const char*) {
    interfaces_.fill(paneOf(widget_), list, {PUSH_ITEM, TOGGLE_ITEM, SEPARATOR_ITEM});
}

void OptionMenu::setHistory(Cmd* cmd) {
    if (widget_ == nullptr) {
        return;
    }
    // Commands are compared by address and the first match wins, so the entry must have been added
    // before it can be shown as current.
    for (CmdInterface* ci : interfaces_.list) {
        if (ci->getCmd() == cmd && ci->baseWidget() != nullptr) {
            XtVaSetValues(widget_, XmNmenuHistory, ci->baseWidget(), nullptr);
            return;
        }
    }
}

PopupMenu::PopupMenu(Widget parent, const char* name) : Component(name) {
    widget_ = XmCreatePopupMenu(parent, const_cast<char*>(name_.c_str()), nullptr, 0);
    installDestroyHandler();
}

PopupMenu::~PopupMenu() {
    // The cascades, with the entries they hold, go before this menu's own interfaces and its base.
    cascades_.clear();
}

void PopupMenu::addItemList(MenuItemList* list, const char*) {
    if (widget_ == nullptr || list == nullptr) {
        return;
    }
    for (const auto& item : list->items) {
        if (item->style == SUBMENU_ITEM) {
            auto cascade = std::make_unique<CascadeMenu>(widget_, item->name.c_str());
            Widget pane = XmCreatePulldownMenu(widget_, const_cast<char*>("pulldown"), nullptr, 0);
            // The pane must be attached first, as the cascade's addItemList() looks it up through
            // this resource. That call takes only push and toggle entries, so separators and
            // deeper sub-menus in the sub-list are left out.
            XtVaSetValues(cascade->baseWidget(), XmNsubMenuId, pane, nullptr);
            cascade->addItemList(item->subList, item->name.c_str());
            cascade->manage();
            cascades_.push_back(std::move(cascade));
            continue;
        }
        // Entries are filled one at a time through a temporary list, so push, sub-menu, push keeps
        // that order in the popup. The temporary item may go afterwards, as the interface is built
        // from the command.
        MenuItemList one;
        one.items.push_back(std::make_unique<MenuItem>(item->cmd, item->style));
        interfaces_.fill(widget_, &one, {PUSH_ITEM, TOGGLE_ITEM, SEPARATOR_ITEM});
    }
}
