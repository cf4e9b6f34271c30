// The filter editor: the discriminator's CMIS filter as an outline of nodes beside its printed
// text; items and operators are added, changed, cut, pasted and dragged, filters loaded from
// and saved to files, and OK hands the printed text to the owner.
//
// An owner either builds it empty, calls create and registers its OK function (the main
// window's way), or uses one of the two ready-made constructors, which create it at once.
#pragma once

#include "bit_stream.h"
#include "cmis_filter_dialog_xd.h"
#include "cmis_filter_item_dialog.h"
#include "cmis_filter_tree.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class ErrDialogBox;
class QuestionDialogBox;
class XtHelp;

class CMISFilterDialog : public CMISFilterDialogXD {
public:
    CMISFilterDialog();
    // OK writes the filter text into `discriminator_text` (a Motif text or text field).
    CMISFilterDialog(Widget parent, Widget discriminator_text, XtHelp** help = nullptr);
    // OK hands the filter text to `on_ok`.
    CMISFilterDialog(Widget parent, std::function<void(const std::string&)> on_ok,
                     XtHelp** help = nullptr);
    ~CMISFilterDialog() override;

    void create(Widget parent, char* name, XtHelp** help);
    // Runs after the editor's own OK, which hides it; null is ignored.
    void register_ok_callback(XtCallbackProc fn, XtPointer client);
    // Shows the editor with the filter of `text` (empty: an empty tree); a text that is not a
    // filter leaves the tree empty and says so.
    void manage(const char* text);
    void unmanage();
    void get_cmis_filter_text(std::string& out);

    static CMISFilterTreeNode* get_node(Widget w);
    static Widget get_parent_node_widget(Widget w);
    Widget create_node_widget(Widget outline, Widget parent_widget, const char* label,
                              CMISFilterTreeNode* node, int state);
    void build_widget_tree(Widget outline, Widget parent_widget, CMISFilterTreeNode* node,
                           int state);
    void select_widget(Widget w);
    void toggle_widget_state(Widget w);
    void grayout_buttons(Widget w);
    void display_cmisfilter();
    // Reads a filter from the stream and puts it in place of the tree; false, with the error
    // box, when it is not one.
    bool load(std::istream& in);
    bool save(std::ostream& out);
    void show_error_dialog(const char* text);

    static bool pack(BitStream& stream, CMISFilterTreeNode* node);
    static CMISFilterTreeNode* unpack(BitStream& stream, CMISFilterTreeNode* parent);
    static bool copy_to_clip_board(Widget w, CMISFilterTreeNode* node);

    // What the tests look at.
    Widget outline() const { return m_outline; }
    CMISFilterTreeNode* root() const { return m_root.get(); }
    Widget selected() const { return m_selected; }
    CMISFilterItemDialog* item_dialog() { return m_item_dialog.get(); }
    Widget file_chooser() const { return m_file_chooser; }

protected:
    void cf_save_cb(Widget, XtPointer) override;
    void cf_load_cb(Widget, XtPointer) override;
    void cf_not_cb(Widget, XtPointer) override;
    void cf_or_cb(Widget, XtPointer) override;
    void cf_and_cb(Widget, XtPointer) override;
    void cf_item_cb(Widget, XtPointer) override;
    void cf_ok_cb(Widget, XtPointer) override;
    void cf_cancel_cb(Widget, XtPointer) override;
    void cf_help_cb(Widget, XtPointer) override;

    virtual void widget_clicked(Widget, XtPointer);
    virtual void pop_menu(Widget, XEvent*);
    virtual void cf_edit_item_cb(Widget, XtPointer);
    virtual void cf_change_to_and_cb(Widget, XtPointer);
    virtual void cf_change_to_or_cb(Widget, XtPointer);
    virtual void cf_change_to_not_cb(Widget, XtPointer);
    virtual void cf_paste_cb(Widget, XtPointer);
    virtual void cf_cut_cb(Widget, XtPointer);
    virtual void cf_item_ok_cb(Widget, XtPointer);
    virtual void cf_node_state_cb(Widget, XtPointer);
    virtual void cf_fchooser_ok_cb(Widget, XtPointer);
    virtual void cf_fchooser_cancel_cb(Widget, XtPointer);
    virtual void cf_fchooser_help_cb(Widget, XtPointer);
    virtual void cf_error_dialog_box_ok_cb(Widget, XtPointer);

private:
    using CMISFilterDialogXD::create;
    static void handle_drop(Widget, XtPointer, XtPointer);
    static void transfer_callback(Widget, XtPointer, Atom*, Atom*, XtPointer, unsigned long*, int*);
    static Boolean export_object(Widget, Atom*, Atom*, Atom*, XtPointer*, unsigned long*, int*);
    static void start_drag(Widget, XtPointer, XEvent*, Boolean*);
    static CMISFilterDialog* editor_of(Widget node_widget);

    Widget make_widget(Widget parent_widget, CMISFilterTreeNode* node, int state);
    bool is_node_widget(Widget w) const;
    void add_operator(int kind);
    void change_kind(Widget w, int kind);
    void replace_tree(std::unique_ptr<CMISFilterTreeNode> tree);
    void clear_tree();
    void destroy_node_widgets(Widget w);
    void write_file(const std::string& path);
    void show_path_error(const std::string& path, int number, const char* text);
    static void node_destroyed_cb(Widget, XtPointer, XtPointer);

    std::unique_ptr<ErrDialogBox> m_error;
    std::unique_ptr<QuestionDialogBox> m_overwrite;
    std::unique_ptr<CMISFilterItemDialog> m_item_dialog;
    std::unique_ptr<CMISFilterTreeNode> m_root;
    Widget m_file_chooser = nullptr;
    Widget m_outline = nullptr;
    Widget m_selected = nullptr;
    Widget m_root_widget = nullptr;
    Widget m_menu = nullptr;
    XtHelp** m_help = nullptr;
    std::string m_pending_save;
    Widget m_owner_text = nullptr;
    std::function<void(const std::string&)> m_on_ok;
};
