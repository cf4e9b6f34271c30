// The agent dialogs' fields moved to and from the agent models, and the Apply of each dialog.
#include "agent_dialogs.h"

#include "agent_hooks.h"
#include "agents/agent_context.h"
#include "forms/form_util.h"
#include "main_callbacks.h"
#include "subset_list.h"

#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

std::unique_ptr<CmipAgent> cmip_agent;
std::unique_ptr<MisAgent> mis_agent;
std::unique_ptr<RpcAgent> rpc_agent;
std::unique_ptr<SnmpAgent> snmp_agent;
int edit_agent_row = -1;

namespace {

// What a write community field shows: the community itself is never put on the screen.
constexpr const char* hidden_community = "*";

std::string field_text(Widget w) {
    char* text = XmTextFieldGetString(w);
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

void set_field(Widget w, const std::string& text) {
    XmTextFieldSetString(w, const_cast<char*>(text.c_str()));
}

void set_list(Widget list, const std::vector<std::string>& items) {
    XmListDeleteAllItems(list);
    for (const std::string& item : items)
        list_add_once(list, item.c_str());
}

// The window a dialog's reports go over: the dialog's shell in agent mode, where it is the
// whole tool, the main window otherwise.
Widget report_parent() {
    return protocol_type != NONE ? root_widget : object_config_tool.objedit_dialog;
}

void report(Widget parent, const std::string& text) {
    error_dialog(parent, text.c_str(), cancel_error, cancel_error);
}

// The property window's OK is held while an agent dialog applies.
struct HoldOk {
    HoldOk() { XtSetSensitive(object_config_tool.ok_button, False); }
    ~HoldOk() { XtSetSensitive(object_config_tool.ok_button, True); }
    HoldOk(const HoldOk&) = delete;
    HoldOk& operator=(const HoldOk&) = delete;
};

SnmpForm read_snmp_dialog() {
    const SnmpConfig& d = snmp_config_dialog;
    SnmpForm form;
    form.name = field_text(d.mo_name_text);
    form.fdn = field_text(d.mo_fdn_text);
    form.address = field_text(d.ip_address_text);
    form.port = field_text(d.port_text);
    form.read_community = field_text(d.read_community_text);
    const std::string write = field_text(d.write_community_text);
    if (write != hidden_community)
        form.write_community = write;
    Widget chosen = nullptr;
    XtVaGetValues(d.snmp_version_choices, XmNmenuHistory, &chosen, nullptr);
    form.version = chosen == d.V2_button ? 1 : 0;
    form.mibs = list_texts(d.mib_list);
    return form;
}

void mode_start(ProtocolType kind, const std::string& name) {
    switch (kind) {
    case SNMP:
        snmp_agent = std::make_unique<SnmpAgent>();
        if (!name.empty())
            snmp_agent->fill_defaults(name);
        fill_snmp_dialog();
        break;
    default:
        break;
    }
}

} // namespace

void init_agent_models() {
    AgentContext& c = agent_context();
    c.server = server;
    c.agent_mode = create_managed_obj;
    c.report = [](const std::string& text) { report(report_parent(), text); };
    agent_hooks().mode_start = mode_start;
}

void fill_snmp_dialog() {
    if (!snmp_agent)
        return;
    const SnmpAgent& a = *snmp_agent;
    const SnmpConfig& d = snmp_config_dialog;
    set_field(d.mo_name_text, a.name);
    set_field(d.mo_fdn_text, a.dn);
    set_field(d.ip_address_text, a.address);
    set_field(d.port_text, a.port);
    set_field(d.read_community_text, a.get_community);
    set_field(d.write_community_text, hidden_community);
    XtVaSetValues(d.snmp_version_choices, XmNmenuHistory, a.version ? d.V2_button : d.V1_button,
                  nullptr);
    set_list(d.mib_list, a.supported_mibs);
}

bool snmp_apply() {
    if (!snmp_agent)
        return false;
    HoldOk hold;
    SnmpAgent& a = *snmp_agent;
    const SnmpForm form = read_snmp_dialog();
    if (form.name.empty()) {
        report(snmp_config_dialog.snmp_template,
               oe_message(209, "Must enter name when creating agent."));
        return false;
    }
    QXStatus s = a.get_agent(form);
    if (!s) {
        report(snmp_config_dialog.snmp_template, s.text());
        return false;
    }
    if (a.loaded == 0)
        a.get_mo(0);
    if (create_managed_obj)
        a.get_mo(1);
    s = a.create_mo();
    a.add_on_apply = 1;
    // The name a changed read community gave, and the write community hidden again.
    fill_snmp_dialog();
    return static_cast<bool>(s);
}
