// A small daemon on the toolkit's request engine for the end-to-end tests: a root named by the
// local system, one container for the binding topoNodeDB-system and one memory object
// "topoNodeDBId=NULL" below it, its classes learned from the MIS's repository. It enters
// itself in the MIS's agent table and serves get and action requests routed to its port.
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "toolkit/mitreqm.h"
#include "toolkit/mitutils.h"
#include "toolkit/mpa_utils.h"
#include "toolkit/shutdown.h"

#include "meta/meta_repository.h"
#include "mis/cmis_message.h"
#include "mis/mis_names.h"
#include "protoad/protoad.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include <iostream>

namespace {

// Learns classes from the MIS, builds a small object tree in memory, opens a request port and
// enters it in the agent table before running the dispatch loop. The order matters: classes must
// be known before the bindings and objects that use them, and the port must be open before its
// number can be entered. Incoming requests go to MT_receive_request_msgs, and the objects answer
// through loc_get_req and loc_act_req, handing their replies to the monitor. MIS_SAP carries the
// daemon's own request, MT_mpa_sap those routed to it.
ShutdownManager shutdown_manager(STOP_NOW);

// Serves as both the database object and the nodes. It has one value slot per attribute of its
// class, and only the naming attribute is filled. Sets are not supported, and every action gets
// the same fixed text.
class NodeDbMO : public MT_MemoryMO {
public:
    NodeDbMO(Asn1Value& name, MT_BaseBRC& parent, std::size_t attrs, long naming_index,
             char has_brcs = 0)
        : MT_MemoryMO(has_brcs, nullptr, name, parent) {
        // The vector gets its final size first because rdn points into it; a later resize could
        // move the elements and leave rdn dangling. naming_index must not be negative, since the
        // cast would turn -1 into a huge index; main checks both bindings before creating objects.
        values.resize(attrs);
        values[static_cast<std::size_t>(naming_index)] = name;
        rdn = &values[static_cast<std::size_t>(naming_index)];
    }
    bool loc_get_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value& asked) override {
        // A get that names attributes waits until it is cancelled (at most 5 s), so that a
        // cancel-get can reach it while it runs.
        if (!asked.empty() && asked.num_comps() > 0) {
            bool expired = false;
            TimerHandle t = post_timer(
                5000, 0, [](void* e, void*) { *static_cast<bool*>(e) = true; }, &expired);
            // Dispatching from inside the request lets other events through, so a cancel-get can
            // change req.state while this call is still on the stack. A reply is built whichever
            // condition ends the loop.
            while (req.state != 130 && !expired)
                dispatch_recursive(1);
            // The timer holds the address of the local flag, so it must not outlive this call.
            purge_timer(t);
        }
        Message* reply = Message::new_message(GET_RES);
        reply->set_oc(get_oc()->encoded_oc);
        reply->set_oi(fdn);
        OidArray ids;
        ids.resize(get_oc()->attrs.size());
        // Identifiers and values are paired by position: entry i of the class's attributes names
        // values[i].
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = get_oc()->attrs[i].oid();
        Asn1Value list;
        MT_make_attr_resp_list(ids, values, list);
        reply->set_attr_list(list);
        monitor.get_done(new MT_SubInd(GET_RES, reply));
        return true;
    }
    bool loc_set_req(MT_SupReq&, MT_Monitor&, Asn1Value&) override { return false; }
    bool loc_act_req(MT_SupReq& req, MT_Monitor& monitor) override {
        Message* reply = Message::new_message(ACTION_RES);
        reply->set_oc(get_oc()->encoded_oc);
        reply->set_oi(fdn);
        reply->set_action_type(req.msg->action_type());
        Asn1Value done;
        done.encode_string(TAG_GRAPHSTR, "engine-action-done");
        reply->set_action_reply(done);
        monitor.action_done(new MT_SubInd(ACTION_RES, reply));
        return true;
    }
};

