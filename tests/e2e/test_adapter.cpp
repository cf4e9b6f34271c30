// A small adapter daemon for the end-to-end tests: its request port (init_mpa) serves a node
// database below "topoNodeDBId=NULL" with three nodes; it enters itself in the MIS's agent
// table, and any action on a node answers and sends an event report through its session whose
// class is the OID the action information names (an action with NULL is left unanswered, one
// with an INTEGER n is answered by n replies, linked but the last, spaced by series_gap_ms).
#include "meta/meta_repository.h"
#include "mis/cmis_message.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "mis/mo_tree.h"
#include "mis/value_text.h"
#include "protoad/protoad.h"
#include "vqa/dn_text.h"
#include "vqa/gentime.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <list>

namespace {

mis::MoTree tree;
mis::MisClient session;
MessageSAP *request_port = nullptr;

Oid label(const char *text, const char *fallback) {
    Oid oid;
    return mis::resolve_label(text, oid) ? oid : Oid(fallback);
}

// Slow enough that a series outlasts the tests' short time-outs, fast enough that no gap does.
constexpr long series_gap_ms = 300;

struct Series {
    MessageSAP *sap = nullptr;
    MessagePtr request;
    std::int32_t left = 0;
};

std::list<Series> series_running;

// Sends the series' next reply, and posts itself again while replies are left.
void series_cb(void *client, void * /*timer*/) {
    auto *series = static_cast<Series *>(client);
    mis::CmisReply reply;
    reply.type = ACTION_RES;
    reply.linked = --series->left > 0;
    reply.oc = series->request->oc();
    reply.oi = series->request->oi();
    reply.action_type = series->request->action_type();
    reply.action_reply.encode_int(series->left);
    MessagePtr m = mis::message_from_reply(reply, *series->request);
    if (m && series->sap->send(m.get(), 2147483647) == 1) {
        m.release();
    }
    if (series->left > 0) {
        post_timer(series_gap_ms, 0, &series_cb, series);
    } else {
        series_running.remove_if([series](const Series &s) { return &s == series; });
    }
}

void on_request(MessageSAP *sap, void * /*client*/) {
    Message *raw = nullptr;
    while (sap->receive(raw) == 1) {
        MessagePtr request(raw);
        if (!is_request_type(request->type()) || request->type() == CANCEL_GET_REQ) {
            continue;
        }
        // An action whose information is NULL is never answered: the MIS's time-out shows.
        if (request->type() == ACTION_REQ && request->action_info().tag() == TAG_NULL) {
            continue;
        }
        std::int32_t count = 0;
        if (request->type() == ACTION_REQ && request->action_info().tag() == TAG_INT &&
            request->action_info().decode_int(count) && count > 0) {
            series_running.push_back(Series{sap, std::move(request), count});
            post_timer(series_gap_ms, 0, &series_cb, &series_running.back());
            continue;
        }
        for (const auto &reply : tree.perform(mis::request_from_message(*request))) {
            MessagePtr m = mis::message_from_reply(reply, *request);
            if (m && sap->send(m.get(), 2147483647) == 1) {
                m.release();
            }
        }
    }
}

void on_signal(int) {
    dispatch_stop();
}

} // namespace

