// The tool's error report, exits and small callbacks of its main window and agent dialogs.
#include "main_callbacks.h"

#include "AppsDialogBox.h"
#include "XtHelp.h"
#include "agent_hooks.h"
#include "busy_cursor.h"
#include "fchooser.h"
#include "forms/form_util.h"
#include "kits/spin_combo.h"
#include "subset_list.h"
#include "topo_names.h"
#include "vqa/image.h"

#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// One waiting report: its box and the flag that ends its wait. A report answered while a newer
// one waits closes only its own box.
struct ErrorReport {
    ErrDialogBox* box = nullptr; // on error_dialog's stack; destroyed when its wait ends
    // Stays 0 while the report waits. cancel_error stores a non-zero reason here, and that alone
    // lets the loop in error_dialog end.
    int done = 0;
};

} // namespace

// Works on one input line at a time, so newlines already in the text are kept and an empty text
// gives an empty result. A column count of 0 turns the breaking off.
std::string wrap_report(const std::string& text, std::size_t columns) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (columns > 0 && line.size() > columns) {
            // The search includes index `columns` itself, since a blank there still leaves a piece
            // of exactly `columns` characters. With 10 columns, "abcdefghij klm" breaks at index
            // 10 into "abcdefghij" and "klm".
            std::size_t cut = line.rfind(' ', columns);
            std::size_t skip = 1;
            if (cut == std::string_view::npos || cut == 0) {
                cut = line.find_last_of("/,:", columns - 1);
                // The separator stays at the end of its piece, hence the + 1. With 8 columns,
                // "/a=1/b=23/c=4" has its last separator within reach at index 4, so the cut is 5
                // and the pieces are "/a=1/" and "b=23/c=4". The cut is at least 1, so the loop
                // always advances.
                cut = cut == std::string_view::npos || cut == 0 ? columns : cut + 1;
                skip = 0;
            }
            std::string_view piece = line.substr(0, cut);
            line.remove_prefix(std::min(line.size(), cut + skip));
            if (skip) {
                // A run of several blanks goes as a whole, from the end of this piece and from the
                // start of the next.
                while (!piece.empty() && piece.back() == ' ')
                    piece.remove_suffix(1);
                while (!line.empty() && line.front() == ' ')
                    line.remove_prefix(1);
            }
            out.append(piece).push_back('\n');
        }
        out.append(line);
        if (end == text.size())
            break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

void error_dialog(Widget parent, const char* message, XtCallbackProc ok_proc,
                  XtCallbackProc cancel_proc) {
    // Long texts (a distinguished name and the MIS's reason) broken into lines, so that the
    // box stays within the window it reports for.
    std::string text = wrap_report(message != nullptr ? message : "", 60);
    ErrDialogBox box(parent, text.data());
    // The box and the report both live on this stack frame, and the callbacks get the report's
    // address as client data. The pointer is valid only until this function returns.
    ErrorReport report{&box, 0};
    std::string title = oe_message(300, "Object Properties: Error");
    box.change_title(title.data());
    box.add_callback(OK_BUTTON, ok_proc, &report);
    box.add_callback(CANCEL_BUTTON, cancel_proc, &report);
    box.manage();
    XtAppContext app = XtWidgetToApplicationContext(parent);
    // A callback passed in must set `done` or end the process, or this loop goes on waiting. A
    // newer report raised by an event handled here runs its own loop deeper on the stack, so this
    // call returns only after that one has, even if this box was answered first.
    while (report.done == 0)
        XtAppProcessEvent(app, XtIMAll);
}

void cancel_error(Widget, XtPointer client, XtPointer call) {
    auto* report = static_cast<ErrorReport*>(client);
    if (report == nullptr)
        return;
    // This only hides the box. It is destroyed when error_dialog returns, which can be later if a
    // newer report still waits.
    report->box->unmanage();
    // The callback's reason, never 0, ends the wait.
    const int reason = call != nullptr ? *static_cast<int*>(call) : 1;
    report->done = reason != 0 ? reason : 1;
}

void exit_no_save(Widget, XtPointer client, XtPointer) {
    if (auto* report = static_cast<ErrorReport*>(client); report != nullptr)
        report->box->unmanage();
    // std::exit does not unwind the stack, so the box in error_dialog's frame is not destroyed on
    // this way out.
    std::exit(0);
}

// The client is only tested for null; what it points to is not read.
void exit_callback(Widget widget, XtPointer client) {
    if (client == nullptr)
        std::exit(0);
    Widget parent = widget != nullptr ? widget : root_widget;
    // Both buttons lead to exit_no_save, so either answer ends the tool.
    error_dialog(parent, oe_message(303, "Platform has disconnected"), exit_no_save, exit_no_save);
}

