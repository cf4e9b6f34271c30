// The filter editor's behaviour: the tree behind the outline, the node widgets, the pop-up
// menu, clipboard and drag and drop, files and help.
#include "cmis_filter_dialog.h"

#include "cmis_filter_parser.h"
#include "cmis_filter_stream.h"
#include "cmis_filter_transfer.h"
#include "form_helpers.h"

#include "AppsDialogBox.h"
#include "kits/outline.h"
#include "kp_messages.h"

#include <Xm/DragDrop.h>
#include <Xm/FileSB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <X11/IntrinsicP.h>
#include <X11/Xatom.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// A loaded filter file larger than this is refused rather than read whole.
constexpr std::size_t MAX_FILTER_FILE = 1 << 20;

// Newlines in the text become line breaks in the label. The caller owns the string and must free
// it.
XmString multi_line(const std::string& text) {
    return XmStringCreateLtoR(const_cast<char*>(text.c_str()),
                              const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

// The widget copies the string when it is set, so it can be freed straight afterwards.
void set_label(Widget w, const std::string& text) {
    XmString s = multi_line(text);
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

// Its own inverse: a second call restores the colours. Selection marking relies on this, so each
// widget must be swapped once when selected and once when deselected.
void swap_colours(Widget w) {
    Pixel fg = 0, bg = 0;
    XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    XtVaSetValues(w, XmNforeground, bg, XmNbackground, fg, nullptr);
}

// The node widget the menu was opened on travels in the button's user data, where node_widget_of()
// finds it; the callback's client data stays free for the caller.
Widget menu_entry(Widget menu, const char* name, const char* text, Widget node_widget,
                  XtCallbackProc cb, XtPointer client) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, menu, XmNlabelString, s,
                                       XmNuserData, node_widget, nullptr);
    XmStringFree(s);
    XtAddCallback(b, XmNactivateCallback, cb, client);
    return b;
}

Widget node_widget_of(Widget menu_button) {
    Widget w = nullptr;
    XtVaGetValues(menu_button, XmNuserData, &w, nullptr);
    return w;
}

// Any other kind gives NOT, so callers must pass an operator kind and not an item.
const char* operator_data(int kind) {
    switch (kind) {
    case CMISFILTER_AND:
        return "AND";
    case CMISFILTER_OR:
        return "OR";
    default:
        return "NOT";
    }
}

void no_op_action(Widget, XEvent*, String*, Cardinal*) {}

// Button 2 starts the editor's own drag, not the push button's drag of its label.
XtTranslations button2_translations(Widget w) {
    // Built on the first call and shared afterwards. The action is added to the application
    // context of that first widget, so later widgets must belong to the same one.
    static XtTranslations table = nullptr;
    if (!table) {
        static XtActionsRec actions[] = {{const_cast<char*>("cf-no-op"), no_op_action}};
        XtAppAddActions(XtWidgetToApplicationContext(w), actions, XtNumber(actions));
        table = XtParseTranslationTable("<Btn2Down>: cf-no-op()\n<Btn2Up>: cf-no-op()");
    }
    return table;
}

// The one stream a drag's conversions are packed into.
BitStream& drag_stream() {
    static BitStream stream;
    return stream;
}

} // namespace

// Makes no widgets; create() must run before the dialog is used.
CMISFilterDialog::CMISFilterDialog() = default;

// The owner widget is set before create() runs, because create() decides at its end whether an OK
// callback is needed.
CMISFilterDialog::CMISFilterDialog(Widget parent, Widget discriminator_text, XtHelp** help)
    : m_owner_text(discriminator_text) {
    create(parent, nullptr, help);
}

CMISFilterDialog::CMISFilterDialog(Widget parent, std::function<void(const std::string&)> on_ok,
                                   XtHelp** help)
    : m_on_ok(std::move(on_ok)) {
    create(parent, nullptr, help);
}

CMISFilterDialog::~CMISFilterDialog() = default;

