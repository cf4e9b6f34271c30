// The print dialog's behaviour over its generated form.
#include "PrintOptionDialog.h"

#include "AppsDialogBox.h"
#include "PrinterObject.h"
#include "XtHelp.h"
#include "kits/spin_combo.h"
#include "kp_messages.h"
#include "kpapp_spinbox.h"

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Added to the default printer's text in the list and cut off again in print_to_printer. Both
// sides must use this same string, or the spooler would be given a name with the mark in it.
constexpr const char *default_mark = " ( default )";
constexpr const char *help_file = "qx_manual.hlp";

// Splits at runs of white space. A word is stored only when it has characters, so callers may use
// back() on any word without testing for an empty one.
std::vector<std::string> words(const char *line) {
    std::vector<std::string> out;
    std::string word;
    for (const char *p = line; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// Reads the lines of a fixed spooler query (at most 255 characters each; the rest of a longer
// line is dropped); false when the query could not be started.
template <typename Line> bool read_query(const char *command, Line on_line) {
    // popen starts a shell, so a null here means that the shell could not be started. A command
    // that fails inside the shell just yields no lines, and the result is still true.
    FILE *f = popen(command, "r");
    if (f == nullptr)
        return false;
    char buffer[256];
    // For a line of 300 characters the first read takes 255 and is passed on, with rest set to
    // true as no newline was seen. The second read takes the other 45 and the newline, is skipped,
    // and clears rest for the next line.
    bool rest = false; // inside the tail of a line longer than the buffer
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        bool whole = std::strchr(buffer, '\n') != nullptr;
        if (!rest)
            on_line(buffer);
        rest = !whole;
    }
    if (pclose(f) == -1)
        std::fputs("pclose() fail.\n", stderr);
    return true;
}

// The string stays the caller's. Motif allocates the converted text, so it is copied and released
// with XtFree, which accepts null.
std::string xm_text(XmString s) {
    if (s == nullptr)
        return {};
    char *text = static_cast<char *>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

// Formats twice: the first pass only measures, the second writes. For "%s is a directory." and the
// name /tmp the length is 20, and the second pass gets 21 to cover the terminator that std::string
// keeps past its end. A formatting error gives an empty string.
std::string with_name(int number, const char *text, const std::string &name) {
    const char *format = kp_format_message(number, text);
    int n = std::snprintf(nullptr, 0, format, name.c_str());
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, format, name.c_str());
    return out;
}

// The widget copies the string, so it is freed at once.
void set_label(Widget w, const char *resource, int number, const char *text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(kp_message(number, text)));
    XtVaSetValues(w, resource, s, nullptr);
    XmStringFree(s);
}

// Whether `path` can be written without touching it: an existing file must be writable, a
// new one creatable in its directory.
bool writable(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
    // A new file needs write and search permission in its directory. "f" is checked against ".",
    // "/f" against "/" and "/d/f" against "/d".
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

// The two fields are separate so that the waiting loop can tell "No" from "not answered yet". An
// unanswered box counts as no.
struct Answer {
    int yes = 0;
    bool done = false;
};

// The client data is the Answer on question_dialog's stack, valid because that function does not
// return while it waits.
void answer_yes(Widget, XtPointer client, XtPointer) {
    auto *a = static_cast<Answer *>(client);
    a->yes = 1;
    a->done = true;
}

void answer_no(Widget, XtPointer client, XtPointer) {
    auto *a = static_cast<Answer *>(client);
    a->yes = 0;
    a->done = true;
}

// Xt calls plain functions with an untyped pointer. Each use of this template gives one such
// function that forwards to the member M, so the client data registered with it must be the
// dialog's this pointer.
template <void (PrintOptionDialog::*M)(Widget, XtPointer)> struct Thunk {
    static void cb(Widget w, XtPointer self, XtPointer call) {
        (static_cast<PrintOptionDialog *>(self)->*M)(w, call);
    }
};

} // namespace

