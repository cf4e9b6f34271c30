// The connection engine and its two entry functions.
#include "mis2mis_connection.h"

#include "cmip_agent.h"
#include "dirclnt/aet_names.h"
#include "host_utils.h"
#include "srvadmin_globals.h"
#include "vqa/album.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// Links the local MIS to a remote one and takes the link down again. The two free functions at the
// end check the typed name, initialise the one shared object, run its connect or disconnect and
// show the outcome. Connecting makes an agent entry for the remote on the local MIS, registers
// with the Connect Manager, checks the remote, and then makes an event forwarding discriminator
// (EFD) and a return agent entry there. The steps pass results on through _remote_host,
// _remote_aet, curr_cmip_agent and _error_msg, so their order matters, and initialize must come
// first.
MIS2MISConnection mis2mis_connection;
// Static, so one image serves the whole program: a copy of the agent entry that create_cmipagent
// last worked on. is_valid_mis needs it to write the remote's title into the local entry.
std::unique_ptr<Image> MIS2MISConnection::curr_cmip_agent;

namespace {

constexpr const char* x721 = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\"";

void debug(const std::string& text) {
    if (debug_mode)
        std::fputs(text.c_str(), stderr);
}

std::string system_name(const std::string& host) {
    return "/systemId=name:" + quoted(host);
}

// Tells the user how to get back from a connection that stopped half made, in the terms of
// the place where it shows: the command line or the window.
const char* half_made() {
    if (execution_mode == SV_COMMAND_LINE)
        return sv_text(233, "The connection is half made: disconnect (-break) to take it down.\n");
    return sv_text(234, "The connection is half made: Disconnect takes it down.\n");
}

// The text with a line break at its end, so that what follows starts a line of its own: the
// management API's error strings end without one.
std::string ended(const std::string& text) {
    return text.empty() || text.back() == '\n' ? text : text + "\n";
}

} // namespace

void MIS2MISConnection::initialize(const std::string& local, const std::string& remote,
                                   const std::string& discriminator, int port) {
    _local_mis = local;
    _remote_mis = remote;
    _discriminator = discriminator;
    _port = port;
    Oid local_title;
    Oid remote_title;
    AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, 0, local_title, nullptr);
    // A provisional title, made for version "1.0" because the remote has not been asked yet.
    // is_valid_mis replaces it when the remote reports a title.
    AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, remote.c_str(), remote_title, 0, "1.0");
    _local_aet = build_full_oid_string(local_title);
    _remote_aet = build_full_oid_string(remote_title);
}

void MIS2MISConnection::message(int number, const char* text, const std::string& mis) {
    // The step's text first, then what the failing request said.
    _error_msg = std::string(sv_text(number, text)) + " " + mis + ".\n" + ended(_error_msg);
}

