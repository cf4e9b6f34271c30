// Menus described as data (MenuItemList) and the four menu components that turn a list into
// Motif widgets: menu bar, cascade button, option menu and popup menu. Every entry is a command
// interface.
#pragma once

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

#include "guikit/cmd_interface.h"
#include "guikit/component.h"

class Cmd;
class MenuItemList;

enum ITEMStyle {
    PUSH_ITEM = 0,
    TOGGLE_ITEM = 1,
    ONE_OF_MANY_ITEM = 2,
    SEPARATOR_ITEM = 3,
    SUBMENU_ITEM = 4,
    INVERSE_TOGGLE_ITEM = 5,
};

class MenuItem {
public:
    MenuItem(Cmd* cmd, ITEMStyle style);
    // A sub-menu entry; the sub-list is not deleted with the item.
    MenuItem(MenuItemList* subList, const char* name);
    virtual ~MenuItem() = default;

    MenuItemList* subList = nullptr;
    Cmd* cmd = nullptr;
    ITEMStyle style;
    std::string name;
};

class MenuItemList {
public:
    explicit MenuItemList(char tearOff = 0) : tearOff(tearOff != 0) {}
    void addItem(Cmd* cmd, ITEMStyle style);
    void addItem(MenuItemList* subList, const char* name);

    std::vector<std::unique_ptr<MenuItem>> items;
    bool tearOff;
};

class MenuCell {
public:
    MenuCell(Widget cascade, const char* name) : cascade(cascade), name(name ? name : "") {}
    Widget cascade;
    std::string name;
};

// Holds the entry interfaces a menu component made; deletes those still alive.
class MenuInterfaces {
public:
    MenuInterfaces() = default;
    MenuInterfaces(const MenuInterfaces&) = delete;
    MenuInterfaces& operator=(const MenuInterfaces&) = delete;
    ~MenuInterfaces();
    void add(CmdInterface* ci);
    // The entries made for the items of list in pane, by the styles allowed.
    void fill(Widget pane, MenuItemList* list, const std::vector<int>& styles);
    std::vector<CmdInterface*> list;
};

class MenuBar : public Component {
public:
    MenuBar(Widget parent, const char* name);
    ~MenuBar() override;
    const char* getClassName() const override { return "MENUBAR"; }

    // Adds the pull-down called name, or extends it when it exists.
    void addItemList(MenuItemList* list, const char* name);
    MenuCell* findCell(const char* name);
    // Makes that pull-down's cascade button insensitive.
    void deactivate(const char* name);
    const std::vector<CmdInterface*>& interfaces() const { return interfaces_.list; }

private:
    MenuInterfaces interfaces_;
    std::vector<std::unique_ptr<MenuCell>> cells_;
};

// A cascade button whose pane ("subMenuId") the caller attaches before adding items.
class CascadeMenu : public CmdInterface {
public:
    CascadeMenu(Widget parent, const char* name);
    ~CascadeMenu() override;
    const char* getClassName() const override { return "CASCADEMENU"; }
    void setState(char) override {}
    // Push and toggle entries only; name is not used.
    void addItemList(MenuItemList* list, const char* name);

private:
    MenuInterfaces interfaces_;
};

class OptionMenu : public Component {
public:
    OptionMenu(Widget parent, const char* name);
    ~OptionMenu() override;
    const char* getClassName() const override { return "OPTIONMENU"; }
    // Push, toggle and separator entries; name is not used.
    void addItemList(MenuItemList* list, const char* name);
    // Shows the entry of cmd as the current choice; nothing when it has none.
    void setHistory(Cmd* cmd);
    const std::vector<CmdInterface*>& interfaces() const { return interfaces_.list; }

private:
    MenuInterfaces interfaces_;
};

class PopupMenu : public Component {
public:
    PopupMenu(Widget parent, const char* name);
    ~PopupMenu() override;
    const char* getClassName() const override { return "POPUPMENU"; }
    // Push, toggle, separator and sub-menu entries; posting is the program's business.
    void addItemList(MenuItemList* list, const char* name);

private:
    MenuInterfaces interfaces_;
    std::vector<std::unique_ptr<CascadeMenu>> cascades_;
};
