// Start-up of the name server: detach, options, settings, the MIS connection, class knowledge,
// the local tree with the table, the store, the request port, the own agent-table entry,
// access control, the MIS's own entry and the volatile entries, then the main loop.
#include "ns_aux_server.h"
#include "ns_globals.h"
#include "nsaettab.h"
#include "nsvqaapp.h"

#include "evloop/evloop.h"
#include "guard/ace.h"
#include "protoad/protoad.h"
#include "toolkit/agent_entry.h"
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "toolkit/mitreqm.h"
#include "toolkit/shutdown.h"

#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/installation.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

ShutdownManager shutdown_manager(STOP_NOW);

// Where whoever starts the server says it is not ready yet; the environment may move it (so
// that several servers on one host keep apart).
const char* marker_path() {
    // A variable that is set but empty counts as unset, so the default path is used.
    const char* moved = std::getenv("QX_NS_MARKER");
    return moved && *moved ? moved : "/tmp/ns-not-ready";
}

// `end_of_startup` uses this without a null check, so `main` creates it before the first step that
// can fail.
LockFile* marker = nullptr;

void usage() {
    NS_error.print(1, "Usage: qx_dirsrv [-help] [-debug] [-debug2] [-debug3]\n");
    NS_error.print(2, "\t-help \t:  Print help message\n");
    NS_error.print(3, "\t-debug \t:  Debug\n");
    NS_error.print(4, "\t-debug2 \t:  Deep debug level-2\n");
    NS_error.print(5, "\t-debug3 \t:  Deep debug level-3\n");
}

// Ends start-up for success and failure alike. The marker goes first in either case, so whoever
// waits on it is not held up by a failed start. Codes -1 to -3 print their reason and exit, which
// a shell sees as 255 to 253; 0 returns to `main`.
void end_of_startup(int code) {
    if (marker->unlock() != 0)
        NS_error.print(10, "qx_dirsrv: Warning: Can't remove lock file.\n");
    switch (code) {
    case -1:
        NS_error.print(11, "qx_dirsrv failed initialization: Internal error.\n");
        std::exit(code);
    case -2:
        NS_error.print(12, "qx_dirsrv failed initialization: Bad MDR information.\n");
        std::exit(code);
    case -3:
        NS_error.print(13, "qx_dirsrv failed initialization: Bad MIS information.\n");
        std::exit(code);
    default:
        return;
    }
}

// The environment variable wins over the installation's setting, and an empty value counts as
// unset in both. A null `env` skips the first step. The result is empty when neither has a value,
// which callers take as the sign to use their default.
std::string setting(const char* env, const char* installed) {
    if (env) {
        const char* v = std::getenv(env);
        if (v && *v)
            return v;
    }
    const char* v = Installation::getenv(installed);
    return v && *v ? v : "";
}

std::string title_text(const Oid& title) {
    return "{ " + title.blank_text() + " }";
}

using EntryAttributes = std::vector<std::pair<std::string, std::string>>;

EntryAttributes agent_entry_attributes(const std::string& host, int port,
                                       const std::string& title) {
    // For host "alpha" and port 5581 this is "alpha:5581"; agentAddressInfo becomes
    // "{,,,alpha:5581}" and mpaAddressInfo names the same two values separately.
    const std::string nsap = host + ":" + std::to_string(port);
    const std::string dns = "{" + fdn2formal_return_tag("/\"AETitles\":nameId=\"qx_dirsrv\"") + "}";
    return {
        {"\"RU VIR\":agentAddressInfo", "{,,," + nsap + "}"},
        {"\"RU VIR\":agentAddressTag", std::to_string(8)},
        {"\"RU VIR\":managedDNs", dns},
        {"\"RU VIR\":applicationEntityTitle", "objectIdentifier : " + title},
        {"\"RU VIR\":mpaAddressInfo",
         "mpaAddress:{ \"" + host + "\", " + std::to_string(port) + " }"},
        {"\"RU VIR\":networkSAP", nsap},
        {"\"RU VIR\":presentationSelector", ""},
        {"\"RU VIR\":sessionSelector", ""},
        {"\"RU VIR\":transportSelector", ""},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":administrativeState", "unlocked"},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":operationalState", "enabled"},
    };
}

// Stops at the first attribute the image refuses, so earlier ones may already be set. For a new
// entry the caller goes on to `create` only when this returns true.
bool write_agent_entry(Image& entry, const EntryAttributes& attrs) {
    for (const auto& [name, value] : attrs)
        if (!entry.set_str(DataUnit(name), DataUnit(value), REPLACE))
            return false;
    return true;
}