// Returns 0 when every step succeeded, else 1 with the reason in _error_msg. Until an EFD stands
// on the remote, a failure after the local entry is made takes that entry down again; from then on
// the parts stay and the message says that the connection is half made.
int MIS2MISConnection::connect() {
    _error_msg.clear();
    _remote_host = _remote_mis;
    // Each pass tries a shorter system name: "hostb.lab.example", then "hostb.lab", then "hostb".
    // The agent entry keeps the full name throughout, so a later pass finds the entry of the first
    // one and updates it with the shorter system name.
    while (true) {
        const int made = create_cmipagent(_local_mis, _remote_mis, &_remote_host, _remote_aet, 0);
        if (made == 4 || made == 2) {
            // create_cmipagent sets the image before it writes to the platform, so after a failed
            // write it is still there and has to be dropped.
            curr_cmip_agent.reset();
            if (made == 4)
                message(215, "Unable to update CMIP agent on MIS", _local_mis);
            else
                message(207, "Unable to create CMIP agent on MIS", _local_mis);
            return 1;
        }
        if (to_register() != 0) {
            message(208, "Unable to communicate with ConnectMgr on MIS", _local_mis);
            delete_cmipagent(_local_mis, _remote_mis, 0);
            return 1;
        }
        if (mis_is_running(_remote_host))
            break;
        const std::size_t dot = _remote_host.rfind('.');
        if (dot != std::string::npos) {
            _remote_host.resize(dot);
            continue;
        }
        // Two blanks before the name: the catalogue text ends in one, as the tool always wrote.
        _error_msg = std::string(sv_text(219, "Unable to communicate to remote MIS ")) + " " +
                     _remote_mis + ".\n" +
                     sv_text(220, "Either the MIS is not installed, or is not running.\n");
        to_deregister();
        delete_cmipagent(_local_mis, _remote_mis, 0);
        return 1;
    }
    // Relies on curr_cmip_agent still holding the local entry, so nothing that replaces or resets
    // it may come between the loop and this call.
    if (!is_valid_mis(_remote_host)) {
        to_deregister();
        delete_cmipagent(_local_mis, _remote_mis, 0);
        return 1;
    }
    const int efd = create_efd();
    // 4 means the EFD stood there before this call, so the earlier parts are kept; 2, below, means
    // this call made none, so they are undone.
    if (efd == 4) {
        message(217, "Unable to update EFD on MIS", _remote_mis);
        _error_msg += half_made();
        return 1;
    }
    if (efd == 2) {
        message(209, "Unable to create EFD on MIS", _remote_mis);
        to_deregister();
        delete_cmipagent(_local_mis, _remote_mis, 0);
        return 1;
    }
    // The return entry: it lives on the remote, points at the local MIS and carries the local
    // title. No host is passed, so no managed DN is added to it.
    const int back = create_cmipagent(_remote_host, _local_mis, nullptr, _local_aet, 1);
    if (back == 4 || back == 2) {
        if (back == 4)
            message(215, "Unable to update CMIP agent on MIS", _remote_mis);
        else
            message(207, "Unable to create CMIP agent on MIS", _remote_mis);
        _error_msg += half_made();
        return 1;
    }
    return 0;
}

// Returns 1 for created, 2 for a failed create, 3 for updated and 4 for a failed update; connect
// treats 2 and 4 as errors. An entry that already exists is updated rather than created again.
int MIS2MISConnection::create_cmipagent(const std::string& agent_mis, const std::string& name,
                                        const std::string* host, const std::string& aet,
                                        WhichMISType which) {
    // For the return entry (which is 1) the entry name comes from get_mis_aet(0), while the
    // address below is still looked up from the name passed in.
    const std::string entry_name = which == 1 ? get_mis_aet(0) : name;
    CMIPAgent agent(agent_mis, entry_name);
    agent.set_aet(aet);
    agent.set_psap("");
    agent.set_ssap("");
    agent.set_tsap("");
    agent.set_nsap(get_ipbyname(name.c_str()) + ":" + std::to_string(_port));
    if (host)
        agent.get_dns().push_back(system_name(*host));
    // A copy, because agent ends with this call while is_valid_mis uses the image afterwards. It
    // is copied again after each successful write, so that it reflects the entry as the write left
    // it.
    curr_cmip_agent = std::make_unique<Image>(*agent.image());
    if (agent.agent_image_exist()) {
        if (agent.update_managed_dns_to_platform() == 0) {
            curr_cmip_agent = std::make_unique<Image>(*agent.image());
            return 3;
        }
        _error_msg = agent.get_error_msg();
        return 4;
    }
    debug("create_cmipagent:image doesn't exist.\n");
    if (agent.write_to_platform() == 0) {
        curr_cmip_agent = std::make_unique<Image>(*agent.image());
        debug("create cmipagent successfully.\n");
        return 1;
    }
    _error_msg = agent.get_error_msg();
    // The clearing below works through the default platform and the agent entries of the local
    // MIS, so it is tried only for an entry made there.
    if (which == 1)
        return 2;
    // A stale registration of the name in the FDN table can refuse the create: clear it, once.
    debug("Try to remove fdn entry.\n");
    clear_stale_fdn(take_out_domain_name(name));
    debug("Try write_to_platform again\n");
    if (agent.write_to_platform() == 0) {
        curr_cmip_agent = std::make_unique<Image>(*agent.image());
        debug("create cmipagent successfully.\n");
        // The retry worked, so the text of the refused first attempt must not show up in a later
        // message.
        _error_msg.clear();
        return 1;
    }
    _error_msg = agent.get_error_msg();
    return 2;
}

