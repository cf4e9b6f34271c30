// The agent page's table and the models behind its rows.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "agent_page.h"

#include "agent_dialogs.h"
#include "forms/form_util.h"
#include "main_callbacks.h"
#include "node.h"

#include <Xm/Xm.h>

#include <algorithm>

// Keeps the agent table and agent_list in step, so that row i of the table shows entry i of the
// list. add_agent searches for an equal entry first: a match goes to change_agent, while a new
// agent becomes its kind's dialog global, is loaded by get_mo and is then stored and shown.
// change_agent goes the other way, handing an agent without a row to add_agent. last_row_ must
// follow every insertion and removal, since it gives the next row's index.
std::vector<std::shared_ptr<AgentMo>> agent_list;
std::unique_ptr<AgentPage> agent_page;

namespace {

constexpr const char* default_text = "<Default>";

std::string first_node_name() {
    return node_list.empty() ? std::string() : node_list.front().name();
}

// The local copy supplies a writable buffer, which data() on a const string does not; it lasts
// only until this function returns.
void set_cell(int row, int col, const std::string& text) {
    std::string copy = text;
    agent_table.create_cell(row, col, copy.data());
}

} // namespace

bool agent_matches(const AgentMo& listed, const AgentMo& agent, const std::string& node_name) {
    if (listed.protocol != agent.protocol)
        return false;
    if (listed.name == agent.name && listed.dn == agent.dn)
        return true;
    if (listed.is_default() && agent.is_default() && listed.dn == agent.dn)
        return true;
    // Works one way only: `agent` must be the default one and `listed` the named one. With
    // node_name "alpha", a default agent matches a row named "alpha" whose dn is empty.
    return agent.is_default() && !listed.is_default() && listed.name == node_name &&
           listed.dn.empty();
}

// The cast gives null when the object's class does not fit its protocol value, and the global is
// then emptied. Other protocol values leave all four globals alone.
void make_current_agent(const std::shared_ptr<AgentMo>& agent) {
    switch (agent->protocol) {
    case PROTO_CMIP:
        cmip_agent = std::dynamic_pointer_cast<CmipAgent>(agent);
        break;
    case PROTO_MIS:
        mis_agent = std::dynamic_pointer_cast<MisAgent>(agent);
        break;
    case PROTO_RPC:
        rpc_agent = std::dynamic_pointer_cast<RpcAgent>(agent);
        break;
    case PROTO_SNMP:
        snmp_agent = std::dynamic_pointer_cast<SnmpAgent>(agent);
        break;
    default:
        break;
    }
}

namespace {
// What a row keeps: a CMIP model is copied, since the CMIP dialog's model is used again.
std::shared_ptr<AgentMo> listed_form(const std::shared_ptr<AgentMo>& agent) {
    if (const auto cmip = std::dynamic_pointer_cast<CmipAgent>(agent))
        return std::make_shared<CmipAgent>(*cmip);
    return agent;
}
} // namespace

AgentPage::AgentPage(ObjectConfig* w) : w_(w) {
    page_form = w->agent_form;
    // With neither creation nor modification allowed, the page can only be looked at, so the
    // change button becomes a viewer.
    if (!create_node && !modify_desc_agent_type_status_access) {
        for (Widget b : {w->add_button, w->add_default_button, w->protocol_option_menu})
            XtSetSensitive(b, False);
        oe_form::set_label(w->change_button, 902, " View... ");
    }
}

void AgentPage::show_row(int row, const AgentMo& agent) {
    set_cell(row, 0, agent.get_proto_str());
    set_cell(row, 1, agent.is_default() ? default_text : agent.get_name());
    set_cell(row, 2, agent.get_dn().empty() ? default_text : agent.get_dn());
}