int main(int argc, char **argv) {
    std::uint16_t port = 0, mis_port = 5555;
    std::string user = "tester";
    bool whole_db = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "-port") {
            port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
        } else if (a == "-mis-port") {
            mis_port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
        } else if (a == "-user") {
            user = argv[i + 1];
        } else if (a == "-entry") {
            whole_db = std::string(argv[i + 1]) != "node3";
        }
    }
    const char *pw = std::getenv("QX_MIS_PASSWORD");
    meta::MetaRepository repository;
    mis::names::load_metadata(repository, nullptr);
    std::string error;
    if (!session.connect("127.0.0.1", mis_port, error) ||
        !session.login("qx_testadapter", user, pw ? pw : "", error) ||
        !session.set_discriminator("or:{}", error)) {
        std::cerr << "test_adapter: " << error << "\n";
        return 1;
    }
    std::string system = session.property("PLATFORM_OBJNAME");
    system = system.substr(system.find('"') + 1);
    system = system.substr(0, system.rfind('"'));
    dn_set_local_system(system);

    const Oid node_db_class = label("\"QX Topology\":topoNodeDB", "1.3.6.1.4.1.32473.2.2.2.40.3.2");
    const Oid node_class = label("\"QX Topology\":topoNode", "1.3.6.1.4.1.32473.2.2.2.40.3.3");
    const Oid node_name = label("\"QX Topology\":topoNodeName", "1.3.6.1.4.1.32473.2.2.2.40.7.12");
    const Oid node_id = label("\"QX Topology\":topoNodeId", "1.3.6.1.4.1.32473.2.2.2.40.7.9");
    const Oid node_db_id = label("\"QX Topology\":topoNodeDBId", "1.3.6.1.4.1.32473.2.2.2.40.7.5");
    dn_add_label("topoNodeDBId", node_db_id);
    dn_add_label("topoNodeId", node_id);
    Asn1Value db = fdn2oi("topoNodeDBId=NULL");
    tree.add(mis::names::system_class, fdn2oi("/systemId=\"" + system + "\""));
    tree.add(node_db_class, db);
    for (int n = 1; n <= 3; ++n) {
        Asn1Value name;
        name.encode_string(TAG_GRAPHSTR, "node-" + std::to_string(n));
        tree.add(node_class, fdn2oi("topoNodeDBId=NULL/topoNodeId=" + std::to_string(n)),
                 {{node_name, name}});
    }
    tree.set_class_action(node_class,
                          [](mis::ManagedObject &mo, const Oid &, const Asn1Value &info) {
                              Oid cls;
                              if (info.constructed() || !info.decode_oid(cls) || cls.empty()) {
                                  cls = mo.cls();
                              }
                              MessagePtr event(Message::new_message(EVENT_REP));
                              Asn1Value type;
                              type.encode_oid(TAG_CONT(6), mis::attribute_value_change_oid);
                              event->set_mode(MODE_UNCONFIRMED);
                              event->set_oc(mis::oc_value(cls));
                              event->set_oi(mo.oi());
                              event->set_event_type(type);
                              event->set_event_time(getGeneralizedTime(TAG_CONT(5)));
                              session.send(*event);
                              Asn1Value done;
                              done.encode_string(TAG_GRAPHSTR, "emitted");
                              return mis::ActionOutcome{mis::ACTION_RES, done, {}};
                          });

    if (init_mpa(port, &request_port) != 1 || !request_port) {
        std::cerr << "test_adapter: cannot open the request port\n";
        return 1;
    }
    request_port->set_receive_callback(&on_request, nullptr);

    // The agent-table entry: the node database's name routes here.
    MessagePtr create(Message::new_message(CREATE_REQ));
    create->set_oc(mis::oc_value(mis::names::cmip_agent_class));
    create->set_oi(fdn2oi("agentTableType=\"CMIP\"/agentId=\"qx_testadapter\""));
    Asn1Value dns, dn, host, port_value, address;
    // "-entry node3": the entry names the third node alone, for a MIS where another daemon's
    // entry covers the node database; the test's own entries route the other nodes here.
    dn = whole_db ? db : fdn2oi("topoNodeDBId=NULL/topoNodeId=3");
    dn.retag(TAG_SEQ);
    dns.start_construct(TAG_SET);
    dns.add_component(dn);
    host.encode_string(TAG_GRAPHSTR, "127.0.0.1");
    port_value.encode_int(request_port->local_port());
    address.start_construct(TAG_SEQ);
    address.add_component(host);
    address.add_component(port_value);
    Asn1Value attrs;
    attrs.start_construct(TAG_SET);
    attrs.add_component(mis::attribute_value(mis::names::managed_dns, dns));
    attrs.add_component(mis::attribute_value(mis::names::mpa_address_info, address));
    create->set_attr_list(attrs);
    std::vector<MessagePtr> replies;
    if (!session.request(*create, replies, error) || replies.empty() ||
        (replies[0]->type() != CREATE_RES && replies[0]->type() != 25)) {
        std::cerr << "test_adapter: the agent-table entry was refused: " << error
                  << (replies.empty() ? std::string() : " " + std::to_string(replies[0]->type()))
                  << "\n";
        return 1;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::cout << "adapter ready on port " << request_port->local_port() << std::endl;
    dispatch_main_loop();
    return 0;
}