// Removes the FDN entry of a system name only when the table shows it registered and no
// agent entry on the local MIS claims that system: the entry of a live peer stays.
void MIS2MISConnection::clear_stale_fdn(const std::string& short_name) {
    Image table(DataUnit("subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\""), DataUnit(),
                Platform::default_platform);
    if (table.boot(TIMEOUT) != 1) {
        debug(std::string("create_cmipagent:action_image:boot:") + table.get_error_string() + "\n");
        return;
    }
    const std::string listed = table.call(DataUnit("qxListFdns"), DataUnit("NULL")).str();
    debug("result = " + listed + "\n");
    // The name is not registered, so the create was refused for some other reason and there is
    // nothing to remove.
    if (listed.find(quoted(short_name)) == std::string::npos)
        return;
    Album entries(DataUnit("agent entries"), Platform::default_platform);
    entries.set_derivation(
        DataUnit(system_name(_local_mis) + "/agentTableType=" + quoted("CMIP") + "/*"));
    // Without the list of agent entries a live peer cannot be ruled out, so the table is left
    // alone.
    if (!entries.derive(TIMEOUT))
        return;
    for (AlbumImage* e = entries.first_image(); e; e = e->next_image()) {
        for (const std::string& v : managed_dn_values(e->get_raw(DataUnit("managedDNs")))) {
            // Both sides are compared without their domain, since the table is searched by short
            // name: an entry for "hostb.lab" protects "hostb".
            if (take_out_domain_name(v) == short_name)
                return;
        }
    }
    // Drops any error of the earlier calls, so that the check below speaks of the removal alone.
    table.reset_error();
    const DataUnit r = table.call(DataUnit("qxRemoveFdnEntry"),
                                  DataUnit("{{{{systemId," + quoted(short_name) + "}}}}"));
    // A failed removal is only logged: create_cmipagent writes once more in any case and reports
    // how that went.
    if (table.get_error_type() != 0)
        debug(std::string("create_cmipagent:action_image:call:") + table.get_error_string() + "\n");
    (void)r;
}

// Returns 0 when there was no entry, 1 when it was deleted and 2 when the lookup or the deletion
// failed, with the cause in _error_msg. The shared image is dropped first, whatever the outcome.
int MIS2MISConnection::delete_cmipagent(const std::string& agent_mis, const std::string& name,
                                        WhichMISType which) {
    curr_cmip_agent.reset();
    debug("deleting cmipagent\n");
    CMIPAgent agent(agent_mis, which == 1 ? get_mis_aet(0) : name);
    if (!agent.agent_image_exist()) {
        // A false answer means "no such entry" only when no error text came with it; otherwise the
        // lookup itself failed.
        if (!agent.get_error_msg().empty()) {
            _error_msg = agent.get_error_msg();
            return 2;
        }
        debug("cmipagent doesn't exist.\n");
        return 0;
    }
    if (agent.delete_from_platform() == 0) {
        debug("cmipagent deleted.\n");
        return 1;
    }
    debug("delete cmipagent failed\n");
    _error_msg = agent.get_error_msg();
    return 2;
}

namespace {

std::string connect_mgr_name(const std::string& local) {
    return system_name(local) + "/subsystemId=" + quoted("QX-MIS") +
           " /connectMgrId=" + quoted("ConnectMgr");
}

// Reads the digits after the last '=' of the application's object name: a name ending in "=12"
// gives 12. No platform, no '=' or no leading digits after it gives 0.
long own_instance_number() {
    const std::string app =
        platform ? platform->get_prop(DataUnit("APPLICATION_OBJNAME")).str() : std::string();
    const std::size_t eq = app.rfind('=');
    return eq == std::string::npos ? 0 : std::strtol(app.c_str() + eq + 1, nullptr, 10);
}

} // namespace

int MIS2MISConnection::send_action_to_connect_manager(const std::string& action) {
    return send_action_to_connect_manager(action, own_instance_number());
}