// The base class builds the main widgets first, as the outline and the sub-dialogs made here are
// their children. Xt callbacks are plain functions, so each lambda captures nothing and gets the
// dialog back from its client data; the dialog must therefore outlive its widgets.
void CMISFilterDialog::create(Widget parent, char* name, XtHelp** help) {
    CMISFilterDialogXD::create(parent, name);
    m_help = help;
    // Must come before the first node widget, because make_widget() hands these atoms to Motif as
    // drop targets.
    intern_filter_atoms(XtDisplay(parent));
    XtVaSetValues(cf_nav_sw, XmNwidth, 300, XmNheight, 300, nullptr);
    // editor_of() reads this pointer back, which is how the static drag and drop functions find
    // the dialog a node widget belongs to.
    Arg outline_args[] = {{XmNuserData, reinterpret_cast<XtArgVal>(this)}};
    m_outline = kits::create_outline(cf_nav_sw, "cf_nav_ol", outline_args, XtNumber(outline_args));
    XtAddCallback(
        m_outline, "nodeStateCallback",
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_node_state_cb(w, call);
        },
        this);
    XtManageChild(m_outline);

    m_item_dialog = std::make_unique<CMISFilterItemDialog>();
    m_item_dialog->create(_xd_rootwidget,
                          const_cast<char*>(kp_message(903, "CMISFilter Item Dialog")), help);
    m_item_dialog->register_ok_callback(
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_item_ok_cb(w, call);
        },
        this);

    m_error = std::make_unique<ErrDialogBox>(_xd_rootwidget, const_cast<char*>("beginning"));
    m_error->add_callback(
        OK_BUTTON,
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_error_dialog_box_ok_cb(w, call);
        },
        this);
    m_overwrite = std::make_unique<QuestionDialogBox>(_xd_rootwidget, nullptr, 0);
    // The path was left in m_pending_save by cf_fchooser_ok_cb(), since the answer comes in a
    // later callback.
    m_overwrite->add_callback(
        OK_BUTTON,
        [](Widget, XtPointer client, XtPointer) {
            auto* self = static_cast<CMISFilterDialog*>(client);
            self->m_overwrite->unmanage();
            self->write_file(self->m_pending_save);
        },
        this);
    // Cancel leaves the file chooser up, so another name can be given.
    m_overwrite->add_callback(
        CANCEL_BUTTON,
        [](Widget, XtPointer client, XtPointer) {
            static_cast<CMISFilterDialog*>(client)->m_overwrite->unmanage();
        },
        this);

    srvfilter::Label title(100, "File Selection"), filter(101, "Filter"), dirs(102, "Directories"),
        files(103, "Files"), selection(104, "Selection"), ok(105, "OK"), cancel(106, "Cancel"),
        help_label(107, "Help");
    // These strings must live until the chooser has been created. Automatic unmanaging is turned
    // off so that the chooser stays up after OK when a path is refused; the code takes it down
    // itself once a load or save has worked.
    Arg fs_args[] = {
        {XmNdialogTitle, reinterpret_cast<XtArgVal>(static_cast<XmString>(title))},
        {XmNfilterLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(filter))},
        {XmNapplyLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(filter))},
        {XmNdirListLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(dirs))},
        {XmNfileListLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(files))},
        {XmNselectionLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(selection))},
        {XmNokLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(ok))},
        {XmNcancelLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(cancel))},
        {XmNhelpLabelString, reinterpret_cast<XtArgVal>(static_cast<XmString>(help_label))},
        {XmNautoUnmanage, False}};
    m_file_chooser = XmCreateFileSelectionDialog(
        _xd_rootwidget, const_cast<char*>("File Selection"), fs_args, XtNumber(fs_args));
    XtAddCallback(
        m_file_chooser, XmNokCallback,
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_fchooser_ok_cb(w, call);
        },
        this);
    XtAddCallback(
        m_file_chooser, XmNcancelCallback,
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_fchooser_cancel_cb(w, call);
        },
        this);
    XtAddCallback(
        m_file_chooser, XmNhelpCallback,
        [](Widget w, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->cf_fchooser_help_cb(w, call);
        },
        this);

    // On OK the shown text goes to the owner's text widget, to the callback, or to both if both
    // are set. A dialog made with the default constructor has neither; its user calls
    // register_ok_callback().
    if (m_owner_text || m_on_ok)
        register_ok_callback(
            [](Widget, XtPointer client, XtPointer) {
                auto* self = static_cast<CMISFilterDialog*>(client);
                std::string text;
                self->get_cmis_filter_text(text);
                if (self->m_owner_text && XmIsTextField(self->m_owner_text))
                    XmTextFieldSetString(self->m_owner_text, const_cast<char*>(text.c_str()));
                else if (self->m_owner_text)
                    XmTextSetString(self->m_owner_text, const_cast<char*>(text.c_str()));
                if (self->m_on_ok)
                    self->m_on_ok(text);
            },
            this);
}

// Callbacks add up: a second registration does not replace the first.
void CMISFilterDialog::register_ok_callback(XtCallbackProc fn, XtPointer client) {
    if (fn)
        XtAddCallback(cf_ok_bt, XmNactivateCallback, fn, client);
}

// ---- the tree and its widgets

CMISFilterTreeNode* CMISFilterDialog::get_node(Widget w) {
    // Callers rely on this for widgets that may be null, such as m_selected when nothing is
    // selected.
    if (!w)
        return nullptr;
    // The pointer is borrowed; the tree owns the node. It is meaningful for node widgets only,
    // since the outline keeps the dialog in the same resource.
    CMISFilterTreeNode* node = nullptr;
    XtVaGetValues(w, XmNuserData, &node, nullptr);
    return node;
}

Widget CMISFilterDialog::get_parent_node_widget(Widget w) {
    return kits::outline_parent_node(w);
}

CMISFilterDialog* CMISFilterDialog::editor_of(Widget node_widget) {
    // Node widgets are direct children of an outline, so any other widget has no editor. In a drag
    // the result may be another dialog than the one the drag began in.
    if (!node_widget || !XtParent(node_widget) || !kits::is_outline(XtParent(node_widget)))
        return nullptr;
    CMISFilterDialog* editor = nullptr;
    XtVaGetValues(XtParent(node_widget), XmNuserData, &editor, nullptr);
    return editor;
}

bool CMISFilterDialog::is_node_widget(Widget w) const {
    if (!w || !m_outline)
        return false;
    // The pointer is compared with the outline's present children before anything is read through
    // it, so it can be asked about a widget that is no longer there.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(m_outline, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        if (children[i] == w && !w->core.being_destroyed && std::strcmp(XtName(w), "cf_node") == 0)
            return true;
    return false;
}

// Drops the borrowed pointers when a widget goes, whichever way it was destroyed, so that neither
// can dangle.
void CMISFilterDialog::node_destroyed_cb(Widget w, XtPointer client, XtPointer) {
    auto* self = static_cast<CMISFilterDialog*>(client);
    if (self->m_selected == w)
        self->m_selected = nullptr;
    if (self->m_root_widget == w)
        self->m_root_widget = nullptr;
}