// The error box that forgets its widget when the dialog's widget tree goes first.
class PrintErrorBox final : public ErrDialogBox {
public:
    // Xt destroys children along with their parent, so the widget can go before this object does.
    // The callback is how the object hears of it.
    PrintErrorBox(Widget parent, char *message) : ErrDialogBox(parent, message) {
        XtAddCallback(box_, XmNdestroyCallback, &PrintErrorBox::gone, this);
    }
    // Runs before the base destructor destroys the widget. Without the removal, that destruction
    // would call gone on an object already being torn down.
    ~PrintErrorBox() {
        if (box_ != nullptr)
            XtRemoveCallback(box_, XmNdestroyCallback, &PrintErrorBox::gone, this);
    }
    PrintErrorBox(const PrintErrorBox &) = delete;
    PrintErrorBox &operator=(const PrintErrorBox &) = delete;

private:
    // With box_ null, this destructor and the base one both leave the dead widget alone.
    static void gone(Widget, XtPointer self, XtPointer) {
        static_cast<PrintErrorBox *>(self)->box_ = nullptr;
    }
};

// Keeps the address of the help pointer, not its value, so a client set after construction is
// still found by show_help.
PrintOptionDialog::PrintOptionDialog() : help_(&help) {}

ErrDialogBox *PrintOptionDialog::error_box() const { return error_box_.get(); }

PrintOptionDialog::~PrintOptionDialog() = default;

// The generated form has to be built first, because everything after it works on its widgets. The
// starting choice is to print to a printer, as text.
void PrintOptionDialog::create(Widget parent, char *name) {
    PrintOptionDialogXD::create(parent, name);
    // The last argument, False, keeps the toggles from calling their value-changed callbacks, so
    // the file field and chooser button are made insensitive by hand below.
    XmToggleButtonSetState(po_printer_tb, True, False);
    XmToggleButtonSetState(po_file_tb, False, False);
    XtSetSensitive(po_file_text, False);
    XtSetSensitive(po_fchooser_bt, False);
    XmToggleButtonSetState(po_type_text_tb, True, False);
    XmToggleButtonSetState(po_type_table_tb, False, False);

    // This type of combo box allows no typing, so a printer can only be picked from the entries
    // that find_printers adds.
    XtVaSetValues(po_printer_combo, XmNcomboBoxType, XmDROP_DOWN_LIST, nullptr);
    find_printers();

    fchooser_ = XmCreateFileSelectionDialog(print_option_dialog_template,
                                            const_cast<char *>("File Selection"), nullptr, 0);
    XtVaSetValues(XtParent(fchooser_), XmNtitle, kp_message(100, "File Selection"), nullptr);
    set_label(fchooser_, XmNfilterLabelString, 101, "Filter");
    set_label(fchooser_, XmNdirListLabelString, 102, "Directories");
    set_label(fchooser_, XmNfileListLabelString, 103, "Files");
    set_label(fchooser_, XmNselectionLabelString, 104, "Selection");
    set_label(fchooser_, XmNokLabelString, 105, "OK");
    // The apply button of Motif's file selection box is the one that filters, so it shares the
    // text of the filter label.
    set_label(fchooser_, XmNapplyLabelString, 101, "Filter");
    set_label(fchooser_, XmNcancelLabelString, 106, "Cancel");
    set_label(fchooser_, XmNhelpLabelString, 107, "Help");
    // Motif would otherwise close the chooser on OK, even for a name that is refused. The OK and
    // Cancel callbacks close it themselves.
    XtVaSetValues(fchooser_, XmNautoUnmanage, False, nullptr);
    XtAddCallback(fchooser_, XmNokCallback, &Thunk<&PrintOptionDialog::po_fchooser_ok_cb>::cb,
                  this);
    XtAddCallback(fchooser_, XmNcancelCallback,
                  &Thunk<&PrintOptionDialog::po_fchooser_cancel_cb>::cb, this);
    XtAddCallback(fchooser_, XmNhelpCallback, &Thunk<&PrintOptionDialog::po_fchooser_help_cb>::cb,
                  this);

    copies_ = std::make_unique<CSpinBox_KPapp>(po_copies_spinbox, 1, 100, 1);

    // An array because the constructor takes a non-const char pointer. show_error_dialog replaces
    // the text before it shows the box.
    char placeholder[] = "beginning";
    error_box_ = std::make_unique<PrintErrorBox>(print_option_dialog_template, placeholder);
    error_box_->add_callback(OK_BUTTON, &Thunk<&PrintOptionDialog::po_error_dialog_box_ok_cb>::cb,
                             this);
}