// Returns 1 for success and 0 for failure, the reverse of to_register and to_deregister, which
// build on it. The number selects the run whose registration is meant; the overload without it
// uses this run's own.
int MIS2MISConnection::send_action_to_connect_manager(const std::string& action, long number) {
    const std::string name = connect_mgr_name(_local_mis);
    const std::string label = std::string(sv_text(223, "Connect Manager")) + " \"" + name + "\" ";
    debug("connect_image construct\n");
    Image manager(DataUnit(name), DataUnit("connectMgr"), Platform::default_platform);
    if (manager.get_error_type() != 0) {
        _error_msg = label + sv_text(224, "constructor failed.\n") + manager.get_error_string();
        return 0;
    }
    if (manager.boot(TIMEOUT) != 1) {
        _error_msg = label + sv_text(101, "boot() failed.\n") + manager.get_error_string();
        return 0;
    }
    const bool there = manager.exists();
    if (!there) {
        // exists() answers false both for a missing object and for a failed query; the error type
        // tells the two apart.
        if (manager.get_error_type() != 0)
            _error_msg = label + sv_text(124, "exists() failed.\n") + manager.get_error_string();
        else
            _error_msg = label + sv_text(105, "doesn't exist.\n");
        return 0;
    }
    // For remote "hostb" and instance 12 the action gets the pair {"hostb",12}, the same pair that
    // registered_numbers looks for in the manager's list.
    const std::string parameter = "{" + quoted(_remote_mis) + "," + std::to_string(number) + "}";
    debug("action=" + action + ", parm=" + parameter + "\n");
    manager.reset_error();
    const DataUnit reply = manager.call(DataUnit(action), DataUnit(parameter), TIMEOUT);
    // An empty reply counts as a failure even when no error is set.
    if (reply.empty() || manager.get_error_type() != 0) {
        _error_msg = label + "call(" + action + ", " + parameter + ") " +
                     sv_text(225, "failed.\n") + manager.get_error_string();
        return 0;
    }
    return 1;
}

// Collects the instance numbers registered for _remote_mis. False means the manager could not be
// booted; true with an empty list means no matching registration was found. to_deregister treats
// these two cases differently.
bool MIS2MISConnection::registered_numbers(std::vector<long>& numbers) {
    numbers.clear();
    Image manager(DataUnit(connect_mgr_name(_local_mis)), DataUnit("connectMgr"),
                  Platform::default_platform);
    if (manager.boot(TIMEOUT) != 1)
        return false;
    const Morf held = manager.get_raw(DataUnit("qxConnections"));
    std::vector<Asn1Value> connections;
    components_of(held.get_value(), connections);
    for (const Asn1Value& c : connections) {
        std::vector<Asn1Value> parts;
        std::string system;
        std::int32_t number = 0;
        // A component that is not a pair of text and number, or that names another system, is
        // passed over. The comparison uses the full remote name, not the shortened _remote_host.
        if (components_of(c, parts) && parts.size() == 2 && parts[0].decode_string(system) &&
            parts[1].decode_int(number) && system == _remote_mis)
            numbers.push_back(number);
    }
    return true;
}

// A connection is registered once: the registrations an earlier run made for the remote MIS
// (under that run's instance number) are withdrawn first, so that a Disconnect from any later
// run finds the one to withdraw.
int MIS2MISConnection::to_register() {
    std::vector<long> earlier;
    // When connect loops with a shorter host name, this also withdraws the registration of the
    // pass before. If the list cannot be read, the new registration is still attempted, and its
    // result alone decides the return value.
    if (registered_numbers(earlier)) {
        for (long n : earlier)
            send_action_to_connect_manager("deregisterConnection", n);
    }
    if (send_action_to_connect_manager("registerConnection") != 1)
        return 1;
    debug("to_register:SUCCESS\n");
    return 0;
}

// Withdraws every registration of the remote MIS, whichever run made it; done when none is
// left.
int MIS2MISConnection::to_deregister() {
    std::vector<long> held;
    if (!registered_numbers(held)) {
        // Cannot read the registrations: withdraw this run's own, which reports the failure.
        return send_action_to_connect_manager("deregisterConnection") == 1 ? 0 : 1;
    }
    int result = 0;
    // One refused withdrawal does not stop the others. An empty list gives 0 without sending an
    // action, so a remote that was never registered is no failure.
    for (long n : held)
        if (send_action_to_connect_manager("deregisterConnection", n) != 1)
            result = 1;
    return result;
}

// Joins the remote system with the local title, so a repeated connect or a later disconnect
// reaches the same EFD. _remote_host must be settled first: connect does this in its loop,
// disconnect through get_remote_systemid.
std::string MIS2MISConnection::efd_name() const {
    return system_name(_remote_host) + "/discriminatorId=" + quoted(_local_aet);
}

