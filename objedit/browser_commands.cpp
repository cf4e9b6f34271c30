// The agent dialogs' browse buttons and the Object Browser dialog's Add and Close.
#include "browser_commands.h"

// The management API first: Xlib defines Status as a macro.
#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_platform.h"
#include "vqa/dn_text.h"

#include "agent_dialogs.h"
#include "agents/agent_names.h"
#include "browser.h"
#include "busy_cursor.h"
#include "fchooser.h"
#include "forms/form_util.h"
#include "main_callbacks.h"

#include <Xm/TextF.h>

#include <vector>

namespace {

// Copies the field's text into a string and frees Motif's buffer. A null widget or a null result
// gives an empty string, and XtFree accepts the null.
std::string field_text(Widget w) {
    char* text = w != nullptr ? XmTextFieldGetString(w) : nullptr;
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

std::string local_system() {
    return QXTopoPlatform::instance().local_system_name();
}

struct Dialog {
    AgentMo* model = nullptr;
    std::string name;
    Widget box = nullptr;   // the dialog's message box, which reports and the busy cursor use
    Widget field = nullptr; // its "Object Path:" field
};

// Takes a snapshot: the name is copied from the field at the moment of the call, so later typing
// shows only after another call. An unknown kind leaves each pointer null, which callers detect
// through model or field.
Dialog dialog_of(int kind) {
    Dialog d;
    switch (kind) {
    case SNMP:
        d = {snmp_agent.get(), field_text(snmp_config_dialog.mo_name_text),
             snmp_config_dialog.snmp_template, snmp_config_dialog.mo_fdn_text};
        break;
    case RPC:
        d = {rpc_agent.get(), field_text(rpc_config_dialog.rpc_mo_name_text),
             rpc_config_dialog.rpc_template, rpc_config_dialog.rpc_mo_fdn_text};
        break;
    case MIS:
        d = {mis_agent.get(), field_text(XtNameToWidget(mis_config_dialog.mis_name_combo, "*Text")),
             mis_config_dialog.mis_template, mis_config_dialog.mis_fdn_text};
        break;
    default:
        break;
    }
    return d;
}

// The agent's own name, without the rest the dialog's path adds.
bool agent_root(int kind, const AgentMo& m, std::string& out) {
    // An agent with no host is taken to live on the local system. Only the SNMP and RPC names use
    // the host; an MIS is named by m.name alone.
    const std::string host = m.host.empty() ? local_system() : m.host;
    QXStatus s;
    if (kind == SNMP)
        s = agent_names::snmp_dn(host, m.name, "", out);
    else if (kind == RPC)
        s = agent_names::rpc_dn(host, m.name, "", out);
    else
        s = agent_names::mis_dn(m.name, "", out);
    // A success that produced no text also counts as a refusal, so a true result means out can
    // serve as a tree root.
    return static_cast<bool>(s) && !out.empty();
}

} // namespace

std::string browser_path_below(const std::string& root, const std::string& name,
                               const std::string& system) {
    // A name without a leading slash is relative: "a=1" becomes the system prefix followed by
    // "/a=1". Both sides are then full names and can be compared from the first component.
    const std::string full =
        !name.empty() && name[0] == '/' ? name : qx_names::system_prefix(system) + "/" + name;
    std::vector<Asn1Value> base, rdns;
    // An empty base is refused here because the loop below would run zero times and accept any
    // name as lying under it.
    if (!dn_rdns(fdn2oi(root), base) || !dn_rdns(fdn2oi(full), rdns) || base.empty() ||
        base.size() > rdns.size())
        return full;
    // With root /a=1/b=2 and name /a=1/b=20/c=3 the second component differs, so the full name is
    // returned, although the root's characters are a prefix of the name's.
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!dn_rdn_equal(base[i], rdns[i]))
            return full;
    if (rdns.size() == base.size())
        return {};
    // Keeps the components behind the root: a root of two and a name of four leave the last two.
    return oi2fdn(dn_from_rdns(std::vector<Asn1Value>(rdns.begin() + base.size(), rdns.end())));
}

void browse_below_agent(ProtocolType kind) {
    Dialog d = dialog_of(kind);
    if (d.name.empty() || d.model == nullptr)
        return;
    const bool local = kind == MIS && mis_agent && mis_agent->local_mis != 0;
    if (d.model->mo_exists == 0 && !local) {
        // Created on the MIS, but not added to the agent table.
        const bool saved = create_managed_obj;
        create_managed_obj = false;
        d.model->add_on_apply = 0;
        if (kind == SNMP)
            snmp_apply();
        else if (kind == RPC)
            rpc_apply();
        else
            mis_apply();
        create_managed_obj = saved;
        // Read again after the apply, so that neither the model pointer nor the name text from
        // before it is used further on.
        d = dialog_of(kind);
        if (d.model == nullptr)
            return;
    }
    // Tested before the old tree is touched: a refusal leaves the tree, browser_parent and
    // browser_type as they were.
    if (derive_in_progress) {
        error_dialog(d.box, oe_message(206, "Another derive in progress."), cancel_error,
                     cancel_error);
        return;
    }
    std::string root;
    if (!agent_root(kind, *d.model, root)) {
        error_dialog(d.box, agent_names::refused_name, cancel_error, cancel_error);
        return;
    }
    set_busy_cursor(d.box);
    // An unchanged root keeps the present tree. Otherwise the old one is destroyed while
    // browser_parent still names it, and both globals are set before build_tree, so code reached
    // from the build sees the new root and dialog kind.
    if (browser_parent != root) {
        destroy_tree(browser_parent.c_str());
        browser_parent = root;
        browser_type = kind;
        build_tree(root.c_str());
        if (kind != SNMP)
            kp_win_show(object_browser.browser_template);
    }
    if (kind == SNMP)
        kp_win_show(object_browser.browser_template);
    reset_busy_cursor(d.box);
}

// Serves the Add button and a finished drop alike: both leave their choice in current_selected,
// and browser_type picks the field to fill. Selecting the root itself writes an empty path.
void object_browser_add() {
    if (current_selected == nullptr)
        return;
    const Dialog d = dialog_of(browser_type);
    if (d.field == nullptr)
        return;
    const std::string rest =
        browser_path_below(browser_parent, current_selected->object_name, local_system());
    oe_form::show_path(d.field, rest);
    browser_trace("path", rest);
}

void object_browser_close() {
    destroy_tree(browser_parent.c_str());
}

void close_browser_of(ProtocolType kind) {
    if (browser_type == kind)
        destroy_tree(browser_parent.c_str());
}