int fail(const std::string& why) {
    std::cerr << "engine_daemon: " << why << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return fail("usage: engine_daemon HOST:PORT");
    meta::MetaRepository labels; // the labels and syntaxes the management API knows
    mis::names::load_metadata(labels, "engine_daemon");
    Platform& p = Platform::def_platform;
    if (!p.connect(DataUnit(argv[1]), DataUnit("qx_engine_daemon"), 10.0))
        return fail(p.get_error_string());
    MIS_SAP = p.get_raw_sap();
    // Names in text are read below the local system the MIS named at login.
    Asn1Value ava, id, value;
    std::string system;
    if (my_local_system_rdn.first_component(ava) && ava.first_component(id) &&
        ava.next_component(id, value) && value.decode_string(system))
        dn_set_local_system(system);

    Oid system_class, node_db_class;
    OidNameRegistry::find_oid_by_name("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":system",
                                      system_class);
    OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeDB", node_db_class);
    auto* sys_oc = new MT_BaseOC(system_class, 0, 1, 0, nullptr);
    auto* db_oc = new MT_BaseOC(node_db_class, 0, 1, 0, nullptr);
    // The constructor does the learning, so the result can be checked right away.
    if (db_oc->get_state() != MDR_READY || !db_oc->get_mdr_sup_nb())
        return fail("the node database class could not be learned");
    // The binding between the two, with its naming attribute from the superior bindings.
    MT_BaseNBI* nbi = nullptr;
    OidArray nbs, naming;
    if (MdrSubr::get_sup_nbs(node_db_class, nbs, naming) && !nbs.empty())
        nbi = MT_BaseNBI::find(nbs[0]);
    // Without a learned binding, one is built from the registered names, with topoNodeDBId given
    // explicitly as the naming attribute.
    if (!nbi) {
        Oid binding;
        OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeDB-system", binding);
        Oid naming_attr;
        OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeDBId", naming_attr);
        nbi = new MT_BaseNBI(binding, *sys_oc, *db_oc, &naming_attr, NBP_CREATE_OK, 1, 1, 0,
                             nullptr, DataUnit());
    }
    if (nbi->naming_index < 0)
        return fail("no naming attribute for the node database");

    MT_GenSubRoot::all_ois_hash_table = new HashImpl(MT_diff_ois);
    Asn1Value root_name;
    root_name.start_construct(TAG_CONT(2));
    root_name.add_component(my_local_system_rdn);
    auto* root = new MT_GenSubRoot(nullptr, root_name);
    auto* brc = new MT_GenBRC(root, nbi, 0);
    root->add_brc(brc);
    Asn1Value null_name;
    null_name.encode_null();
    // The NULL name yields "topoNodeDBId=NULL". The last argument sets has_brcs because the nodes'
    // container is added to this object; the nodes keep the default 0.
    auto* mo = new NodeDbMO(null_name, *brc, db_oc->attrs.size(), nbi->naming_index, 1);
    if (mo->fdn.empty())
        return fail("the object could not be named");
    // Two nodes below it, in a container of the binding topoNode-topoNodeDB.
    MdrSubr::update_subord_oc(0);
    Oid node_class;
    OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNode", node_class);
    // The node class is looked up, not constructed: the discovery above has to have found it as a
    // subordinate class, otherwise start-up fails below.
    MT_BaseOC* node_oc = MT_BaseOC::find(node_class);
    MT_BaseNBI* node_nbi = node_oc ? MT_BaseNBI::find(db_oc, node_oc) : nullptr;
    if (!node_nbi || node_nbi->naming_index < 0)
        return fail("the node class or its binding could not be learned");
    auto* nodes = new MT_GenBRC(mo, node_nbi, 1);
    mo->add_brc(nodes);
    // Gives topoNodeId=1 and topoNodeId=2. The scoped get in the tests expects both in this order,
    // and the cancel probe addresses the second.
    for (int n = 1; n <= 2; ++n) {
        Asn1Value id;
        id.encode_int(n);
        new NodeDbMO(id, *nodes, node_oc->attrs.size(), node_nbi->naming_index);
    }

    // The handler and the receive callback are set up before the agent-table entry is sent,
    // because the MIS can route requests here once it holds the entry.
    MT_mis_handler = new MT_MISHandler("", "", 0, nullptr);
    if (init_mpa(0, &MT_mpa_sap) != 1 || !MT_mpa_sap)
        return fail("cannot open the request port");
    MT_mis_handler->sap = MT_mpa_sap;
    MT_mpa_sap->set_receive_callback(MT_receive_request_msgs, MT_mpa_sap);

    // The agent-table entry: the node database's name routes here.
    MessagePtr create(Message::new_message(CREATE_REQ));
    create->set_invoke_id(MIS_SAP->next_invoke_id());
    create->set_oc(mis::oc_value(mis::names::cmip_agent_class));
    create->set_oi(fdn2oi("agentTableType=\"CMIP\"/agentId=\"qx_engine_daemon\""));
    Asn1Value dns, dn = fdn2oi("topoNodeDBId=NULL"), host, port_value, address, attrs;
    dn.retag(TAG_SEQ);
    dns.start_construct(TAG_SET);
    dns.add_component(dn);
    host.encode_string(TAG_GRAPHSTR, "127.0.0.1");
    // Reading the port back from the open SAP makes the entry match the port really in use.
    port_value.encode_int(MT_mpa_sap->local_port());
    address.start_construct(TAG_SEQ);
    address.add_component(host);
    address.add_component(port_value);
    attrs.start_construct(TAG_SET);
    attrs.add_component(mis::attribute_value(mis::names::managed_dns, dns));
    attrs.add_component(mis::attribute_value(mis::names::mpa_address_info, address));
    create->set_attr_list(attrs);
    // -1 means no answer yet. The callback writes to this local by reference, so main has to stay
    // here until the reply arrives, which the loop below ensures.
    MessType answer = -1;
    if (MIS_SAP->send(
            create.get(),
            [&answer](void* calldata) {
                Message* r = nullptr;
                if (MIS_SAP->receive_response(ResponseHandle(calldata), r)) {
                    answer = r->type();
                    Message::delete_message(r);
                }
            },
            MT_SEND_TIMEOUT) != 1)
        return fail("cannot send the agent-table entry");
    // After a successful send the message is no longer this pointer's to free; on the failure path
    // above it still is.
    create.release();
    while (answer < 0)
        dispatch_recursive(1);
    // Type 25 is accepted as well as CREATE_RES; any other type ends start-up and is named in the
    // error.
    if (answer != CREATE_RES && answer != 25)
        return fail("the agent-table entry was refused: " + std::to_string(answer));
    // Printed only once the entry has been answered, because the tests wait for this text and then
    // send requests that rely on the routing.
    std::cout << "daemon ready on port " << MT_mpa_sap->local_port() << std::endl;
    // A stop signal ends the process from within this loop with status 0, which the tests check on
    // teardown.
    dispatch_main_loop();
    return 0;
}