// Makes the widget for a node and wires up click, drag, drop and menu. It does not link the node
// into the tree; that is up to the caller. All node widgets are siblings under the outline, and
// the hierarchy exists only in their parentNode resource.
Widget CMISFilterDialog::make_widget(Widget parent_widget, CMISFilterTreeNode* node, int state) {
    XmString s = multi_line(node->data());
    Widget w = XtVaCreateManagedWidget("cf_node", xmPushButtonWidgetClass, m_outline,
                                       XmNlabelString, s, XmNuserData, node, "parentNode",
                                       parent_widget, "nodeState", state, nullptr);
    XmStringFree(s);
    // The first widget without a parent becomes the root widget. m_root_widget has to be null
    // before a new tree is built, which clear_tree() sees to.
    if (!parent_widget && !m_root_widget)
        m_root_widget = w;
    XtOverrideTranslations(w, button2_translations(w));
    XtAddCallback(
        w, XmNactivateCallback,
        [](Widget b, XtPointer client, XtPointer call) {
            static_cast<CMISFilterDialog*>(client)->widget_clicked(b, call);
        },
        this);
    XtAddCallback(w, XmNdestroyCallback, node_destroyed_cb, this);
    static Atom targets[4];
    targets[0] = ATOM_ITEM;
    targets[1] = ATOM_AND;
    targets[2] = ATOM_OR;
    targets[3] = ATOM_NOT;
    // All four kinds are registered whatever the node is, because its kind and children can change
    // later; handle_drop() checks at the time of the drop what the node may take.
    Arg args[] = {{XmNdropSiteOperations, XmDROP_MOVE},
                  {XmNimportTargets, reinterpret_cast<XtArgVal>(targets)},
                  {XmNnumImportTargets, 4},
                  {XmNdropProc, reinterpret_cast<XtArgVal>(handle_drop)}};
    XmDropSiteRegister(w, args, XtNumber(args));
    // Both this handler and the next see every button press and pick their own button: 2 starts a
    // drag, 3 opens the menu.
    XtAddEventHandler(w, ButtonPressMask, False, start_drag, this);
    XtAddEventHandler(
        w, ButtonPressMask, False,
        [](Widget b, XtPointer client, XEvent* event, Boolean*) {
            if (event->type == ButtonPress && event->xbutton.button == Button3)
                static_cast<CMISFilterDialog*>(client)->pop_menu(b, event);
        },
        this);
    return w;
}

// Adds a new node to the tree together with its widget, then selects it and refreshes the text.
// With a parent widget the parent node owns the node on success. A null return means nothing was
// linked, so the caller still owns it.
Widget CMISFilterDialog::create_node_widget(Widget outline, Widget parent_widget, const char* label,
                                            CMISFilterTreeNode* node, int state) {
    if (!node || outline != m_outline)
        return nullptr;
    if (label)
        node->set_data(label);
    if (parent_widget) {
        CMISFilterTreeNode* parent = get_node(parent_widget);
        if (!parent) {
            std::fputs("Unable to get node from widget.\n", stderr);
            return nullptr;
        }
        node->set_parent(parent);
        parent->insert_child(node);
    }
    Widget w = make_widget(parent_widget, node, state);
    select_widget(w);
    display_cmisfilter();
    return w;
}

// For nodes that are already linked, as the parser and unpack() deliver them: only widgets are
// made, parents before children. It neither selects nor refreshes the text, so callers do that
// once at the end.
void CMISFilterDialog::build_widget_tree(Widget outline, Widget parent_widget,
                                         CMISFilterTreeNode* node, int state) {
    if (!node || outline != m_outline)
        return;
    Widget w = make_widget(parent_widget, node, state);
    for (int i = 0; i < node->get_num_children(); ++i)
        build_widget_tree(outline, w, node->get_child(i), state);
}

void CMISFilterDialog::select_widget(Widget w) {
    // Selecting the same widget again would swap its colours back. It also means the buttons are
    // not refreshed then, so code that changes the selected node calls grayout_buttons() itself. A
    // null widget does not clear the selection.
    if (!w || w == m_selected)
        return;
    if (m_selected)
        swap_colours(m_selected);
    m_selected = w;
    swap_colours(w);
    grayout_buttons(w);
}

void CMISFilterDialog::toggle_widget_state(Widget w) {
    if (!w)
        return;
    const int state = kits::outline_node_state(w);
    kits::outline_set_node_state(w, state == kits::outline_open ? kits::outline_closed
                                                                : kits::outline_open);
}

void CMISFilterDialog::grayout_buttons(Widget w) {
    CMISFilterTreeNode* node = get_node(w);
    // Without a node there is nothing to ask, and the mask falls back to 15 so that the buttons
    // can be used to make the first node of an empty tree.
    const int mask = node ? node->get_allowable_children() : 15;
    XtSetSensitive(cf_item_bt, (mask & CMISFILTER_ITEM) != 0);
    XtSetSensitive(cf_and_bt, (mask & CMISFILTER_AND) != 0);
    XtSetSensitive(cf_or_bt, (mask & CMISFILTER_OR) != 0);
    XtSetSensitive(cf_not_bt, (mask & CMISFILTER_NOT) != 0);
}

// Regenerates the text from the tree. OK and save take their text from this widget, so each change
// to the tree must be followed by this call.
void CMISFilterDialog::display_cmisfilter() {
    std::string text;
    if (m_root)
        m_root->print_data(text, 0);
    XmTextSetString(cf_cmis_filter_text, const_cast<char*>(text.c_str()));
}