// Shows the dialog with the text or table choice included; the widget argument is not used.
void PrintOptionDialog::start_print_option_dialog(PrinterObjectBase *object, Widget) {
    post(object, 1, nullptr);
}

// The object is borrowed, not copied: po_print_cb uses it when the user presses Print, so it must
// live as long as the dialog can be used.
void PrintOptionDialog::post(PrinterObjectBase *object, int withType, void *) {
    object_ = object;
    set_to_default();
    if (print_option_dialog_template == nullptr)
        return;
    // A dialog already on screen is taken down first, so the parts below change while it is
    // hidden.
    if (XtIsManaged(print_option_dialog_template))
        xd_hide();
    // A type of 0 removes the text or table choice together with its separator. get_print_type
    // still reads the hidden toggles then.
    if (withType != 0) {
        XtManageChild(sep1);
        XtManageChild(po_text_table_radiobox);
    } else {
        XtUnmanageChild(po_text_table_radiobox);
        XtUnmanageChild(sep1);
    }
    xd_show();
}

// Replaces the action of the Print button instead of adding to it, so that one press does not
// print twice. A null procedure or a missing button changes nothing.
void PrintOptionDialog::set_print_callback(XtCallbackProc proc, void *data) {
    if (proc == nullptr || po_print_bt == nullptr)
        return;
    // Xt removes a callback only when procedure and data both match what was added, which is why
    // both are remembered. The first replacement takes off the dialog's built-in action instead.
    if (print_proc_ != nullptr)
        XtRemoveCallback(po_print_bt, XmNactivateCallback, print_proc_, print_data_);
    else
        XtRemoveCallback(po_print_bt, XmNactivateCallback, &po_print_thunk, this);
    print_proc_ = proc;
    print_data_ = data;
    XtAddCallback(po_print_bt, XmNactivateCallback, proc, data);
}

// 0 stands for text and 1 for table.
int PrintOptionDialog::get_print_type() {
    return XmToggleButtonGetState(po_type_text_tb) ? 0 : 1;
}

// Keeps the bare name for comparisons and puts the shown text, possibly with the default mark, in
// the list. A name already known is ignored, so the first text shown for it stays.
void PrintOptionDialog::add_printer(const std::string &name, const char *shown) {
    for (const std::string &p : printers_)
        if (p == name)
            return;
    printers_.push_back(name);
    kits::combo_box_append(po_printer_combo, shown);
}

void PrintOptionDialog::find_printers() {
    std::string default_printer;
    // "system default destination: P"; "no system default destination" names none.
    bool started = read_query("LANG=C; export LANG;lpstat -d", [&](const char *line) {
        std::vector<std::string> w = words(line);
        // "system default destination: lp1" splits into four words, the third ending in a colon,
        // and yields lp1. The first line that fits wins.
        if (default_printer.empty() && w.size() >= 4 && w[0] != "no" && w[2].back() == ':')
            default_printer = w[3];
    });
    if (!started)
        show_error_dialog(kp_message(108, "popen() error.\nCan't find default printer."));
    // Added before the others so that it becomes item 0, which is the one selected at the end.
    // With no default, that is the first printer in sorted order.
    if (!default_printer.empty())
        add_printer(default_printer, (default_printer + default_mark).c_str());

    // "device for P: uri", sorted.
    started = read_query("LANG=C; export LANG;lpstat -v|sort", [&](const char *line) {
        std::vector<std::string> w = words(line);
        // The third word must be a name followed by a colon: "lp1:" gives lp1, while a lone ":" is
        // too short and is skipped.
        if (w.size() < 3 || w[2].size() < 2 || w[2].back() != ':')
            return;
        std::string name = w[2].substr(0, w[2].size() - 1);
        // The default printer is already in the list under its marked text.
        if (name != default_printer)
            add_printer(name, name.c_str());
    });
    if (!started)
        show_error_dialog(kp_message(109, "popen() error.\nCan't find printers."));
    // Like the desktop's combo box, the first printer is the one chosen until the user picks.
    kits::combo_box_select(po_printer_combo, 0);
}