// Returns 1 for created, 2 for a failure with no EFD made, 3 for updated and 4 for a failed update
// of an existing one. connect rolls back on 2 but not on 4.
int MIS2MISConnection::create_efd() {
    const std::string name = efd_name();
    const std::string label = std::string(sv_text(226, "EFD")) + " \"" + name + "\" ";
    Image efd(DataUnit(name), DataUnit(std::string(x721) + ":eventForwardingDiscriminator"),
              Platform::default_platform);
    auto failed = [&](int number, const char* text, int result) {
        _error_msg = label + sv_text(number, text) + efd.get_error_string();
        return result;
    };
    if (efd.boot(TIMEOUT) != 1)
        return failed(101, "boot() failed.\n", 2);
    if (efd.exists()) {
        // Only the filter is replaced; the destination and state of an EFD that already exists
        // stay as they are.
        if (!efd.set_str(DataUnit("discriminatorConstruct"), DataUnit(_discriminator), REPLACE))
            return failed(227, "set_str(\"discriminatorConstruct\") failed.\n", 4);
        if (!efd.store(TIMEOUT))
            return failed(104, "store() failed.\n", 4);
        debug("create_efd:store:SUCCESS");
        return 3;
    }
    // The destination is where an EFD sends its events, here the local MIS by its title, and
    // "unlocked" allows it to forward. The attributes are set on the image before create() is
    // called.
    if (!efd.set_str(DataUnit("destination"), DataUnit(_local_aet), REPLACE))
        return failed(228, "set_str(\"destination\") failed.\n", 2);
    if (!efd.set_str(DataUnit("administrativeState"), DataUnit("unlocked"), REPLACE))
        return failed(229, "set_str(\"administrativeState\") failed.\n", 2);
    if (!efd.set_str(DataUnit("discriminatorConstruct"), DataUnit(_discriminator), REPLACE))
        return failed(227, "set_str(\"discriminatorConstruct\") failed.\n", 2);
    if (!efd.create(nullptr, TIMEOUT))
        return failed(115, "create() failed.\n", 2);
    return 1;
}

// Returns 0 when there was no EFD, 1 when it was destroyed and 2 on failure. The absent case also
// sets _error_msg, which disconnect discards.
int MIS2MISConnection::delete_efd() {
    const std::string name = efd_name();
    const std::string label = std::string(sv_text(226, "EFD")) + " \"" + name + "\" ";
    Image efd(DataUnit(name), DataUnit(std::string(x721) + ":eventForwardingDiscriminator"),
              Platform::default_platform);
    if (efd.boot(TIMEOUT) != 1) {
        _error_msg = label + sv_text(101, "boot() failed.\n") + efd.get_error_string();
        return 2;
    }
    const bool there = efd.exists();
    // Tested before the answer is used, so that a failed query is not taken for an absent EFD.
    if (efd.get_error_type() != 0) {
        _error_msg = label + sv_text(124, "exists() failed.\n") + efd.get_error_string();
        return 2;
    }
    if (!there) {
        _error_msg = label + sv_text(105, "doesn't exist.\n");
        return 0;
    }
    if (!efd.destroy(TIMEOUT)) {
        _error_msg = label + sv_text(116, "destroy() failed.\n") + efd.get_error_string();
        return 2;
    }
    return 1;
}

// A remote counts as running when its system object exists under this name. False covers a failed
// boot as well as a missing object, and connect answers either by trying a shorter name.
bool MIS2MISConnection::mis_is_running(const std::string& host) {
    if (host.empty())
        return false;
    const std::string name = system_name(host);
    Image system(DataUnit(name), DataUnit(std::string(x721) + ":system"),
                 Platform::default_platform);
    if (system.boot(TIMEOUT) != 1) {
        _error_msg = name + " " + sv_text(101, "boot() failed.\n") + system.get_error_string();
        return false;
    }
    return system.exists();
}