void AgentPage::add_agent(const std::shared_ptr<AgentMo>& agent, int flag) {
    if (!agent)
        return;
    if (const int row = find_agent(*agent); row >= 0) {
        agent_table.deselect_all();
        agent_table.select_row(row);
        // Set before change_agent, which then searches by equality: this object may not be the one
        // the row holds.
        agent->found_again = 1;
        if (create_node || modify_desc_agent_type_status_access)
            XtSetSensitive(w_->delete_button, True);
        XtSetSensitive(w_->change_button, True);
        change_agent(agent);
        return;
    }
    // Relies on the four kinds lying between PROTO_CMIP and PROTO_SNMP in the enum; others leave
    // before a global or the list is touched.
    if (agent->protocol < PROTO_CMIP || agent->protocol > PROTO_SNMP)
        return;
    make_current_agent(agent);
    agent->get_mo(flag);
    agent_list.push_back(listed_form(agent));
    // Starting from -1, the first agent gets row 0, the same index that push_back gave it.
    ++last_row_;
    agent_table.add_row(last_row_);
    show_row(last_row_, *agent);
    agent_table.deselect_all();
}

void AgentPage::change_agent(const std::shared_ptr<AgentMo>& agent) {
    if (!agent)
        return;
    int row = -1;
    if (agent->found_again) {
        row = find_agent(*agent);
    } else {
        // The smaller count bounds the loop, so the index stays valid in agent_list. This search
        // compares pointers, which a CMIP dialog model fails because its row holds a copy.
        const int rows = std::min<int>(num_agents(), static_cast<int>(agent_list.size()));
        for (int i = 0; i < rows && row < 0; ++i)
            if (agent_list[static_cast<std::size_t>(i)] == agent)
                row = i;
    }
    const std::string node = first_node_name();
    // If the first node is "alpha", the names "alpha" and "<Default>" both give 1 and "beta" gives
    // 0.
    agent->default_agent = agent->name == node || agent->name == default_text ? 1 : 0;
    make_current_agent(agent);
    agent->get_mo(1);
    // This cannot loop: add_agent calls back only after a match, and found_again then makes the
    // search above find that row.
    if (row < 0 || static_cast<std::size_t>(row) >= agent_list.size()) {
        add_agent(agent, 1);
        return;
    }
    agent_list[static_cast<std::size_t>(row)] = listed_form(agent);
    show_row(row, *agent);
}

int AgentPage::find_agent(const AgentMo& agent) const {
    const std::string node = first_node_name();
    for (std::size_t i = 0; i < agent_list.size(); ++i)
        if (agent_list[i] && agent_matches(*agent_list[i], agent, node))
            return static_cast<int>(i);
    return -1;
}

void AgentPage::delete_agent(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= agent_list.size())
        return;
    --last_row_;
    // Later entries move down one: erasing row 1 of three puts the old entry 2 at 1, and last_row_
    // goes from 2 to 1.
    agent_list.erase(agent_list.begin() + row);
}

void AgentPage::add_default(const std::string& protocol) {
    std::shared_ptr<AgentMo> agent;
    // Only the first letter counts. An empty string becomes '\0' and, like "CMIP", adds nothing.
    switch (protocol.empty() ? '\0' : protocol[0]) {
    case 'M':
        for (const Node& n : node_list) {
            if (n.name() == server) {
                std::string text = oe_message(900, "Cannot add default mis to %s");
                // Replacing the marker by hand lets a message without "%s" pass unchanged.
                if (const std::size_t at = text.find("%s"); at != std::string::npos)
                    text.replace(at, 2, server);
                error_dialog(w_->objedit_dialog, text.c_str(), cancel_error, cancel_error);
                return;
            }
        }
        agent = std::make_shared<MisAgent>();
        break;
    case 'R':
        agent = std::make_shared<RpcAgent>();
        break;
    case 'S':
        agent = std::make_shared<SnmpAgent>();
        break;
    default:
        return;
    }
    agent->set_name(default_text);
    add_agent(agent, 0);
}

void AgentPage::clear_table() {
    agent_list.clear();
    agent_table.deselect_all();
    XtSetSensitive(w_->delete_button, False);
    XtSetSensitive(w_->change_button, False);
    agent_table.clear_all();
    // Back to the starting value, so the next agent added takes row 0 again.
    last_row_ = -1;
}

int AgentPage::num_agents() const {
    return agent_table.get_num_rows();
}