// Looks in the table first, so asking twice for one identifier does not make a second class.
MT_BaseOC* class_entry(const Oid& oid) {
    MT_BaseOC* oc = MT_BaseOC::find(oid);
    if (!oc)
        oc = new MT_BaseOC(oid, 0, 1, 0, nullptr); // kept in the class table for good
    return oc;
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077); // its stores, logs and lock files are its own
    detach_process(nullptr, nullptr);
    DebugI18n::set_catalog("qx_dirsrv.cat", 0);
    DebugI18n::catalog_set = NS_CATALOG_SET;
    marker = new LockFile(marker_path(), 0);

    if (argc > 1 && argv[1]) {
        const std::string a = argv[1];
        if (a == "-help") {
            usage();
            return 1;
        }
        // The levels build on each other: -debug3 also turns on what -debug and -debug2 do. Only
        // the first argument is looked at.
        if (a == "-debug" || a == "-debug2" || a == "-debug3") {
            NS_log.on();
            MT_log.on();
        }
        if (a == "-debug2" || a == "-debug3")
            NS_debug.on();
        if (a == "-debug3") {
            NS_trace.on();
            if (Debug* cmip = Debug::find("cmip_info"))
                cmip->on();
        }
    }

    // A name that fills the buffer may come back without an end mark. The array starts zeroed and
    // its last byte is withheld from the call, so the text is terminated in any case.
    char local[257] = {};
    if (gethostname(local, sizeof local - 1) != 0)
        std::strcpy(local, "localhost");
    const std::string local_host = local;
    std::string mis_host;
    // A host from this variable is taken as it stands, even "localhost". The installation's value
    // is replaced by this machine's own name when it is empty or "localhost".
    if (const char* e = std::getenv("QX_MIS_DEFAULT_HOST"); e && *e) {
        mis_host = e;
    } else {
        mis_host = setting(nullptr, "QX_MIS_HOST");
        if (mis_host.empty() || mis_host == "localhost")
            mis_host = local_host;
    }
    std::string t = setting("QX_MIS_DEFAULT_PORT", "QX_MIS_PORT");
    // `atoi` yields 0 for text that is not a number, which the range check below rejects.
    const int mis_port = t.empty() ? 5555 : std::atoi(t.c_str());
    t = setting("NS_MPA_DEFAULT_PORT", "QX_NS_MPA_DEFAULT_PORT");
    const int own_port = t.empty() ? 5581 : std::atoi(t.c_str());
    // 65537 or -1 must not wrap to another port.
    for (int port : {mis_port, own_port}) {
        // Tested while still an `int`: the cast for `init_mpa` would turn 65537 into 1. A bad MIS
        // port ends with -3 and a bad own port, say 70000 beside a valid 5555, with -1.
        if (port < 1 || port > 65535) {
            std::cerr << "qx_dirsrv: " << port << " is not a port (1 to 65535)\n";
            end_of_startup(port == mis_port ? -3 : -1);
        }
    }

    // The labels, syntaxes and actions of the management API's documents.
    vqa_schema::ensure_loaded();
    // One access point under two names: `NsAuxServer::extract_message` reads `ev_sap`, while the
    // access-control domain below is given `MIS_SAP`.
    ev_sap = AETVqaApp::get_raw_sap();
    MIS_SAP = ev_sap;
    MT_GenSubRoot::all_ois_hash_table = new HashImpl(MT_diff_ois);
    MT_mis_handler = new MT_MISHandler(mis_host.c_str(), "", mis_port, nullptr);

    // Class knowledge.
    MT_BaseOC* table_oc = nullptr;
    for (const char* name :
         {"\"AETitles\":aetTable", AETVqaApp::cmip_agent_oc, AETVqaApp::cmip_agent_entity_oc}) {
        Oid oid;
        if (!OidNameRegistry::find_oid_by_name(name, oid) || oid.empty())
            end_of_startup(-2);
        MT_BaseOC* oc = class_entry(oid);
        // Only the first name in the list sets this, so the table's class has to stay at the
        // front.
        if (!table_oc)
            table_oc = oc;
        if (!oc->subords_known)
            MdrSubr::update_subord_oc(0);
    }
    Oid root_oid;
    // The plain name is tried first and the qualified one only if that fails; start-up ends when
    // neither is known.
    if (!OidNameRegistry::find_oid_by_name("root", root_oid) &&
        !OidNameRegistry::find_oid_by_name("\"AETitles\":root", root_oid))
        end_of_startup(-2);
    MT_BaseOC* root_oc = class_entry(root_oid);
    root_oc->subords_known = 1;

    const Oid binding("1.3.6.1.4.1.32473.2.2.2.20.6.1");
    MT_BaseNBI* nbi = MT_BaseNBI::find(root_oc, table_oc);
    if (!nbi) {
        nbi =
            new MT_BaseNBI(binding, *root_oc, *table_oc, nullptr, 0, 1, 1, 0, nullptr, DataUnit());
        (void)table_oc->get_mdr_sup_nb();
        Oid name_id;
        // A negative index means the naming attribute has no position yet. It is looked up by name
        // in the table's class, and attribute and index are set together or not at all.
        if (nbi->naming_index < 0 &&
            OidNameRegistry::find_oid_by_name("\"AETitles\":nameId", name_id)) {
            const unsigned long at = table_oc->index_of_attr(name_id, 0);
            if (at != MT_NO_INDEX) {
                nbi->naming_attr = name_id;
                nbi->naming_index = static_cast<long>(at);
            }
        }
    }

    Asn1Value root_name;
    root_name.start_construct(TAG_CONT(2));
    auto* root = new MT_GenSubRoot(nullptr, root_name);
    auto* brc = new MT_GenBRC(root, nbi, 0);
    root->add_brc(brc);
    AET_mgr = create_aet_table(*root, "qx_dirsrv");
    AETVqaApp::tab_obj = AET_mgr;
    AETTable::is_mis_entry = AETVqaApp::holds_title;

    // The store.
    const std::string runtime = setting(nullptr, "QX_RUNTIME");
    // With QX_RUNTIME set to /srv/qx the store's path becomes /srv/qx/data/NS/NSdata. Only the
    // installation's settings are asked, since no environment name is passed.
    const std::string data_dir =
        runtime.empty() ? "/var/opt/DOVEvozu/qx/data/NS" : runtime + "/data/NS";
    std::error_code ec;
    // The form with an error code does not throw, and an existing directory is no error.
    std::filesystem::create_directories(data_dir, ec);
    auto* store = new AETStoreImpl(DataUnit(data_dir + "/NSdata"), DataUnit(local_host));
    AET_names_p = new AETNames;
    // Only a store that has initialised is handed on. The name library and the table then share
    // this one object.
    if (!store->init()) {
        std::fprintf(stderr, "qx_dirsrv: store: %s\n", store->init_error().c_str());
        end_of_startup(-1);
    }
    AET_names_p->set_impl(store);
    AET_mgr->store = store;

    // The request port, through the protocol-adapter library.
    if (init_mpa(static_cast<std::uint16_t>(own_port), &MT_mpa_sap) != 1 || !MT_mpa_sap)
        end_of_startup(-1);
    MT_mis_handler->sap = MT_mpa_sap;
    MT_mpa_sap->set_receive_callback(MT_receive_request_msgs, MT_mpa_sap);
    MT_mpa_sap->set_detach_callback(MT_test_handle_detach, MT_mpa_sap);

    Oid own_title;
    if (!AETGlobals::make_up_aetitle("qx_dirsrv", 0, own_title))
        end_of_startup(-1);
    const std::string own_text = title_text(own_title);

    {
        const EntryAttributes attrs =
            agent_entry_attributes(MT_agent_entry_host(), own_port, own_text);
        Image entry(
            DataUnit("\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= id:\"qx_dirsrv\""),
            DataUnit(AETVqaApp::cmip_agent_oc), Platform::def_platform);
        // A failed boot is only reported and start-up goes on. Otherwise a missing entry is
        // written and created, and an existing one must carry this server's own title or start-up
        // ends with -3.
        if (entry.boot() != 1) {
            std::cerr << "NS: Boot failed! Reason = " << entry.get_error_string() << "\n";
        } else if (!entry.exists()) {
            if (!write_agent_entry(entry, attrs) || !entry.create()) {
                std::fprintf(stderr, "qx_dirsrv: agent-table entry: %s\n",
                             entry.get_error_string());
                end_of_startup(-3);
            }
        } else {
            Morf aet = entry.get_raw(DataUnit("\"RU VIR\":applicationEntityTitle"));
            Oid found;
            if (!aet.has_value() || !aet.get_value().decode_oid(found) || !(found == own_title))
                end_of_startup(-3);
            // Its own entry from a run on another port or host: the MIS is to route here now.
            std::string said;
            // `same` means nothing had to change and stays silent; for any other result the text
            // left in `said` is printed.
            if (MT_rewrite_agent_address(entry, attrs, said) != MT_AddressRewrite::same)
                std::fprintf(stderr, "qx_dirsrv: %s\n", said.c_str());
        }
    }

    ACEDomain domain("AccessControl", MIS_SAP);
    auto* aux = new NsAuxServer; // lives as long as the process
    MT_ace_ptr = new ACE(domain, *aux);

    Address mis_address;
    if (build_cmot_config_address(nullptr, mis_host.c_str(), mis_port, mis_address) != 1)
        end_of_startup(-1);
    // The MIS under the title of its own system name, the one its managers make up for it.
    const Oid mis_title = AETTable::mis_title();
    if (mis_title.empty())
        end_of_startup(-1);
    AETNames::NS_Result result = 0;
    if (!AET_names_p->put_aetitle(mis_title, result, mis_address, Address(), {},
                                  AETNames::t_volatile))
        end_of_startup(-1);

    // The last step that can fail. The marker is removed only after it, so its absence together
    // with a running process means that start-up is complete.
    if (AETVqaApp::load_mis_data() != 1)
        end_of_startup(-3);
    end_of_startup(0);
    NS_log.print("qx_dirsrv: serving on port %u\n", MT_mpa_sap->local_port());
    std::printf("qx_dirsrv: ready on port %u\n", MT_mpa_sap->local_port());
    // Output to a pipe or file is buffered, and the main loop below would leave the ready line
    // waiting there.
    std::fflush(stdout);
    dispatch_main_loop();
    return 0;
}