// Compares bare names exactly, so the default mark must be cut off first. A null name is not
// valid.
int PrintOptionDialog::is_valid_printer(const char *name) {
    if (name == nullptr)
        return 0;
    for (const std::string &p : printers_)
        if (p == name)
            return 1;
    return 0;
}

// Does nothing while there is no error box. The text is copied because setmessage takes a
// non-const pointer; the call returns at once and does not wait for OK.
void PrintOptionDialog::show_error_dialog(const char *text) {
    if (!error_box_)
        return;
    std::string copy = text != nullptr ? text : "";
    error_box_->setmessage(copy.data());
    error_box_->manage();
}

// Returns 1 for yes and 0 for no or for a closed box. It blocks its caller but runs the event loop
// itself, so other callbacks of the program can run before it returns.
int PrintOptionDialog::question_dialog(Widget parent, const char *text) {
    std::string message = text != nullptr ? text : "";
    QuestionDialogBox box(parent, message.data());
    std::string title = kp_message(121, "Print : Question Dialog");
    std::string yes = kp_message(122, "Yes"), no = kp_message(123, "No");
    box.change_title(title.data());
    box.label_button(OK_BUTTON, yes.data());
    box.label_button(CANCEL_BUTTON, no.data());
    Answer answer;
    box.add_callback(OK_BUTTON, answer_yes, &answer);
    box.add_callback(CANCEL_BUTTON, answer_no, &answer);
    box.add_callback(4, answer_no, &answer); // the window manager's close
    box.manage();
    XtAppContext app = XtWidgetToApplicationContext(box.getwidget());
    // The second test ends the wait when the box is taken down without any of the three callbacks;
    // the answer is then still 0.
    while (!answer.done && XtIsManaged(box.getwidget()))
        XtAppProcessEvent(app, XtIMAll);
    return answer.yes;
}

// Works from the present state of both toggles, not from which one called, so it gives the same
// result for either of them.
void PrintOptionDialog::po_file_printer_value_changed_cb(Widget, XtPointer) {
    Boolean printer = XmToggleButtonGetState(po_printer_tb);
    Boolean file = XmToggleButtonGetState(po_file_tb);
    XtSetSensitive(po_printer_combo, printer);
    XtSetSensitive(po_copies_spinbox, printer);
    XtSetSensitive(po_banner_text, printer);
    XtSetSensitive(po_file_text, file);
    XtSetSensitive(po_fchooser_bt, file);
}

void PrintOptionDialog::po_fchooser_cb(Widget, XtPointer) {
    if (fchooser_ != nullptr)
        XtManageChild(fchooser_);
}

void PrintOptionDialog::po_fchooser_cancel_cb(Widget, XtPointer) { XtUnmanageChild(fchooser_); }

