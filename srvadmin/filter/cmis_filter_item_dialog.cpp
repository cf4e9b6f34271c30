// The filter item dialog's behaviour.
#include "cmis_filter_item_dialog.h"

#include "cmis_filter_parser.h"

#include "AppsDialogBox.h"
#include "busy_cursor.h"
#include "kits/spin_combo.h"
#include "kp_messages.h"

#include <Xm/ComboBox.h>
#include <Xm/TextF.h>

#include <algorithm>

namespace {

// The names go into the item text as they stand and are also compared literally with "substrings"
// and "present" in this class, so a spelling changed here must change there and still suit the
// parser.
const char* const operators[] = {"equality", "substrings", "greaterOrEqual", "lessOrEqual",
                                 "present"};
const char* const substrings[] = {"initialstring", "anystring", "finalstring"};

// Walks up from the widget itself to the nearest shell; the result is null when there is none.
Widget shell_of(Widget w) {
    while (w && !XtIsShell(w))
        w = XtParent(w);
    return w;
}

// Motif returns an allocated copy, which is put into a string before it is freed with XtFree. A
// null result reads as empty text, and XtFree accepts null.
std::string field_text(Widget text) {
    char* s = XmTextFieldGetString(text);
    std::string out = s ? s : "";
    XtFree(s);
    return out;
}

// Returns the zero-based index of an exact match, or -1. In the operator list "present" gives 4,
// while "Present" gives -1.
int position_in(const std::vector<std::string>& items, const std::string& text) {
    auto it = std::find(items.begin(), items.end(), text);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

} // namespace

// A single blank already counts as filled, since only the first character is tested.
bool text_is_not_empty(Widget text) {
    char* s = XmTextFieldGetString(text);
    const bool filled = s && *s;
    XtFree(s);
    return filled;
}

// Both are defined here and not in the header, where ErrDialogBox is only declared: the unique_ptr
// member needs the complete type to delete it.
CMISFilterItemDialog::CMISFilterItemDialog() = default;
CMISFilterItemDialog::~CMISFilterItemDialog() = default;

// The base form must be built first, because the callbacks, the search dialog and the error box
// all hang on its widgets. OK starts insensitive, as both text fields are still empty.
void CMISFilterItemDialog::create(Widget parent, char* name, XtHelp** help) {
    CMISFilterItemDialogXD::create(parent, name);
    m_help = help;
    XtSetSensitive(cfi_ok_bt, False);
    XtSetSensitive(cfi_sub_operator_combo, False);
    XtAddCallback(cfi_operator_combo, XmNselectionCallback, operator_selection_thunk, this);
    m_search = std::make_unique<CMISFilterItemSearchDialog>();
    m_search->create(_xd_rootwidget,
                     const_cast<char*>(kp_message(901, "CMISFilter Item Search Dialog")), help);
    m_search->register_ok_callback(search_ok_thunk, this);
    m_error = std::make_unique<ErrDialogBox>(_xd_rootwidget, const_cast<char*>("beginning"));
    m_error->add_callback(OK_BUTTON, error_ok_cb, this);
}

void CMISFilterItemDialog::operator_selection_thunk(Widget w, XtPointer client, XtPointer call) {
    static_cast<CMISFilterItemDialog*>(client)->cfi_operator_selection_cb(w, call);
}

void CMISFilterItemDialog::search_ok_thunk(Widget w, XtPointer client, XtPointer call) {
    static_cast<CMISFilterItemDialog*>(client)->cfi_search_ok_cb(w, call);
}

void CMISFilterItemDialog::error_ok_cb(Widget, XtPointer client, XtPointer) {
    static_cast<CMISFilterItemDialog*>(client)->m_error->unmanage();
}

void CMISFilterItemDialog::register_ok_callback(XtCallbackProc fn, XtPointer client) {
    m_ok.add(fn, client);
}

// Runs once per object, so later openings do not reload the lists and a null type in manage() can
// keep the earlier choice.
void CMISFilterItemDialog::fill_lists() {
    if (m_filled)
        return;
    m_filled = true;
    srvfilter::set_combo_items(
        cfi_operator_combo, std::vector<std::string>(std::begin(operators), std::end(operators)));
    srvfilter::set_combo_items(
        cfi_sub_operator_combo,
        std::vector<std::string>(std::begin(substrings), std::end(substrings)));
}

// The sensitivities are set before the check because that check reads them. For "present" the
// value field turns insensitive and an attribute alone enables OK; for "equality" both fields must
// be filled.
void CMISFilterItemDialog::operator_chosen(const std::string& op) {
    XtSetSensitive(cfi_sub_operator_combo, op == "substrings");
    XtSetSensitive(cfi_attribute_value_text, op != "present");
    cfi_text_value_changed_cb(nullptr, nullptr);
}

// Order matters: the lists are filled before an index is looked up in them, and the fields are set
// before OK is judged. With "substrings" and "anystring" the lookups give 1 and 1, and the
// substring list becomes sensitive. A name that is not in its list leaves the selection alone.
void CMISFilterItemDialog::manage(Widget target, const char* type, const char* substring,
                                  const char* attribute, const char* value) {
    // The target travels as user data on the OK button, where get_target() reads it back after the
    // dialog has closed.
    XtVaSetValues(cfi_ok_bt, XmNuserData, target, nullptr);
    fill_lists();
    const bool present = type && std::string(type) == "present";
    if (type && *type) {
        const int at = position_in(kits::combo_box_items(cfi_operator_combo), type);
        if (at >= 0)
            kits::combo_box_select(cfi_operator_combo, at);
        // The value field follows the operator shown, also for an item opened for editing.
        operator_chosen(kits::combo_box_selected(cfi_operator_combo));
    }
    if (substring && *substring) {
        const int at = position_in(kits::combo_box_items(cfi_sub_operator_combo), substring);
        if (at >= 0)
            kits::combo_box_select(cfi_sub_operator_combo, at);
    }
    XmTextFieldSetString(cfi_attribute_id_text, const_cast<char*>(attribute ? attribute : ""));
    // An item of type "present" has no value, so one passed in is dropped.
    XmTextFieldSetString(cfi_attribute_value_text,
                         const_cast<char*>(!present && value ? value : ""));
    cfi_text_value_changed_cb(nullptr, nullptr);
    manage();
}

void CMISFilterItemDialog::manage() {
    XtManageChild(cfi_dialog_tp);
}

// The search dialog goes first, so it cannot stay open and write an attribute into a dialog that
// is already hidden.
void CMISFilterItemDialog::unmanage() {
    m_search->unmanage();
    XtUnmanageChild(cfi_dialog_tp);
}

Widget CMISFilterItemDialog::get_target() const {
    Widget target = nullptr;
    XtVaGetValues(cfi_ok_bt, XmNuserData, &target, nullptr);
    return target;
}

void CMISFilterItemDialog::cfi_operator_selection_cb(Widget, XtPointer) {
    operator_chosen(kits::combo_box_selected(cfi_operator_combo));
}

// An insensitive value field counts as satisfied, which is how "present" gets through without a
// value. XtIsSensitive also looks at the ancestors, so an insensitive parent has the same effect.
void CMISFilterItemDialog::cfi_text_value_changed_cb(Widget, XtPointer) {
    const bool ok =
        text_is_not_empty(cfi_attribute_id_text) &&
        (text_is_not_empty(cfi_attribute_value_text) || !XtIsSensitive(cfi_attribute_value_text));
    XtSetSensitive(cfi_ok_bt, ok);
}

// With attribute a and value v the results are "item : equality : { a, v }", "item : substrings :
// anystring : { a, v }" and "item : present : a". Both lists need a selection, even where the
// substring kind is not written out.
void CMISFilterItemDialog::get_item_text(std::string& out) {
    const std::string op = kits::combo_box_selected(cfi_operator_combo);
    const std::string kind = kits::combo_box_selected(cfi_sub_operator_combo);
    if (op.empty() || kind.empty())
        return;
    const std::string attribute = field_text(cfi_attribute_id_text);
    const std::string value = field_text(cfi_attribute_value_text);
    out += "item : " + op;
    if (op == "substrings")
        out += " : " + kind;
    if (op != "present")
        out += " : { " + attribute + ", " + value + " }";
    else
        out += " : " + attribute;
}

// The first opening of the search dialog loads the class list from the schema, so this shell shows
// the busy cursor and takes no input until manage() returns.
void CMISFilterItemDialog::cfi_search_cb(Widget, XtPointer) {
    Widget shell = shell_of(cfi_dialog_tp);
    set_busy_cursor(shell);
    XtSetSensitive(shell, False);
    m_search->manage();
    reset_busy_cursor(shell);
    XtSetSensitive(shell, True);
}

// The result starts empty and stays so when nothing was chosen; the attribute typed earlier is
// then kept. Setting the text fires the value-changed callback, which judges OK again.
void CMISFilterItemDialog::cfi_search_ok_cb(Widget, XtPointer) {
    std::string result;
    m_search->get_search_result(result);
    if (!result.empty())
        XmTextFieldSetString(cfi_attribute_id_text, const_cast<char*>(result.c_str()));
}

void CMISFilterItemDialog::cfi_ok_cb(Widget w, XtPointer call) {
    // The parser takes a control character as part of a word (a tab as a blank): the filter
    // would carry it to the MIS where no one sees it.
    for (Widget field : {cfi_attribute_id_text, cfi_attribute_value_text}) {
        // The unsigned type matters: where char is signed, byte 0xE9 would be -23, fall below 0x20
        // and be refused as a control character.
        for (const unsigned char c : field_text(field)) {
            if (c < 0x20 || c == 0x7f) {
                m_error->setmessage(
                    const_cast<char*>(kp_message(906, "A value may not hold control characters.")));
                m_error->manage();
                return;
            }
        }
    }
    // The fields are typed text: a ',' or '}' in a value would change the filter around the
    // item, so the item must read back as one item and nothing more.
    std::string text;
    // A value of "x } y" gives "item : equality : { a, x } y }", with text left over after the
    // first closing brace.
    get_item_text(text);
    CMISFilterParser parser(text.c_str());
    CMISFilterTreeNode* node = nullptr;
    // The tests run left to right: the node is looked at only after a successful parse, and the
    // next token is asked for last, when anything still there is surplus. The node served only
    // this check and is deleted on both outcomes.
    const bool whole = parser.is_cmisfilter(node) && node->get_type() == CMISFILTER_ITEM &&
                       parser.get_next_token(1).empty();
    delete node;
    if (!whole) {
        m_error->setmessage(const_cast<char*>(kp_message(902, "Not a valid CMIS filter.")));
        m_error->manage();
        return;
    }
    // The dialog is closed before the callbacks run, but its widgets live on, so a callback can
    // still call get_item_text() and get_target().
    unmanage();
    m_ok.run(w, call);
}

void CMISFilterItemDialog::cfi_cancel_cb(Widget, XtPointer) {
    unmanage();
}

void CMISFilterItemDialog::cfi_help_cb(Widget, XtPointer) {
    srvfilter::show_help_topic(m_help, 10);
}