// Besides checking the release, this settles _remote_aet and stores it in the local agent entry,
// so it changes data on the platform. On success the shared image is used up.
bool MIS2MISConnection::is_valid_mis(const std::string& host) {
    if (host.empty())
        return false;
    const std::string kernel_name = system_name(host) + "/subsystemId=" + quoted("QX-MIS");
    Image kernel(DataUnit(kernel_name), DataUnit("\"QX GMI\":qxKernel"),
                 Platform::default_platform);
    const std::string no_version =
        std::string(sv_text(230, "Unable to get the version of MIS")) + " " + host + ".\n";
    if (kernel.boot(TIMEOUT) != 1) {
        _error_msg = kernel_name + " " + sv_text(101, "boot() failed.\n") +
                     ended(kernel.get_error_string()) + no_version;
        return false;
    }
    kernel.reset_error();
    std::string version = kernel.get_str(DataUnit("qxVersion")).str();
    if (kernel.get_error_type() != 0) {
        _error_msg = kernel_name + " " + sv_text(231, "get_str(\"qxVersion\") failed.\n") +
                     ended(kernel.get_error_string()) + no_version;
        return false;
    }
    // "2.1(7)" becomes "2.1 7)": its first word is "2.1", and the part before the dot gives major
    // release 2.
    if (const std::size_t paren = version.find('('); paren != std::string::npos)
        version[paren] = ' ';
    std::istringstream words(version);
    std::string first;
    words >> first;
    first = first.substr(0, first.find('.'));
    // At most eight digits are converted, so the value fits in a long. A first part that is empty,
    // longer or not all digits counts as release 0.
    const long major =
        is_a_integer(first.c_str()) && first.size() < 9 ? std::atol(first.c_str()) : 0;
    if (major < VALID_MAJOR_RELEASE) {
        _error_msg = host + " " +
                     sv_text(232, "is not a valid MIS, it should be greater than 2.0 release\n");
        return false;
    }
    const std::string name = system_name(host);
    Image system(DataUnit(name), DataUnit(std::string(x721) + ":system"),
                 Platform::default_platform);
    if (system.boot(TIMEOUT) != 1) {
        _error_msg = name + " " + sv_text(101, "boot() failed.\n") +
                     ended(system.get_error_string()) +
                     sv_text(230, "Unable to get the AET of MIS") + " " + host + ".\n";
        return false;
    }
    const std::string title = system.get_str(DataUnit("systemTitle")).str();
    // A title of at least the minimum length is taken as reported. A shorter one is replaced by a
    // title made from the remote name and the version just read, and an empty one leaves the
    // provisional title of initialize in place.
    if (title.size() >= AETGlobals::qx_min_instance_oid_len) {
        _remote_aet = title;
    } else if (!title.empty()) {
        Oid made;
        AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, _remote_mis.c_str(), made, 0,
                                    version.c_str());
        _remote_aet = build_full_oid_string(made);
    }
    if (!curr_cmip_agent)
        return false;
    Image& entry = *curr_cmip_agent;
    const std::string entry_label = entry.get_objname().str() + " ";
    // The entry was written with the provisional title; this brings it in line with the title
    // settled above.
    if (!entry.set_str(DataUnit("applicationEntityTitle"),
                       DataUnit("objectIdentifier:" + _remote_aet), REPLACE)) {
        _error_msg = entry_label + sv_text(108, "set_str(\"applicationEntityTitle\") failed.\n") +
                     entry.get_error_string();
        return false;
    }
    if (!entry.store(TIMEOUT)) {
        _error_msg = entry_label + sv_text(104, "store() failed.\n") + entry.get_error_string();
        return false;
    }
    curr_cmip_agent.reset();
    return true;
}

// initialize does not set _remote_host, and connect may have shortened it, so disconnect takes it
// from the first managed DN of the local agent entry. False when the entry cannot be read or lists
// none.
bool MIS2MISConnection::get_remote_systemid() {
    CMIPAgent agent(_local_mis, _remote_mis);
    if (!agent.read_from_platform() || agent.get_dns().empty())
        return false;
    _remote_host = agent.get_dns().front();
    return true;
}