void CMISFilterDialog::get_cmis_filter_text(std::string& out) {
    char* text = XmTextGetString(cf_cmis_filter_text);
    out = text ? text : "";
    // XmTextGetString() returns allocated memory that the caller frees; the copy in out is taken
    // first.
    XtFree(text);
}

void CMISFilterDialog::destroy_node_widgets(Widget w) {
    // Every node widget below first, collected before any goes.
    std::vector<Widget> all{w};
    // Walks by index because the vector grows during the loop. Parents are listed before their
    // children: a root with children a and b, where a has c, gives root, a, b, c.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (Widget child : kits::outline_child_nodes(all[i]))
            all.push_back(child);
    // Goes backwards, so children go before their parents. Each one has to be destroyed here,
    // since node widgets are siblings and Xt does not take the lower ones along.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Cleared at once, because Xt may run the destroy callback only later.
        if (*it == m_selected)
            m_selected = nullptr;
        if (*it == m_root_widget)
            m_root_widget = nullptr;
        XtDestroyWidget(*it);
    }
}

// The widgets go before the nodes, as their user data points at them. Afterwards there is no
// selection, the node buttons are back to their state for an empty tree and the text is empty.
void CMISFilterDialog::clear_tree() {
    if (m_selected)
        swap_colours(m_selected);
    m_selected = nullptr;
    grayout_buttons(nullptr);
    if (m_root_widget)
        destroy_node_widgets(m_root_widget);
    m_root_widget = nullptr;
    m_root.reset();
    display_cmisfilter();
}

// Takes over the tree and shows it fully opened with its root selected. A null tree leaves the
// editor empty.
void CMISFilterDialog::replace_tree(std::unique_ptr<CMISFilterTreeNode> tree) {
    clear_tree();
    m_root = std::move(tree);
    if (!m_root)
        return;
    build_widget_tree(m_outline, nullptr, m_root.get(), kits::outline_open);
    select_widget(m_root_widget);
    display_cmisfilter();
}

// Opens the dialog on a filter text; a null or empty text starts with an empty tree. What was
// edited before is dropped.
void CMISFilterDialog::manage(const char* text) {
    if (m_root)
        clear_tree();
    bool refused = false;
    if (text && *text) {
        std::unique_ptr<CMISFilterTreeNode> tree = read_cmis_filter(text);
        if (tree)
            replace_tree(std::move(tree));
        else
            refused = true;
    }
    // The dialog comes up, empty, even when the text was refused; the error box follows so that
    // its parent is on screen first.
    xd_show();
    if (refused)
        show_error_dialog(kp_message(902, "Not a valid CMIS filter."));
}

void CMISFilterDialog::unmanage() {
    // The chooser is a dialog of its own and would otherwise stay up alone.
    XtUnmanageChild(m_file_chooser);
    xd_hide();
}

void CMISFilterDialog::show_error_dialog(const char* text) {
    m_error->setmessage(const_cast<char*>(text));
    m_error->manage();
}

void CMISFilterDialog::cf_error_dialog_box_ok_cb(Widget, XtPointer) {
    m_error->unmanage();
}

// ---- the node buttons and the item dialog

void CMISFilterDialog::widget_clicked(Widget w, XtPointer) {
    select_widget(w);
}

void CMISFilterDialog::add_operator(int kind) {
    // The new node goes under the selected node, or under the root when nothing is selected; null
    // means the tree is empty and the node becomes the root.
    Widget parent_widget = m_root ? (m_selected ? m_selected : m_root_widget) : nullptr;
    if (parent_widget) {
        CMISFilterTreeNode* parent = get_node(parent_widget);
        // Checked again although buttons are greyed out, because they follow the selection and
        // know nothing of the fallback to the root.
        if (!parent || !(parent->get_allowable_children() & kind))
            return;
    }
    std::unique_ptr<CMISFilterTreeNode> node = make_cmis_filter_node(kind);
    if (!m_root) {
        if (m_selected)
            swap_colours(m_selected);
        m_selected = nullptr;
        // The root is stored before its widget is made, because create_node_widget() refreshes the
        // text from m_root.
        m_root = std::move(node);
        create_node_widget(m_outline, nullptr, nullptr, m_root.get(), kits::outline_open);
        return;
    }
    // If no widget could be made, the node is not in the tree and the unique_ptr frees it.
    if (create_node_widget(m_outline, parent_widget, nullptr, node.get(), kits::outline_open))
        node.release(); // the parent holds it now
}

void CMISFilterDialog::cf_and_cb(Widget, XtPointer) {
    add_operator(CMISFILTER_AND);
}
void CMISFilterDialog::cf_or_cb(Widget, XtPointer) {
    add_operator(CMISFILTER_OR);
}
void CMISFilterDialog::cf_not_cb(Widget, XtPointer) {
    add_operator(CMISFILTER_NOT);
}