void qx_disc_cb(void*, void*) {
    // The main window is not shown in agent mode: the report goes over the window that is.
    Widget parent = protocol_type == NONE ? object_config_tool.objedit_dialog : root_widget;
    // Only the non-null address counts: it makes exit_callback show the report instead of exiting
    // at once.
    static int lost = 1;
    exit_callback(parent, &lost);
}

void close_callback(Widget shell, XtCallbackProc cb, XtPointer client) {
    // Stops Motif's own reaction to a close request, which would otherwise act on the shell
    // besides running the callback.
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Display* dpy = XtDisplay(shell);
    Atom protocols = XmInternAtom(dpy, const_cast<char*>("WM_PROTOCOLS"), False);
    // True asks only for an atom that already exists. If the display has none, the result is None
    // and no callback is added.
    Atom del = XmInternAtom(dpy, const_cast<char*>("WM_DELETE_WINDOW"), True);
    if (del != None)
        XmAddProtocolCallback(shell, protocols, del, cb, client);
}

void AgentTable::select_cb(Widget w, void* call_data) {
    // The base class goes first, so that the selection is counted after it has handled the event.
    Table::select_cb(w, call_data);
    table_selected_cb(w, nullptr, call_data);
}

void RpcAgentTable::select_cb(Widget w, void* call_data) {
    Table::select_cb(w, call_data);
    rpc_table_selected_cb(w, nullptr, call_data);
}

void table_selected_cb(Widget, XtPointer, XtPointer) {
    if (agent_table.get_num_selected() == 0) {
        XtSetSensitive(object_config_tool.change_button, False);
        XtSetSensitive(object_config_tool.delete_button, False);
        return;
    }
    XtSetSensitive(object_config_tool.change_button, True);
    // Changing needs just a selection, while deleting also needs a node being created or the
    // modify right.
    XtSetSensitive(object_config_tool.delete_button,
                   create_node || modify_desc_agent_type_status_access ? True : False);
}

void rpc_table_selected_cb(Widget, XtPointer, XtPointer) {
    (void)rpc_agent_table.get_num_selected();
}

void combo_selected_cb(Widget combo, XtPointer call, ProtocolType kind) {
    const auto* cb = static_cast<const kits::PickComboCallbackStruct*>(call);
    if (cb == nullptr || cb->reason != kits::pick_combo_choice_reason || cb->event == nullptr ||
        cb->item_position < 0)
        return;
    Widget list = kits::pick_combo_list(combo);
    if (list == nullptr)
        return;
    // The list widget owns this array, so it is not freed here; the text made from its first item
    // is, with XtFree.
    XmStringTable selected = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNselectedItems, &selected, XmNselectedItemCount, &count, nullptr);
    if (count <= 0 || selected == nullptr)
        return;
    char* text = nullptr;
    if (XmStringGetLtoR(selected[0], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) &&
        text != nullptr) {
        // Any kind other than CMIP is filled in as MIS.
        agent_fill_defaults(kind == CMIP ? CMIP : MIS, text);
        XtFree(text);
    }
}

void display_pathnames(const std::vector<std::string>& names) {
    reset_busy_cursor(object_config_tool.objedit_dialog);
    XtVaSetValues(names_dialog.names_template, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL,
                  nullptr);
    kp_win_show(names_dialog.names_template);
    for (const std::string& name : names)
        list_add_once(names_dialog.names_list, name.c_str());
}

void agent_added_cb(void*, void* event) {
    CurrentEvent current(event);
    // The event's own image: the event keeps it.
    Image* image = current.get_image(0);
    if (image == nullptr)
        return;
    agent_name_added(getAgentId(*image));
}

namespace {

// A catalogue text with its "%s" replaced by `what`; the text is never used as a format.
std::string with_text(const char* text, const char* what) {
    // Only the first "%s" is replaced, and a null `what` becomes empty text. Percent signs in the
    // inserted message stay plain characters.
    std::string out = text;
    if (const std::size_t at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, what != nullptr ? what : "");
    return out;
}

} // namespace

void show_help(int topic) {
    if (help == nullptr)
        return;
    // A failure here is only reported, and the topic is still tried.
    if (help->setHelpFile("qx_manual.hlp") == -1)
        std::fputs(with_text(oe_message(204, "setHelpFile failed: %s"), help->getMessage()).c_str(),
                   stderr);
    if (help->showHelpOnTopic(topic) == -1) {
        std::fputs(
            with_text(oe_message(205, "showHelpOnTopic failed: %s\n"), help->getMessage()).c_str(),
            stderr);
        return;
    }
    // Reached only when the topic was shown, so the trace holds no failed requests.
    objedit_trace("help", std::to_string(topic));
}