// Returns 0 when all was taken down, 1 when some step failed and 2 when there was no connection. A
// failed step does not stop the ones after it, so as much as possible is removed.
int MIS2MISConnection::disconnect() {
    if (!get_remote_systemid())
        return 2;
    _error_msg.clear();
    bool existed = false;
    bool failed = false;
    const int back = delete_cmipagent(_remote_host, _local_mis, 1);
    // A failed deletion (2) counts as existing too, so the result becomes "not complete" rather
    // than "no connection".
    existed |= back != 0;
    if (back == 2) {
        failed = true;
        message(211, "Unable to delete CMIP agent on MIS", _remote_mis);
    }
    // delete_efd writes to _error_msg even when the EFD is merely absent; the saved text of the
    // step before is put back unless the EFD deletion failed.
    const std::string kept = _error_msg;
    const int efd = delete_efd();
    existed |= efd != 0;
    if (efd == 2) {
        failed = true;
        message(212, "Unable to delete EFD on MIS", _remote_mis);
    } else {
        _error_msg = kept;
    }
    if (to_deregister() != 0) {
        failed = true;
        message(208, "Unable to communicate with ConnectMgr on MIS", _local_mis);
    }
    // The local entry goes last. It is the record that _remote_host was read from at the start, so
    // it has to be there when disconnect begins.
    const int entry = delete_cmipagent(_local_mis, _remote_mis, 0);
    existed |= entry != 0;
    if (entry == 2) {
        failed = true;
        message(211, "Unable to delete CMIP agent on MIS", _local_mis);
    }
    // Only the two agent entries and the EFD decide whether a connection existed; the registration
    // has no say.
    if (!existed)
        return 2;
    return failed ? 1 : 0;
}

namespace {

// The remote name in the form object names use, or false with the failure shown.
bool canonical_remote(const char* remote, std::string& canonical) {
    const std::string typed = remote ? remote : "";
    // A null name fails here, so the code after this call, in both callers as well, can use remote
    // as a string.
    if (!is_valid_host(remote)) {
        show_error_message(typed + " " + sv_text(221, "is an invalid hostname."));
        return false;
    }
    // A dotted address with a reverse entry becomes its host name. Any other text, a host name or
    // a short form such as 127.1, passes unchanged, and the next check refuses the numeric ones.
    get_hostbyaddr(remote, canonical);
    // An address without a host name, in any form the resolver reads as one, would become a
    // system name of its first number, which every such remote would share.
    if (is_numeric_address(canonical)) {
        show_error_message(typed + " " + sv_text(221, "is an invalid hostname.") +
                           " It has no host name.");
        return false;
    }
    if (!is_rfc1123_name(canonical)) {
        show_error_message(typed + " " + sv_text(221, "is an invalid hostname."));
        return false;
    }
    // An exact comparison, letter case included, made on the canonical name so that the local
    // host's address is caught when it resolves back to that name.
    if (canonical == local_mis) {
        show_error_message(sv_text(200, "Local & remote MIS can't have same names."));
        return false;
    }
    return true;
}

} // namespace

bool connect(const char* remote, const char* discriminator, int port) {
    std::string canonical;
    if (!canonical_remote(remote, canonical))
        return false;
    // The engine works with the canonical name, while the messages show the name as the user typed
    // it. A null discriminator becomes an empty text.
    mis2mis_connection.initialize(local_mis, canonical, discriminator ? discriminator : "", port);
    show_status_message(std::string(sv_text(201, "Connecting to remote MIS")) + " " + remote + ".");
    if (mis2mis_connection.connect() != 0) {
        show_error_message(ended(mis2mis_connection.get_error_msg()) +
                           sv_text(203, "Unable to connect to remote MIS") + " " + remote + ".");
        return false;
    }
    show_status_message(std::string(sv_text(202, "Successfully connected to remote MIS")) + " " +
                        remote + ".");
    return true;
}

bool disconnect(const char* remote) {
    std::string canonical;
    if (!canonical_remote(remote, canonical))
        return false;
    // Taking a connection down uses neither the discriminator nor the port, so these two values
    // have no effect here. The call is needed for the names and for the local title, which is part
    // of the EFD's name.
    mis2mis_connection.initialize(local_mis, canonical, "and:{}", 5555);
    show_status_message(std::string(sv_text(204, "Disconnecting from remote MIS")) + " " + remote +
                        ".");
    switch (mis2mis_connection.disconnect()) {
    case 0:
        show_status_message(std::string(sv_text(205, "Successfully disconnected from remote MIS")) +
                            " " + remote + ".");
        return true;
    case 1:
        show_error_message(ended(mis2mis_connection.get_error_msg()) +
                           sv_text(206, "Disconnection is not complete."));
        return false;
    // Result 2: the local entry gave no remote host, or none of the parts was found.
    default:
        show_status_message(sv_text(218, "Connection doesn't exist."));
        return false;
    }
}