void CMISFilterDialog::cf_item_cb(Widget, XtPointer) {
    // The target widget is chosen now and fetched again in cf_item_ok_cb(); null texts mean a new
    // item, where cf_edit_item_cb() passes the parts of an existing one.
    m_item_dialog->manage(m_root ? (m_selected ? m_selected : m_root_widget) : nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

void CMISFilterDialog::cf_item_ok_cb(Widget, XtPointer) {
    std::string text;
    m_item_dialog->get_item_text(text);
    if (text.empty())
        return;
    Widget target = m_item_dialog->get_target();
    if (!target) {
        if (m_root)
            return; // the tree has a root: a second one would be lost
        m_root = std::make_unique<CMISFilterTreeItemNode>(text.c_str());
        create_node_widget(m_outline, nullptr, nullptr, m_root.get(), kits::outline_open);
        return;
    }
    // The tree may have changed while the item dialog was open, so the remembered widget is looked
    // up among the present ones before it is used.
    if (!is_node_widget(target))
        return;
    CMISFilterTreeNode* node = get_node(target);
    if (!node)
        return;
    // An item as target means editing: its text is replaced in place and the node stays. An
    // operator gets a new child below.
    if (node->get_type() == CMISFILTER_ITEM) {
        node->set_data(text.c_str());
        set_label(target, text);
        display_cmisfilter();
        return;
    }
    // Asked at this moment, because the node may have been given children or another kind since
    // the dialog was opened.
    if (!(node->get_allowable_children() & CMISFILTER_ITEM))
        return;
    auto item = std::make_unique<CMISFilterTreeItemNode>(text.c_str());
    if (create_node_widget(m_outline, target, nullptr, item.get(), kits::outline_open))
        item.release();
}

void CMISFilterDialog::cf_edit_item_cb(Widget b, XtPointer) {
    Widget w = node_widget_of(b);
    // The cast gives null for an operator node as well as for no node, and nothing is opened then.
    auto* item = dynamic_cast<CMISFilterTreeItemNode*>(get_node(w));
    if (!item)
        return;
    std::string type, substring, attribute, value;
    // An item whose text cannot be taken apart into the dialog's fields is not opened for editing.
    if (!item->parse_data(type, substring, attribute, value))
        return;
    m_item_dialog->manage(w, type.c_str(), substring.c_str(), attribute.c_str(), value.c_str());
}

// ---- the pop-up menu

void CMISFilterDialog::pop_menu(Widget w, XEvent* event) {
    CMISFilterTreeNode* node = get_node(w);
    if (!node)
        return;
    // The menu is built afresh each time, since its entries depend on the node's kind, its
    // children and the clipboard.
    if (m_menu)
        XtDestroyWidget(m_menu);
    m_menu = nullptr;
    Arg args[] = {{XmNpopupEnabled, XmPOPUP_DISABLED}};
    Widget menu = XmCreatePopupMenu(w, const_cast<char*>("menu"), args, XtNumber(args));
    m_menu = menu;
    XtAddCallback(
        menu, XmNdestroyCallback,
        [](Widget m, XtPointer client, XtPointer) {
            auto* self = static_cast<CMISFilterDialog*>(client);
            // The old menu's destroy callback may run after the new menu has been stored; the
            // comparison keeps it from clearing the new pointer.
            if (self->m_menu == m)
                self->m_menu = nullptr;
        },
        this);
    auto entry = [&](const char* name, const char* text,
                     void (CMISFilterDialog::*member)(Widget, XtPointer)) {
        struct Binding {
            CMISFilterDialog* self;
            void (CMISFilterDialog::*member)(Widget, XtPointer);
        };
        // Xt passes a single pointer as client data, so the dialog and the member function travel
        // in a small heap object. The button's destroy callback below deletes it, so it lives
        // exactly as long as the button can be pressed.
        auto* binding = new Binding{this, member};
        Widget b = menu_entry(
            menu, name, text, w,
            [](Widget b, XtPointer client, XtPointer call) {
                auto* bind = static_cast<Binding*>(client);
                (bind->self->*bind->member)(b, call);
            },
            binding);
        XtAddCallback(
            b, XmNdestroyCallback,
            [](Widget, XtPointer client, XtPointer) { delete static_cast<Binding*>(client); },
            binding);
    };
    switch (node->get_type()) {
    case CMISFILTER_ITEM:
        entry("edit_item", "edit item", &CMISFilterDialog::cf_edit_item_cb);
        break;
    case CMISFILTER_AND:
        entry("OR", "OR", &CMISFilterDialog::cf_change_to_or_cb);
        // Offered for no child or one. With two children the entry is left out, as change_kind()
        // would have to put both under a NOT; the OR case does the same.
        if (node->get_num_children() < 2)
            entry("NOT", "NOT", &CMISFilterDialog::cf_change_to_not_cb);
        break;
    case CMISFILTER_OR:
        entry("AND", "AND", &CMISFilterDialog::cf_change_to_and_cb);
        if (node->get_num_children() < 2)
            entry("NOT", "NOT", &CMISFilterDialog::cf_change_to_not_cb);
        break;
    case CMISFILTER_NOT:
        entry("AND", "AND", &CMISFilterDialog::cf_change_to_and_cb);
        entry("OR", "OR", &CMISFilterDialog::cf_change_to_or_cb);
        break;
    }
    entry("cut", "cut", &CMISFilterDialog::cf_cut_cb);
    CMISFilterTreeNodeType kind{};
    // Paste appears only when the clipboard holds a kind this node may take at present.
    if (clipboard_kind(w, kind) && (node->get_allowable_children() & kind))
        entry("paste", "paste", &CMISFilterDialog::cf_paste_cb);
    XmMenuPosition(menu, &event->xbutton);
    XtManageChild(menu);
}

// Swaps the node for one of another kind while its widget, and with it the place in the outline,
// stays. After copy_and_destroy() the old pointer must not be used in either branch.
void CMISFilterDialog::change_kind(Widget w, int kind) {
    CMISFilterTreeNode* old = get_node(w);
    if (!old || !is_node_widget(w))
        return;
    std::unique_ptr<CMISFilterTreeNode> replacement = make_cmis_filter_node(kind);
    CMISFilterTreeNode* fresh = replacement.get();
    // The root has no parent node; m_root owns it. It must let go before copy_and_destroy(), or
    // the old root would be freed twice.
    if (old == m_root.get()) {
        m_root.release(); // copy_and_destroy destroys the old root
        fresh->copy_and_destroy(old);
        m_root = std::move(replacement);
    } else {
        fresh->copy_and_destroy(old);
        replacement.release(); // the old node's parent holds it now
    }
    set_label(w, operator_data(kind));
    // The widget still points at the destroyed node until this line; from here on get_node()
    // returns the new one.
    XtVaSetValues(w, XmNuserData, fresh, nullptr);
    // What a node may take depends on its kind, so the buttons can change although the selection
    // does not.
    if (w == m_selected)
        grayout_buttons(w);
    display_cmisfilter();
}

void CMISFilterDialog::cf_change_to_and_cb(Widget b, XtPointer) {
    change_kind(node_widget_of(b), CMISFILTER_AND);
}
void CMISFilterDialog::cf_change_to_or_cb(Widget b, XtPointer) {
    change_kind(node_widget_of(b), CMISFILTER_OR);
}
void CMISFilterDialog::cf_change_to_not_cb(Widget b, XtPointer) {
    change_kind(node_widget_of(b), CMISFILTER_NOT);
}

// ---- cut and paste

void CMISFilterDialog::cf_cut_cb(Widget b, XtPointer) {
    Widget w = node_widget_of(b);
    CMISFilterTreeNode* node = get_node(w);
    if (!node || !is_node_widget(w))
        return;
    // Copied while the subtree is still whole and in the tree.
    copy_to_clip_board(w, node);
    // Keeps the cut subtree alive until its widgets are gone: the selection test below and the
    // widgets' user data still need the nodes.
    std::unique_ptr<CMISFilterTreeNode> gone;
    const bool was_root = node == m_root.get();
    if (was_root) {
        gone = std::move(m_root);
    } else if (CMISFilterTreeNode* parent = node->get_parent()) {
        // The parent has to let go of the node before the unique_ptr takes it, so that it has a
        // single owner.
        parent->remove_child(node);
        gone.reset(node);
    }
    Widget parent_widget = get_parent_node_widget(w);
    // If the selection lies in the cut part, it moves to the parent. If the parent is itself
    // selected, it has one child fewer and only the buttons need refreshing. A selection elsewhere
    // is left alone.
    if (parent_widget != m_selected) {
        CMISFilterTreeNode* selected = get_node(m_selected);
        if (selected && (selected == node || node->has_descendent(selected))) {
            if (m_selected)
                swap_colours(m_selected);
            m_selected = nullptr;
            select_widget(parent_widget);
        }
    } else {
        grayout_buttons(parent_widget);
    }
    // A cut root has no parent to take over the selection, and select_widget() ignores null, so
    // the selection is cleared by hand.
    if (was_root) {
        if (m_selected)
            swap_colours(m_selected);
        m_selected = nullptr;
        grayout_buttons(nullptr);
    }
    destroy_node_widgets(w);
    gone.reset();
    display_cmisfilter();
}

void CMISFilterDialog::cf_paste_cb(Widget b, XtPointer) {
    Widget w = node_widget_of(b);
    CMISFilterTreeNode* node = get_node(w);
    if (!node || !is_node_widget(w))
        return;
    std::string bytes;
    CMISFilterTreeNodeType kind{};
    // The clipboard can change while the menu is up, so the kind is checked again on the data
    // actually read.
    if (!read_clipboard(w, bytes, kind) || !(node->get_allowable_children() & kind))
        return;
    BitStream stream(bytes.data(), static_cast<int>(bytes.size()));
    CMISFilterTreeNode* subtree = unpack(stream, node);
    if (!subtree)
        return;
    // The subtree already hangs under the node given to unpack(), so only its widgets are made.
    // The selection stays where it was, unlike after adding a single node.
    build_widget_tree(m_outline, w, subtree, kits::outline_open);
    if (w == m_selected)
        grayout_buttons(w);
    display_cmisfilter();
}

bool CMISFilterDialog::pack(BitStream& stream, CMISFilterTreeNode* node) {
    // The leading :: picks the free function; without it the member would call itself without end.
    // The same goes for the next two.
    return ::pack(stream, node);
}

CMISFilterTreeNode* CMISFilterDialog::unpack(BitStream& stream, CMISFilterTreeNode* parent) {
    return ::unpack(stream, parent);
}

bool CMISFilterDialog::copy_to_clip_board(Widget w, CMISFilterTreeNode* node) {
    return ::copy_to_clip_board(w, node);
}

// ---- drag and drop

void CMISFilterDialog::start_drag(Widget w, XtPointer, XEvent* event, Boolean*) {
    if (event->type != ButtonPress || event->xbutton.button != Button2)
        return;
    CMISFilterTreeNode* node = get_node(w);
    // Static because its address goes to Motif as the export list and must stay valid after this
    // handler returns.
    static Atom target = None;
    // The node's kind is the one target offered, so a receiver can decide whether it fits before
    // any data is moved.
    if (!node || !get_atom_from_type(node->get_type(), target))
        return;
    // The widget goes along as client data; export_object() gets the node from it when the
    // receiver asks for the data.
    Arg args[] = {{XmNexportTargets, reinterpret_cast<XtArgVal>(&target)},
                  {XmNnumExportTargets, 1},
                  {XmNdragOperations, XmDROP_MOVE},
                  {XmNconvertProc, reinterpret_cast<XtArgVal>(export_object)},
                  {XmNclientData, reinterpret_cast<XtArgVal>(w)}};
    XmDragStart(w, event, args, XtNumber(args));
}

// Called by Motif when the receiver wants the data: packs the node's subtree as it is at that
// moment. False tells the receiver that the conversion failed.
Boolean CMISFilterDialog::export_object(Widget context, Atom*, Atom* target, Atom* type,
                                        XtPointer* value, unsigned long* length, int* format) {
    CMISFilterTreeNodeType kind{};
    if (!target || !get_type_from_atom(*target, kind))
        return False;
    Widget w = nullptr;
    XtVaGetValues(context, XmNclientData, &w, nullptr);
    CMISFilterTreeNode* node = get_node(w);
    if (!node || !editor_of(w))
        return False;
    BitStream& stream = drag_stream();
    stream.clear();
    if (!::pack(stream, node))
        return False;
    // The toolkit frees the value with XtFree() when the transfer is over, so it gets a copy of
    // its own and not the shared stream's buffer.
    char* copy = XtMalloc(static_cast<Cardinal>(stream.length()));
    std::memcpy(copy, stream.data(), static_cast<std::size_t>(stream.length()));
    *type = XA_STRING;
    *format = 8;
    *value = copy;
    *length = static_cast<unsigned long>(stream.length());
    return True;
}

void CMISFilterDialog::handle_drop(Widget w, XtPointer, XtPointer call) {
    auto* cb = static_cast<XmDropProcCallbackStruct*>(call);
    // Even a refused drop has to start a transfer, with no entries and a failure status, because
    // that is what ends the drag for Motif.
    auto refuse = [&] {
        Arg args[] = {{XmNtransferStatus, XmTRANSFER_FAILURE}, {XmNnumDropTransfers, 0}};
        cb->operation = XmDROP_NOOP;
        cb->dropSiteStatus = XmINVALID_DROP_SITE;
        XmDropTransferStart(cb->dragContext, args, XtNumber(args));
    };
    CMISFilterTreeNode* node = get_node(w);
    if (cb->dropAction != XmDROP || cb->operation != XmDROP_MOVE || !node || !editor_of(w)) {
        refuse();
        return;
    }
    Atom* exports = nullptr;
    Cardinal count = 0;
    XtVaGetValues(cb->dragContext, XmNexportTargets, &exports, XmNnumExportTargets, &count,
                  nullptr);
    // Static because the transfer goes on after this function has returned.
    static XmDropTransferEntryRec entry;
    bool found = false;
    for (Cardinal i = 0; i < count && !found; ++i) {
        CMISFilterTreeNodeType kind{};
        // Takes the first offered target that is a filter kind and that this node may hold; the
        // search stops there.
        if (get_type_from_atom(exports[i], kind) && (node->get_allowable_children() & kind)) {
            entry.client_data = reinterpret_cast<XtPointer>(w);
            entry.target = exports[i];
            found = true;
        }
    }
    if (!found) {
        refuse();
        return;
    }
    // Carried out as a copy: the subtree is added under the target, and nothing here takes the
    // dragged node out of its place.
    cb->operation = XmDROP_COPY;
    Arg args[] = {{XmNdropTransfers, reinterpret_cast<XtArgVal>(&entry)},
                  {XmNnumDropTransfers, 1},
                  {XmNtransferProc, reinterpret_cast<XtArgVal>(transfer_callback)}};
    XmDropTransferStart(cb->dragContext, args, XtNumber(args));
}

void CMISFilterDialog::transfer_callback(Widget, XtPointer client, Atom*, Atom* type,
                                         XtPointer value, unsigned long* length, int*) {
    auto* w = static_cast<Widget>(client);
    CMISFilterDialog* editor = editor_of(w);
    // The length is tested before it is narrowed to an int below, and a failed conversion may
    // arrive with no value or with the type XT_CONVERT_FAIL.
    const bool usable = value && length && *length > 0 && *length <= CMISFILTER_MAX_TRANSFER &&
                        type && *type != XT_CONVERT_FAIL;
    if (editor && usable && editor->is_node_widget(w)) {
        CMISFilterTreeNode* node = get_node(w);
        BitStream stream(static_cast<const char*>(value), static_cast<int>(*length));
        // unpack() hangs the subtree under the node; null means nothing usable was read, and the
        // tree is shown unchanged.
        if (CMISFilterTreeNode* subtree = node ? ::unpack(stream, node) : nullptr) {
            editor->build_widget_tree(editor->m_outline, w, subtree, kits::outline_open);
            if (w == editor->m_selected)
                editor->grayout_buttons(w);
            editor->display_cmisfilter();
        }
    }
    // The receiver owns the value, so it is freed on each path, used or not; XtFree() accepts
    // null.
    XtFree(static_cast<char*>(value));
}

void CMISFilterDialog::cf_node_state_cb(Widget, XtPointer call) {
    auto* data = static_cast<kits::OutlineNodeStateData*>(call);
    if (!data || !data->widget)
        return;
    CMISFilterTreeNode* changed = get_node(data->widget);
    CMISFilterTreeNode* selected = get_node(m_selected);
    // When the selected node lies below the one that was opened or closed, the selection moves up
    // to that one, so that it cannot be hidden in a closed branch.
    if (changed && selected && changed->has_descendent(selected))
        select_widget(data->widget);
}

// ---- files

void CMISFilterDialog::cf_load_cb(Widget, XtPointer) {
    // One chooser serves both jobs: 0 in its user data means load, 1 means save, and
    // cf_fchooser_ok_cb() reads it back.
    XtVaSetValues(m_file_chooser, XmNuserData, 0, nullptr);
    XtManageChild(m_file_chooser);
}

void CMISFilterDialog::cf_save_cb(Widget, XtPointer) {
    XtVaSetValues(m_file_chooser, XmNuserData, 1, nullptr);
    XtManageChild(m_file_chooser);
}

void CMISFilterDialog::cf_fchooser_cancel_cb(Widget, XtPointer) {
    XtUnmanageChild(m_file_chooser);
}

void CMISFilterDialog::cf_fchooser_help_cb(Widget, XtPointer) {
    srvfilter::show_help_topic(m_help, 400);
}

void CMISFilterDialog::show_path_error(const std::string& path, int number, const char* text) {
    const std::string message = path + " " + kp_message(number, text);
    show_error_dialog(message.c_str());
}

void CMISFilterDialog::cf_fchooser_ok_cb(Widget, XtPointer call) {
    auto* cb = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
    const std::string value = srvfilter::text_of(cb ? cb->value : nullptr);
    const std::string dir = srvfilter::text_of(cb ? cb->dir : nullptr);
    std::string path = value;
    // A relative name is joined to the directory shown: /tmp and a.txt give /tmp/a.txt. An empty
    // name with a directory gives a path ending in a slash, which is refused below as a directory;
    // the path stays empty only if both are empty.
    if (value.empty() || value[0] != '/')
        path = dir.empty() && value.empty() ? std::string() : dir + "/" + value;
    if (path.empty()) {
        show_error_dialog(kp_message(112, "Please specify a file name."));
        return;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // A trailing slash names a directory even when nothing of that name exists.
    if (path.back() == '/' || (exists && S_ISDIR(st.st_mode))) {
        show_path_error(path, 116, "is a directory.");
        return;
    }
    XtPointer mode = nullptr; // the resource is pointer-sized
    XtVaGetValues(m_file_chooser, XmNuserData, &mode, nullptr);
    // The 0 set by cf_load_cb() reads back as a null pointer, so null means load and anything else
    // save.
    if (mode == nullptr) {
        // Without blocking on a pipe, and only a regular file of bounded size.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat fst {};
        if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            show_path_error(path, 118, "is not readable.");
            return;
        }
        ::close(fd);
        if (static_cast<std::size_t>(fst.st_size) > MAX_FILTER_FILE) {
            show_path_error(path, 904, "is larger than 1 MiB, which no filter is.");
            return;
        }
        std::ifstream in(path);
        if (!in) {
            show_path_error(path, 118, "is not readable.");
            return;
        }
        // After a failed load the chooser stays up behind the error box, so another file can be
        // picked.
        if (load(in))
            XtUnmanageChild(m_file_chooser);
        return;
    }
    if (exists) {
        // The question is answered in a later callback, so the path is kept in a member until
        // then.
        m_pending_save = path;
        const std::string question = path + kp_message(119, " exists.") + "\n" +
                                     kp_message(120, "Do you want to overwrite it?");
        m_overwrite->setmessage(const_cast<char*>(question.c_str()));
        m_overwrite->manage();
        return;
    }
    write_file(path);
}

void CMISFilterDialog::write_file(const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        show_path_error(path, 117, "is not writable.");
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return;
    }
    // Flushed before success is reported, since a full disk may show only when the buffered text
    // is really written. On failure the chooser stays up for another try.
    if (!save(out) || !out.flush()) {
        show_path_error(path, 117, "is not writable.");
        return;
    }
    XtUnmanageChild(m_file_chooser);
}

bool CMISFilterDialog::load(std::istream& in) {
    // Whole lines joined by newlines, which the lexer skips: words of two lines stay apart.
    std::string text, line;
    bool first = true;
    while (std::getline(in, line)) {
        // The newline goes before each line but the first, so the lines a and b give a, newline,
        // b, with nothing at the end.
        if (!first)
            text += '\n';
        text += line;
        first = false;
        // Counted again while reading, because the file is opened anew after its size was checked
        // and may have grown.
        if (text.size() > MAX_FILTER_FILE) {
            show_error_dialog(
                kp_message(905, "The file is larger than 1 MiB, which no filter is."));
            return false;
        }
    }
    // The text is parsed completely before the present tree is touched, so a file that is no
    // filter leaves the editor's contents as they were.
    std::unique_ptr<CMISFilterTreeNode> tree = read_cmis_filter(text);
    if (!tree) {
        show_error_dialog(kp_message(902, "Not a valid CMIS filter."));
        return false;
    }
    replace_tree(std::move(tree));
    return true;
}

// Writes the text as shown plus a closing newline. The result speaks for the stream only; the data
// may still be buffered, which is why write_file() flushes.
bool CMISFilterDialog::save(std::ostream& out) {
    std::string text;
    get_cmis_filter_text(text);
    out << text << '\n';
    return static_cast<bool>(out);
}

// ---- OK, Cancel, Help

void CMISFilterDialog::cf_ok_cb(Widget, XtPointer) {
    // Only hides the dialog. The text is delivered by the callbacks registered on the same button,
    // and the tree stays until the next manage().
    unmanage();
}

void CMISFilterDialog::cf_cancel_cb(Widget, XtPointer) {
    // Nothing is handed to the owner here; the edits are dropped when manage() next clears the
    // tree.
    unmanage();
}

void CMISFilterDialog::cf_help_cb(Widget, XtPointer) {
    srvfilter::show_help_topic(m_help, 10);
}