void PrintOptionDialog::po_fchooser_ok_cb(Widget, XtPointer) {
    XmString selection = nullptr, directory = nullptr;
    // Both values come back as copies made for the caller, which is why they are freed below.
    XtVaGetValues(fchooser_, XmNtextString, &selection, XmNdirectory, &directory, nullptr);
    std::string name = xm_text(selection), dir = xm_text(directory);
    XmStringFree(selection);
    XmStringFree(directory);
    // A relative name is joined to the chooser's directory: "/home/u/" and "f" give "/home/u/f".
    // An empty name is left empty so that the next check catches it instead of taking it for the
    // directory.
    if (!name.empty() && name[0] != '/') {
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        name = dir + "/" + name;
    }
    if (name.empty()) {
        show_error_dialog(kp_message(112, "Please specify a file name."));
        return;
    }
    struct stat st {};
    // A trailing slash means a directory even if nothing of that name exists. The name is known to
    // be non-empty here, so back() is valid.
    if (name.back() == '/' || (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        show_error_dialog(with_name(110, "%s is a directory.", name).c_str());
        return;
    }
    if (!writable(name)) {
        show_error_dialog(with_name(111, "%s is not writable.", name).c_str());
        return;
    }
    // Only a name that passed the checks gets this far; a refused one leaves the chooser open for
    // another try. The field is what print_to_file reads later.
    XtUnmanageChild(fchooser_);
    XmTextFieldSetString(po_file_text, const_cast<char *>(name.c_str()));
}

// Without a client, or when the client reports -1, the reason goes to standard error and the
// dialog carries on.
void PrintOptionDialog::show_help(int topic) {
    XtHelp *client = help_ != nullptr ? *help_ : nullptr;
    if (client == nullptr) {
        std::fprintf(stderr, kp_format_message(114, "showHelpOnTopic failed: %s\n"),
                     "no help client");
        return;
    }
    client->setHelpFile(help_file);
    if (client->showHelpOnTopic(topic) == -1) {
        const char *m = client->getMessage();
        std::fprintf(stderr, kp_format_message(114, "showHelpOnTopic failed: %s\n"), m ? m : "");
    }
}

void PrintOptionDialog::po_help_cb(Widget, XtPointer) { show_help(1850); }

void PrintOptionDialog::po_fchooser_help_cb(Widget, XtPointer) { show_help(400); }

void PrintOptionDialog::po_cancel_cb(Widget, XtPointer) { xd_hide(); }

void PrintOptionDialog::po_error_dialog_box_ok_cb(Widget, XtPointer) {
    if (error_box_)
        error_box_->unmanage();
}

// The text or table choice is handed over before printing starts. Closing the dialog is left to
// the two print methods, which do so only on success.
void PrintOptionDialog::po_print_cb(Widget, XtPointer) {
    if (object_ == nullptr)
        return;
    object_->set_print_type(get_print_type());
    if (XmToggleButtonGetState(po_file_tb))
        print_to_file();
    else
        print_to_printer();
    // Reached after success, after failure and also when the user declines to overwrite a file.
    object_->remove_file();
}

void PrintOptionDialog::print_to_file() {
    char *typed = XmTextFieldGetString(po_file_text);
    std::string name = typed != nullptr ? typed : "";
    XtFree(typed);
    if (name.empty()) {
        show_error_dialog(kp_message(112, "Please specify a file name."));
        return;
    }
    // Asked only for a name that exists. On "No" the dialog stays open with the name still in its
    // field.
    if (access(name.c_str(), F_OK) == 0) {
        std::string question = name + kp_message(119, " exists.") + "\n" +
                               kp_message(120, "Do you want to overwrite it?");
        if (question_dialog(print_option_dialog_template, question.c_str()) == 0)
            return;
    }
    // Non-zero means success here. On failure the dialog stays up under the error box, so the user
    // can try another name.
    if (object_->print_to_file(name.data()) != 0)
        xd_hide();
    else
        show_error_dialog(error_message_g);
}

void PrintOptionDialog::print_to_printer() {
    std::string printer = kits::combo_box_selected(po_printer_combo);
    if (printer.empty())
        return;
    // Turns the shown text back into the spooler's name: "lp1 ( default )" is cut at position 3 to
    // "lp1".
    std::string::size_type mark = printer.find(default_mark);
    if (mark != std::string::npos)
        printer.erase(mark);
    char *title = XmTextFieldGetString(po_banner_text);
    object_->set_printer(printer.c_str());
    // One copy is the fallback when the spin box is missing or not initialized.
    object_->set_copies(copies_ && copies_->is_initialized() ? copies_->spinbox_get_value() : 1);
    object_->set_title(title);
    XtFree(title);
    // The name is looked up only after a failure, to choose between "Unknown printer." and the
    // general error text.
    if (object_->print_to_printer() != 0)
        xd_hide();
    else if (is_valid_printer(printer.c_str()) == 0)
        show_error_dialog(kp_message(115, "Unknown printer."));
    else
        show_error_dialog(error_message_g);
}
