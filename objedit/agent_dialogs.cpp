// The agent dialogs' fields moved to and from the agent models, and the Apply of each dialog.
#include "agent_dialogs.h"

// The management API first: Xlib defines Status as a macro.
#include "graphapi/qx_topo_platform.h"
#include "vqa/album.h"

#include "AppsDialogBox.h"
#include "agent_commands.h"
#include "agent_hooks.h"
#include "agents/agent_context.h"
#include "fchooser.h"
#include "forms/form_util.h"
#include "main_callbacks.h"
#include "node.h"
#include "subset_list.h"
#include "topo_names.h"

#include "kits/spin_combo.h"

#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdio>
#include <optional>

// The models behind the four dialogs, one for each protocol. They stay null until a command or
// mode_start makes one, so the functions here that use a model check it first.
std::shared_ptr<CmipAgent> cmip_agent;
std::shared_ptr<MisAgent> mis_agent;
std::shared_ptr<RpcAgent> rpc_agent;
std::shared_ptr<SnmpAgent> snmp_agent;
// The row of agent_list opened with Change, set by agent_change_command; -1 stands for none.
int edit_agent_row = -1;

namespace {

// What a write community field shows: the community itself is never put on the screen.
constexpr const char* hidden_community = "*";

// A write community field shows a '*' for each character typed and keeps what was typed here,
// so that the community is on the screen neither when filled nor while typed.
struct MaskedField {
    std::string text;   // the field's characters as typed
    bool typed = false; // changed by the user since the tool filled it
    // Set while fill_masked writes the field: XmTextFieldSetString also calls the modify-verify
    // callback, which would otherwise take the tool's own text for typing.
    bool filling = false;
};
// Their addresses are the callbacks' client data, so they must live as long as the dialogs'
// widgets.
MaskedField snmp_write_field, rpc_write_field;

// Runs before the field takes an edit and makes the same edit in the kept text, so both stay
// equally long. With "abc" kept and the second character replaced by "xy", startPos is 1 and
// endPos 2: the text becomes "axyc" and the field shows four stars, provided it showed three
// before.
void masked_verify_cb(Widget, XtPointer client, XtPointer call) {
    auto* m = static_cast<MaskedField*>(client);
    auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (m == nullptr || cbs == nullptr || m->filling)
        return;
    const std::size_t size = m->text.size();
    // The range is forced into the kept text, since std::string::replace throws on a start past
    // the end. With four characters kept, a range of 6 to 9 becomes 4 to 4 and the new text is
    // appended.
    const std::size_t start = std::min<std::size_t>(std::max<long>(cbs->startPos, 0), size);
    const std::size_t end = std::clamp<std::size_t>(std::max<long>(cbs->endPos, 0), start, size);
    std::string inserted;
    if (cbs->text != nullptr && cbs->text->ptr != nullptr && cbs->text->length > 0) {
        // The typed characters are copied before the stars overwrite them, as Motif puts this same
        // buffer into the field. For a deletion there is no text: `inserted` stays empty and
        // replace only erases.
        inserted.assign(cbs->text->ptr, static_cast<std::size_t>(cbs->text->length));
        std::fill(cbs->text->ptr, cbs->text->ptr + cbs->text->length, '*');
    }
    m->text.replace(start, end - start, inserted);
    m->typed = true;
}

// The kept text becomes the same single character the field shows, so the positions of the next
// edit fit both. Clearing `typed` makes masked_value return nothing until the user changes the
// field.
void fill_masked(Widget w, MaskedField& m) {
    m.filling = true;
    XmTextFieldSetString(w, const_cast<char*>(hidden_community));
    m.filling = false;
    m.text = hidden_community;
    m.typed = false;
}

// The community typed, none when the user left the field as the tool filled it.
std::optional<std::string> masked_value(const MaskedField& m) {
    // A field the user emptied still counts as typed and gives an empty string, which is different
    // from no value at all.
    return m.typed ? std::optional<std::string>(m.text) : std::nullopt;
}

std::string field_text(Widget w) {
    // The string from XmTextFieldGetString belongs to the caller: it is copied, then released.
    // XtFree accepts null.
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
    // Looked up at each report, because the mode decides which of the two windows exists for the
    // user.
    return protocol_type != NONE ? root_widget : object_config_tool.objedit_dialog;
}

void report(Widget parent, const std::string& text) {
    error_dialog(parent, text.c_str(), cancel_error, cancel_error);
}

// The property window's OK is held while an agent dialog applies.
struct HoldOk {
    // Bound to a scope, so that each return of an apply function makes OK sensitive again. Reports
    // and questions run nested event loops, in which the button could otherwise be pressed halfway
    // through an Apply.
    HoldOk() { XtSetSensitive(object_config_tool.ok_button, False); }
    ~HoldOk() { XtSetSensitive(object_config_tool.ok_button, True); }
    // A copy would make OK sensitive as soon as it was destroyed, while the first holder's Apply
    // still runs.
    HoldOk(const HoldOk&) = delete;
    HoldOk& operator=(const HoldOk&) = delete;
};

// The text field of a name combo box.
Widget combo_text(Widget combo) {
    // The asterisk finds the child at any depth below the combo box. The result is null when there
    // is none, which both callers check.
    return XtNameToWidget(combo, "*Text");
}

void set_combo(Widget combo, const std::vector<std::string>& items, const std::string& text) {
    // The array only borrows the characters of `items`, and its closing null marks the end of the
    // list. The text is set after the list, so whatever the list call does to the field, `text` is
    // what stays in it.
    std::vector<const char*> list;
    for (const std::string& item : items)
        list.push_back(item.c_str());
    list.push_back(nullptr);
    kits::pick_combo_set_list(combo, list.data());
    if (Widget t = combo_text(combo); t != nullptr)
        set_field(t, text);
}

std::string combo_value(Widget combo) {
    Widget t = combo_text(combo);
    return t != nullptr ? field_text(t) : std::string();
}

bool toggled(Widget w) {
    return XmToggleButtonGetState(w) != 0;
}

void set_toggle(Widget w, bool on) {
    // The last False keeps the toggle's value-changed callback from running. Code that fills a
    // dialog therefore calls functions such as cmip_aetitle_changed itself.
    XmToggleButtonSetState(w, on ? True : False, False);
}

// The positions (1-based) of the selected items of a list, first to last.
std::vector<int> selected_positions(Widget list) {
    int* positions = nullptr;
    int count = 0;
    std::vector<int> out;
    // Motif allocates the array only when something is selected; it is copied and then freed here.
    if (XmListGetSelectedPos(list, &positions, &count) && positions != nullptr) {
        out.assign(positions, positions + count);
        XtFree(reinterpret_cast<char*>(positions));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void delete_selected(Widget list) {
    const std::vector<int> chosen = selected_positions(list);
    // From the last position back, since deleting an item moves up those after it: with 2 and 5
    // chosen, 5 goes first and 2 still names the same item.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        XmListDeletePos(list, *it);
}

std::string selected_item(Widget list) {
    const std::vector<int> chosen = selected_positions(list);
    const std::vector<std::string> items = list_texts(list);
    // Only the first selected item counts. Positions start at 1, so position 3 is items[2]; no
    // selection or a position past the end gives an empty string.
    if (chosen.empty() || chosen.front() < 1 ||
        static_cast<std::size_t>(chosen.front()) > items.size())
        return {};
    return items[static_cast<std::size_t>(chosen.front()) - 1];
}

// An agent id as the name list shows it: a string's text without its quotes.
std::string unquoted(const std::string& id) {
    // The length test keeps a lone quote as it is, because one character cannot be both the
    // opening and the closing quote.
    if (id.size() >= 2 && id.front() == '"' && id.back() == '"')
        return id.substr(1, id.size() - 2);
    return id;
}

// The default adapter's address as the dialog shows it.
constexpr const char* default_mpa_host = "<Default>";
constexpr const char* default_mpa_port = "5557";

// Takes the texts as they stand and checks nothing: CmipAgent::get_agent judges the form, and
// cmip_apply reports what it refuses.
CmipForm read_cmip_dialog() {
    const CmipConfig& d = cmip_config_dialog;
    CmipForm form;
    form.entity_name = combo_value(d.entity_name_combo);
    form.selected_dn = selected_item(d.fdn_scroll);
    form.dns = list_texts(d.fdn_scroll);
    form.mpa_default = toggled(d.mpa_default_toggle);
    form.mpa_host = field_text(d.mpa_host_text);
    form.mpa_port = field_text(d.mpa_port_text);
    form.presentation_selector = field_text(d.pres_sel_text);
    form.session_selector = field_text(d.sess_sel_text);
    form.transport_selector = field_text(d.trans_sel_text);
    form.network_sap = field_text(d.net_sap_text);
    form.aetitle = toggled(d.aetitle_toggle);
    form.ap_title = field_text(d.aptitle_text);
    form.ae_qualifier = field_text(d.entity_ae_qual_text);
    form.ae_invoke_id = field_text(d.entity_ae_invoke_text);
    form.ap_invoke_id = field_text(d.entity_ap_invoke_text);
    // With none of the three buttons set, name_translation keeps the value a new CmipForm has.
    if (toggled(d.LDN_button))
        form.name_translation = "LDN";
    else if (toggled(d.FDN_button))
        form.name_translation = "FDN";
    else if (toggled(d.None_button))
        form.name_translation = "NONE";
    return form;
}

// The texts of a CmipAgent refusal that the catalogue holds.
const char* cmip_message(CmipAgent::Message m) {
    switch (m) {
    case CmipAgent::MSG_SELECT_DN:
        return oe_message(913, "Select an Agent DN in the Agent DNs list, that is to be "
                               "associated with this toponode");
    case CmipAgent::MSG_BAD_APTITLE:
        return oe_message(6000, "Invalid OID used in creating the APTitle.");
    case CmipAgent::MSG_NO_APTITLE:
        return oe_message(6001, "The APTitle field must be filled in when creating the AETitle");
    case CmipAgent::MSG_BAD_AEQUALIFIER:
        return oe_message(6002,
                          "Invalid format in the AeQualifier field, an integer value is required.");
    // Null tells cmip_apply that the catalogue has no text for this refusal, so that it picks
    // another one.
    default:
        return nullptr;
    }
}

// Acts only when the protocol's model exists, and refills the dialog afterwards so that it shows
// what the model now holds. It creates no model; mode_start does that.
void fill_defaults(ProtocolType kind, const std::string& name) {
    if (kind == SNMP && snmp_agent) {
        snmp_agent->fill_defaults(name);
        fill_snmp_dialog();
    } else if (kind == RPC && rpc_agent) {
        rpc_agent->fill_defaults(name);
        fill_rpc_dialog();
    } else if (kind == CMIP && cmip_agent) {
        cmip_agent->fill_defaults(name);
        fill_cmip_dialog();
    } else if (kind == MIS && mis_agent) {
        mis_agent->fill_defaults(name);
        fill_mis_dialog();
    }
}

// Takes an id added to the agent table later. Quotes are removed before the comparison because
// name_list holds ids without them, so an id that comes again is dropped.
void name_added(const std::string& text) {
    const std::string id = unquoted(text);
    if (id.empty() || !cmip_agent)
        return;
    std::vector<std::string>& names = cmip_agent->name_list;
    if (std::find(names.begin(), names.end(), id) != names.end())
        return;
    names.push_back(id);
    // The combo box's present text is read before its list is replaced and then put back, so a
    // name the user is typing survives the arrival of a new entry.
    set_combo(cmip_config_dialog.entity_name_combo, names,
              combo_value(cmip_config_dialog.entity_name_combo));
    objedit_trace("entity+", id);
}

SnmpForm read_snmp_dialog() {
    const SnmpConfig& d = snmp_config_dialog;
    SnmpForm form;
    form.name = field_text(d.mo_name_text);
    form.fdn = field_text(d.mo_fdn_text);
    form.address = field_text(d.ip_address_text);
    form.port = field_text(d.port_text);
    form.read_community = field_text(d.read_community_text);
    // No value here means the user left the field alone; the star on the screen is never read as a
    // community.
    form.write_community = masked_value(snmp_write_field);
    Widget chosen = nullptr;
    XtVaGetValues(d.snmp_version_choices, XmNmenuHistory, &chosen, nullptr);
    // The V2 button gives 1 and any other choice 0, the reverse of what fill_snmp_dialog does with
    // the model's version.
    form.version = chosen == d.V2_button ? 1 : 0;
    form.mibs = list_texts(d.mib_list);
    return form;
}

// A new model always replaces the earlier one, so nothing from a previous agent carries over.
// Defaults are asked for only under a given name; without one the dialog shows the model as
// constructed.
void mode_start(ProtocolType kind, const std::string& name) {
    switch (kind) {
    case SNMP:
        snmp_agent = std::make_shared<SnmpAgent>();
        if (!name.empty())
            snmp_agent->fill_defaults(name);
        fill_snmp_dialog();
        break;
    case CMIP:
        cmip_agent = std::make_shared<CmipAgent>();
        if (!name.empty())
            cmip_agent->fill_defaults(name);
        fill_cmip_dialog();
        break;
    case MIS:
        mis_agent = std::make_shared<MisAgent>();
        if (!name.empty())
            mis_agent->fill_defaults(name);
        fill_mis_dialog();
        break;
    case RPC:
        rpc_agent = std::make_shared<RpcAgent>();
        if (!name.empty())
            rpc_agent->fill_defaults(name);
        fill_rpc_dialog();
        break;
    default:
        break;
    }
}

} // namespace

// The dialogs must exist before this runs, since callbacks are added to their text fields. The
// server and the mode are taken as they stand now, so they have to be settled earlier as well.
void init_agent_models() {
    AgentContext& c = agent_context();
    c.server = server;
    c.agent_mode = create_managed_obj;
    // Evaluated at each call, so the name follows later changes of node_list; an empty list gives
    // an empty name.
    c.default_node_name = [] {
        return node_list.empty() ? std::string() : node_list.front().name();
    };
    c.report = [](const std::string& text) { report(report_parent(), text); };
    c.cmip_agent_names = cmip_table_names;
    XtAddCallback(snmp_config_dialog.write_community_text, XmNmodifyVerifyCallback,
                  masked_verify_cb, &snmp_write_field);
    XtAddCallback(rpc_config_dialog.rpc_write_comm_text, XmNmodifyVerifyCallback, masked_verify_cb,
                  &rpc_write_field);
    agent_hooks().mode_start = mode_start;
    agent_hooks().fill_defaults = fill_defaults;
    agent_hooks().name_added = name_added;
}

std::vector<std::string> cmip_table_names() {
    // Kept for the tool's life: it tracks the table, and each entry the MIS adds later comes to
    // agent_added_cb.
    static std::unique_ptr<Album> agent_album;
    std::vector<std::string> names;
    QXTopoPlatform& topo = QXTopoPlatform::instance();
    // Nothing is remembered here, so a call made once the platform is there builds the album.
    if (topo.platform() == nullptr)
        return names;
    if (!agent_album) {
        agent_album = std::make_unique<Album>(DataUnit("agent_list"), *topo.platform());
        agent_album->set_prop(DataUnit("TRACKMODE"), DataUnit("TRACK"));
        agent_album->set_prop(DataUnit("AUTOIMAGE"), DataUnit("YES"));
        // Either step failing drops the album again. The next call then starts afresh instead of
        // listing from one that was never filled.
        if (!agent_album->set_derivation(DataUnit("agentTableType=\"CMIP\"/*")) ||
            !agent_album->derive()) {
            std::fprintf(stderr, "qx_objedit: the CMIP agent table was not read: %s\n",
                         agent_album->get_error_string());
            agent_album.reset();
            return names;
        }
        // Registered once the table has been derived, as the loop below reads the entries that are
        // already there.
        agent_album->when(DataUnit(Album::IMAGE_INCLUDED), agent_added_cb, nullptr);
    }
    for (AlbumImage* i = agent_album->first_image(); i != nullptr; i = i->next_image()) {
        // Entries without an id are skipped and repeated ids kept once, in the order they first
        // appear.
        const std::string id = unquoted(getAgentId(*i));
        if (!id.empty() && std::find(names.begin(), names.end(), id) == names.end())
            names.push_back(id);
    }
    return names;
}

void fill_cmip_dialog() {
    if (!cmip_agent)
        return;
    const CmipAgent& a = *cmip_agent;
    const CmipConfig& d = cmip_config_dialog;
    set_combo(d.entity_name_combo, a.name_list, a.name);
    set_list(d.fdn_scroll, a.managed_objects);
    // The selection is made by text, so it has to come after set_list has put the DNs into the
    // list. The False keeps the list's selection callback from running.
    if (!a.dn.empty()) {
        XmString item = XmStringCreateLocalized(const_cast<char*>(a.dn.c_str()));
        XmListSelectItem(d.fdn_scroll, item, False);
        XmStringFree(item);
    }
    set_toggle(d.mpa_default_toggle, a.mpa_default != 0);
    set_toggle(d.mpa_custom_toggle, a.mpa_default == 0);
    // This writes the default address or blanks into host and port, so a custom address is set
    // after it; the other way round it would be wiped.
    cmip_mpa_default_changed();
    if (a.mpa_default == 0) {
        set_field(d.mpa_host_text, a.mpa_host);
        set_field(d.mpa_port_text, a.mpa_port);
    }
    set_field(d.pres_sel_text, a.presentation_selector);
    set_field(d.sess_sel_text, a.session_selector);
    set_field(d.trans_sel_text, a.transport_selector);
    set_field(d.net_sap_text, a.network_sap);
    set_toggle(d.LDN_button, a.name_translation == "LDN");
    set_toggle(d.FDN_button, a.name_translation == "FDN");
    // None is also shown for a value that is neither LDN nor FDN, an empty one included, so one of
    // the three is set whatever the model holds.
    set_toggle(d.None_button, a.name_translation != "LDN" && a.name_translation != "FDN");
    // The AE title is set exactly when the agent's address carries one.
    set_toggle(d.aetitle_toggle, a.agent_address_tag == 24);
    set_field(d.aptitle_text, a.ae_title);
    set_field(d.entity_ae_qual_text, a.ae_qualifier);
    set_field(d.entity_ae_invoke_text, std::to_string(a.ae_invoke_id));
    set_field(d.entity_ap_invoke_text, std::to_string(a.ap_invoke_id));
    // set_toggle runs no callback, so the four fields are made sensitive or not by this call.
    cmip_aetitle_changed();
}

// Host and port are rewritten at each call. Going to the default shows "<Default>" and 5557 in
// insensitive fields; going to custom leaves both blank for typing, so an address typed earlier
// does not come back.
void cmip_mpa_default_changed() {
    const CmipConfig& d = cmip_config_dialog;
    const bool is_default = toggled(d.mpa_default_toggle);
    set_field(d.mpa_host_text, is_default ? default_mpa_host : "");
    set_field(d.mpa_port_text, is_default ? default_mpa_port : "");
    for (Widget w : {d.mpa_host_text, d.mpa_port_text, d.mpa_host_label, d.mpa_port_label})
        XtSetSensitive(w, is_default ? False : True);
}

// Only the sensitivity follows the toggle. The texts stay, and read_cmip_dialog reads them even
// when it is off.
void cmip_aetitle_changed() {
    const CmipConfig& d = cmip_config_dialog;
    const Boolean on = toggled(d.aetitle_toggle) ? True : False;
    for (Widget w :
         {d.aptitle_text, d.entity_ae_qual_text, d.entity_ae_invoke_text, d.entity_ap_invoke_text})
        XtSetSensitive(w, on);
}

void cmip_fdn_add() {
    const CmipConfig& d = cmip_config_dialog;
    const std::string text = field_text(d.mo_fdn_textt);
    if (text.empty())
        return;
    list_add_once(d.fdn_scroll, text.c_str());
    // Emptied for the next DN; cmip_apply reads the list and not this field, so a DN counts only
    // once it has been added.
    set_field(d.mo_fdn_textt, "");
}

void cmip_fdn_delete() {
    // Changes the list on the screen only; the model hears of it when the next Apply reads the
    // form.
    delete_selected(cmip_config_dialog.fdn_scroll);
}

void fill_snmp_dialog() {
    if (!snmp_agent)
        return;
    const SnmpAgent& a = *snmp_agent;
    const SnmpConfig& d = snmp_config_dialog;
    set_field(d.mo_name_text, a.name);
    oe_form::show_path(d.mo_fdn_text, a.dn);
    set_field(d.ip_address_text, a.address);
    set_field(d.port_text, a.port);
    set_field(d.read_community_text, a.get_community);
    // The community in the model is not passed on: the field gets the one star, and typing from
    // before this fill is forgotten.
    fill_masked(d.write_community_text, snmp_write_field);
    XtVaSetValues(d.snmp_version_choices, XmNmenuHistory, a.version ? d.V2_button : d.V1_button,
                  nullptr);
    set_list(d.mib_list, a.supported_mibs);
}

// The form goes into the model, the table outside agent mode takes the model, and then the model
// is written to the MIS. A refused form returns before the table or the MIS is touched, while a
// failed write leaves the table's row in place and shows only in the result.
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
    // Read only when the model has not been loaded yet, so applying the same model again does not
    // repeat it.
    if (a.loaded == 0)
        a.get_mo(0);
    if (create_managed_obj)
        a.get_mo(1);
    agent_dialog_applied(snmp_agent);
    s = a.create_mo();
    // Set back after agent_dialog_applied has looked at it, so a zero silences one Apply and the
    // next one adds the agent again.
    a.add_on_apply = 1;
    // The name a changed read community gave, and the write community hidden again.
    fill_snmp_dialog();
    return static_cast<bool>(s);
}

bool cmip_apply() {
    if (!cmip_agent)
        return false;
    HoldOk hold;
    CmipAgent& a = *cmip_agent;
    Widget shell = cmip_config_dialog.xd_rootwidget();
    // Not const, unlike the SNMP form: get_agent completes the AP title in it, and that text is
    // shown again below.
    CmipForm form = read_cmip_dialog();
    QXStatus s = a.get_agent(form);
    if (!s) {
        // The most exact text wins: the catalogue's for this refusal, then the missing name, and
        // the status text last.
        if (const char* text = cmip_message(a.message); text != nullptr)
            report(shell, text);
        else if (form.entity_name.empty())
            report(cmip_config_dialog.cmip_template,
                   oe_message(209, "Must enter name when creating agent."));
        else
            report(shell, s.text());
        return false;
    }
    // get_agent may accept a form and still leave the model without a name, so the name is checked
    // in the model as well.
    if (a.name.empty()) {
        report(cmip_config_dialog.cmip_template,
               oe_message(209, "Must enter name when creating agent."));
        return false;
    }
    if (create_managed_obj) {
        a.get_mo(1);
    } else if (selected_positions(cmip_config_dialog.fdn_scroll).empty()) {
        report(shell, oe_message(207, "You must select a DN associated with this topology node."));
        return false;
    }
    // `true` adds the agent even when add_on_apply is zero, so unlike the other applies this one
    // never sets that field.
    agent_dialog_applied(cmip_agent, true);
    s = a.create_mo();
    // The completed AP title, and the entry in the name list once it exists.
    set_field(cmip_config_dialog.aptitle_text, form.ap_title);
    // The name is offered from now on only if the object exists, so one whose creation failed does
    // not enter the list; a name already there is not repeated.
    if (a.mo_exists &&
        std::find(a.name_list.begin(), a.name_list.end(), a.name) == a.name_list.end())
        a.name_list.push_back(a.name);
    set_combo(cmip_config_dialog.entity_name_combo, a.name_list, a.name);
    return static_cast<bool>(s);
}

namespace {
// The entries the platform's own daemons keep in the agent table.
bool daemon_entry(const std::string& id) {
    // Compared as whole strings without quotes, the form in which name_list keeps its ids.
    return id == "qx_netmapd" || id == "qx_dirsrv" || id == "qx_javagw";
}

// Lives in ask's frame and is reached by the callbacks through a pointer, which holds because ask
// does not return before `done` is set.
struct Answer {
    QuestionDialogBox* box = nullptr;
    int done = 0; // 1 yes, 2 no
};

void answered_yes(Widget, XtPointer client, XtPointer) {
    auto* a = static_cast<Answer*>(client);
    a->box->unmanage();
    a->done = 1;
}

void answered_no(Widget, XtPointer client, XtPointer) {
    auto* a = static_cast<Answer*>(client);
    a->box->unmanage();
    a->done = 2;
}

// A question on `parent`, answered Yes or No; waits for the answer as the error report does.
bool ask(Widget parent, const std::string& question) {
    // A changeable copy, since the dialog box takes a char pointer that is not const.
    std::string text = question;
    QuestionDialogBox box(parent, text.data());
    Answer answer{&box, 0};
    std::string title = "Object Properties: Question";
    box.change_title(title.data());
    box.add_callback(OK_BUTTON, answered_yes, &answer);
    box.add_callback(CANCEL_BUTTON, answered_no, &answer);
    // Callback 4 counts as No as well, so it also ends the loop below.
    box.add_callback(4, answered_no, &answer);
    box.manage();
    XtAppContext app = XtWidgetToApplicationContext(parent);
    // Other events are handled while this waits, so timers, input and other callbacks of the tool
    // may run before ask returns.
    while (answer.done == 0)
        XtAppProcessEvent(app, XtIMAll);
    return answer.done == 1;
}
} // namespace

void cmip_delete_open() {
    if (!cmip_agent)
        return;
    set_list(cmip_del_entity_dialog.cmip_del_list, cmip_agent->name_list);
    Widget box = cmip_del_entity_dialog.cmip_del_template;
    // The title belongs to the shell, the parent of the template, and not to the template itself.
    XtVaSetValues(XtParent(box), XmNtitle, "Object Properties: Delete CMIP Entity", nullptr);
    kp_win_show(box);
}

void cmip_delete_apply() {
    if (!cmip_agent)
        return;
    Widget list = cmip_del_entity_dialog.cmip_del_list;
    Widget parent = cmip_del_entity_dialog.cmip_del_template;
    const std::vector<int> chosen = selected_positions(list);
    if (chosen.empty())
        return;
    const std::vector<std::string> items = list_texts(list);
    std::vector<int> positions;
    std::string names;
    for (int p : chosen) {
        if (p < 1 || static_cast<std::size_t>(p) > items.size())
            continue;
        const std::string& id = items[static_cast<std::size_t>(p) - 1];
        // One such entry among the chosen refuses the whole request: the function returns before
        // the question, so the others stay too.
        if (daemon_entry(id)) {
            report(parent, "The entry " + id + " belongs to the platform and is not deleted.");
            return;
        }
        // By name: the list shown may be older than the model's.
        const auto& all = cmip_agent->name_list;
        const auto at = std::find(all.begin(), all.end(), id);
        if (at == all.end())
            continue;
        // delete_mo gets positions in the model's list, counted from 1. With a, b, c in the model
        // and c chosen, `at` is two past the start and 3 is passed, wherever c stands on the
        // screen.
        positions.push_back(static_cast<int>(at - all.begin()) + 1);
        names += (names.empty() ? "" : ", ") + id;
    }
    const char* what = positions.size() == 1 ? "entity" : "entities";
    // When none of the chosen names is left in the model there is nothing to ask about, and the
    // question is skipped.
    if (positions.empty() ||
        !ask(parent, std::string("Delete the CMIP ") + what + " " + names + "?"))
        return;
    cmip_agent->delete_mo(static_cast<int>(positions.size()), positions.data());
    // Both lists are set from what the model holds after the deletion, so an entry that could not
    // be deleted stays visible if the model kept it. The name in the combo box is left as the user
    // had it.
    set_list(list, cmip_agent->name_list);
    set_combo(cmip_config_dialog.entity_name_combo, cmip_agent->name_list,
              combo_value(cmip_config_dialog.entity_name_combo));
}

void fill_mis_dialog() {
    if (!mis_agent)
        return;
    const MisAgent& a = *mis_agent;
    const MisConfig& d = mis_config_dialog;
    set_combo(d.mis_name_combo, a.name_list, a.name);
    oe_form::show_path(d.mis_fdn_text, a.dn);
    set_field(d.mis_port_text, a.port);
}

bool mis_apply() {
    if (!mis_agent)
        return false;
    HoldOk hold;
    MisAgent& a = *mis_agent;
    const MisConfig& d = mis_config_dialog;
    MisForm form{combo_value(d.mis_name_combo), field_text(d.mis_fdn_text),
                 field_text(d.mis_port_text)};
    // An empty name is refused at once only in agent mode. Otherwise get_agent sees the form
    // first, and the name it leaves in the model is checked further down.
    if (form.name.empty() && create_managed_obj) {
        report(d.mis_template, oe_message(209, "Must enter name when creating agent."));
        return false;
    }
    QXStatus s = a.get_agent(form);
    if (!s) {
        report(d.mis_template, s.text());
        return false;
    }
    if (a.name.empty()) {
        report(d.mis_template, oe_message(209, "Must enter name when creating agent."));
        return false;
    }
    // "localhost" and the MIS host name the tool's own MIS.
    const bool own = a.name == "localhost" || a.name == server;
    // The tool's own MIS skips the lookup; any other name must resolve to an address before it
    // reaches the table or the MIS.
    if (!own && host_address(a.name).empty()) {
        report(d.mis_template, oe_message(211, "Invalid host name."));
        return false;
    }
    if (!create_managed_obj) {
        // add_on_apply is set before the call here, so the node's own MIS is listed even after
        // something cleared it. "localhost" is replaced by the server's name first, so the table
        // holds the real one.
        if (own) {
            // The node names the tool's own MIS: listed, never written.
            a.name = server;
            a.local_mis = 1;
            a.add_on_apply = 1;
            agent_dialog_applied(mis_agent);
            set_combo(d.mis_name_combo, a.name_list, a.name);
            return true;
        }
        agent_dialog_applied(mis_agent);
    }
    // Reached with `own` set only in agent mode, as the branch above has returned otherwise.
    if (own) {
        // A MIS joined to itself would route its own names back to itself: refused in agent
        // mode too.
        std::string text = oe_message(208, "Can't setup connection between %s and %s.");
        // Each pass fills the first placeholder left, so the agent's name goes first and the
        // server second. With "localhost" and a server "alpha" the text ends "between localhost
        // and alpha."; a catalogue text with fewer placeholders leaves the rest out.
        for (const std::string* part : {&a.name, &server})
            if (const std::size_t at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, *part);
        report(d.xd_rootwidget(), text);
        a.add_on_apply = 1;
        return false;
    }
    s = a.create_mo();
    a.add_on_apply = 1;
    set_combo(d.mis_name_combo, a.name_list, a.name);
    return static_cast<bool>(s);
}

namespace {
// Matches the word anywhere in the document's name, with a capital P.
bool proxy_document(const std::string& document) {
    return document.find("Proxy") != std::string::npos;
}

void append_schema_row(const QXRpcAgent::Schema& schema) {
    // The row count is the number of the next free row, so the schema goes to the end of the
    // table.
    const int row = rpc_agent_table.get_num_rows();
    rpc_agent_table.add_row(row);
    std::string document = schema.name, host = schema.host;
    rpc_agent_table.create_cell(row, 0, document.data());
    // A proxy document's host is where the proxy runs: the user may name it.
    if (proxy_document(document))
        rpc_agent_table.create_edit_cell(row, 1, host.data());
    else
        rpc_agent_table.create_cell(row, 1, host.data());
}

std::string cell_text(int row, int col) {
    // The cell's text is copied and released here; a cell without text gives an empty string.
    char* text = rpc_agent_table.get_cell(row, col);
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}
} // namespace

void fill_rpc_dialog() {
    if (!rpc_agent)
        return;
    const RpcAgent& a = *rpc_agent;
    const RpcConfig& d = rpc_config_dialog;
    set_field(d.rpc_mo_name_text, a.name);
    oe_form::show_path(d.rpc_mo_fdn_text, a.dn);
    set_field(d.rpc_read_comm_text, a.get_community);
    fill_masked(d.rpc_write_comm_text, rpc_write_field);
    // Rows are built again in the order of `schemas`, so row n shows schemas[n]. rpc_delete_rows
    // relies on this to erase the right entries.
    rpc_agent_table.clear_all();
    for (const QXRpcAgent::Schema& schema : a.schemas)
        append_schema_row(schema);
}

bool rpc_apply() {
    if (!rpc_agent)
        return false;
    HoldOk hold;
    RpcAgent& a = *rpc_agent;
    const RpcConfig& d = rpc_config_dialog;
    // A cell still being edited is taken.
    rpc_agent_table.commit(0);
    RpcForm form;
    form.name = field_text(d.rpc_mo_name_text);
    form.fdn = field_text(d.rpc_mo_fdn_text);
    form.read_community = field_text(d.rpc_read_comm_text);
    form.write_community = masked_value(rpc_write_field);
    // The schemas come from the table and not from the model, because a proxy's host may have been
    // edited in its cell.
    for (int row = 0; row < rpc_agent_table.get_num_rows(); ++row)
        form.schemas.push_back({cell_text(row, 0), cell_text(row, 1)});
    if (form.name.empty()) {
        report(d.rpc_template, oe_message(209, "Must enter name when creating agent."));
        return false;
    }
    QXStatus s = a.get_agent(form);
    if (!s) {
        report(d.rpc_template, s.text());
        return false;
    }
    if (a.loaded == 0) {
        a.get_mo(0);
        // Reading an agent the MIS does not hold yet gives the defaults: the dialog's texts
        // go over them again.
        a.get_agent(form);
    }
    agent_dialog_applied(rpc_agent);
    s = a.create_mo();
    a.add_on_apply = 1;
    // Shows what the model holds after the write and hides a typed write community again.
    fill_rpc_dialog();
    return static_cast<bool>(s);
}

void snmp_add_mibs() {
    if (!snmp_agent)
        return;
    // Comes first because it renews all_mibs, which the left list is filled from.
    snmp_agent->get_mib_list();
    // Only the offer is renewed: what was chosen before stays on the right, and OK adds none
    // twice.
    SubsetList& chooser = *snmpmibchild.chooser();
    chooser.set_left_list_title(oe_message(231, "All SNMP MIBs:"));
    chooser.set_right_list_title(oe_message(230, "SNMP MIBs to Add:"));
    chooser.set_list(snmp_agent->all_mibs, SubsetList::left);
    snmpmibchild.manage();
}

void snmp_delete_mibs() {
    // The model's supported_mibs stay as they are until Apply reads the list into the form.
    delete_selected(snmp_config_dialog.mib_list);
}

void rpc_add_documents() {
    if (!rpc_agent)
        return;
    rpc_agent->get_agent_list();
    // The empty second list starts the choice anew each time, where the MIB chooser keeps what was
    // picked.
    rpcagentchild.reset(rpc_agent->agent_doc_list, {}, oe_message(233, "All RPC Agents:"),
                        oe_message(232, "All RPC Agents to Add:"), nullptr, nullptr);
    rpcagentchild.manage();
}

void rpc_delete_rows() {
    if (!rpc_agent)
        return;
    std::vector<QXRpcAgent::Schema>& schemas = rpc_agent->schemas;
    // Rows go from last to first so that erasing one leaves the lower indexes valid: for rows 0
    // and 2, schemas[2] is erased before schemas[0]. The selection is asked of the table, so its
    // own rows are deleted only afterwards.
    for (int row = rpc_agent_table.get_num_rows() - 1; row >= 0; --row)
        if (rpc_agent_table.is_selected(row) >= 0 && static_cast<std::size_t>(row) < schemas.size())
            schemas.erase(schemas.begin() + row);
    rpc_agent_table.delete_selected();
}

void add_rpc_rows(const char* document) {
    if (!rpc_agent || document == nullptr)
        return;
    // A proxy document starts on "localhost", in a cell the user can edit; any other takes the
    // agent's name as its host.
    const QXRpcAgent::Schema schema{document,
                                    proxy_document(document) ? "localhost" : rpc_agent->name};
    std::vector<QXRpcAgent::Schema>& schemas = rpc_agent->schemas;
    // A schema equal to one already in the model is left out, so choosing a document twice adds a
    // single row.
    if (std::find(schemas.begin(), schemas.end(), schema) != schemas.end())
        return;
    // The row and the schema are both put at the end, which keeps row numbers and indexes of
    // `schemas` in step.
    append_schema_row(schema);
    schemas.push_back(schema);
}
