// Requests through the emulator to a running qx_netmapd that ask for fewer replies than usual:
// unconfirmed requests are carried out and answered by nothing, and a scoped get cancelled by
// its manager ends its series while the cancel-get is answered. The manager is the test itself,
// a session of the emulator's client, so that it sees every reply or the lack of one.
#include "netmapd_fixture.h"

#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "mis/value_text.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::string node_db = "topoNodeDBId=NULL";
const std::string type_db = "topoTypeDBId=NULL";

Oid label(const char* text) {
    static meta::MetaRepository repository;
    static const bool loaded = (mis::names::load_metadata(repository, "netmapd_modes_tests"), true);
    (void)loaded;
    Oid oid;
    EXPECT_TRUE(mis::resolve_label(text, oid)) << text;
    return oid;
}

Asn1Value set_of(const std::vector<Asn1Value>& items) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& i : items)
        set.add_component(i);
    return set;
}

// An attribute's value written in value notation, in the attribute's syntax.
Asn1Value typed(const Oid& attribute, const std::string& text) {
    Asn1Value v = Asn1Type::lookup_type("attributeValue", "attributeId", attribute)
                      .parse_value(DataUnit(), DataUnit(text));
    EXPECT_FALSE(v.empty()) << text;
    return v;
}

class NetmapdModes : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"create", node_db, "topoNodeDB"},
              {"create", type_db, "topoTypeDB"},
              {"create", type_db + "/topoTypeId=\"device\"", "topoType", "topoTypeDerivedFrom={}"}})
            ASSERT_EQ(run(args), 0) << args[1] << "\n" << out;
        std::string error;
        ASSERT_TRUE(client.connect("127.0.0.1", mis.port(), error) &&
                    client.login("netmapd_modes_tests", e2e::test_user, e2e::test_password, error))
            << error;
    }

    // A request prepared the way qx_misctl prepares one, under a fresh invoke id.
    MessagePtr request(MessType type, const std::string& dn, const char* cls) {
        MessagePtr m(Message::new_message(type));
        m->set_invoke_id(client.next_invoke_id());
        m->set_oi(fdn2oi(dn));
        m->set_oc(mis::oc_value(label(cls)));
        m->set_source(client.login_response().client_address);
        m->set_destination(client.login_response().mis_address);
        return m;
    }

    // A set of one attribute; scoped to every node below the node database when `dn` is it.
    MessagePtr set_layer(const std::string& dn, const std::string& layer) {
        const bool scoped = dn == node_db;
        MessagePtr m = request(SET_REQ, dn, scoped ? "topoNodeDB" : "topoNode");
        if (scoped) {
            m->set_scope(MessScope(1, 1));
            m->set_form(FORM_SCOPED);
        }
        Asn1Value mod;
        mod.start_construct(TAG_SEQ);
        const Oid attribute = label("topoNodeLayer");
        mod.add_component(mis::attribute_id_value(attribute));
        mod.add_component(typed(attribute, "\"" + layer + "\""));
        m->set_mod_list(set_of({mod}));
        return m;
    }

    // A get of one node's name, or of every node's when `dn` is the node database.
    MessagePtr get_names(const std::string& dn) {
        const bool scoped = dn == node_db;
        MessagePtr m = request(GET_REQ, dn, scoped ? "topoNodeDB" : "topoNode");
        if (scoped) {
            m->set_scope(MessScope(1, 1));
            m->set_form(FORM_SCOPED);
        }
        m->set_attr_ids(set_of({mis::attribute_id_value(label("topoNodeName"))}));
        return m;
    }

    // The next reply on the session, events passed over; null (a failure) when none comes.
    MessagePtr next_reply() {
        std::string error;
        for (;;) {
            qxwire::Pdu pdu;
            if (!client.next_pdu(pdu, error, 20000)) {
                ADD_FAILURE() << "no reply: " << error << "\n" << server_output();
                return nullptr;
            }
            if (pdu.is_message() && pdu.message->type() != EVENT_REP)
                return std::move(pdu.message);
        }
    }

    // Creates `count` device nodes, all sent before the first reply is read.
    void create_nodes(int count) {
        const Oid name = label("topoNodeName"), type = label("topoNodeType"),
                  parents = label("topoNodeParents");
        std::set<std::int32_t> waiting;
        for (int i = 0; i < count; ++i) {
            MessagePtr m = request(CREATE_REQ, node_db + "/topoNodeId=0", "topoNode");
            m->set_attr_list(
                set_of({mis::attribute_value(name, typed(name, "\"n" + std::to_string(i) + "\"")),
                        mis::attribute_value(type, typed(type, "\"device\"")),
                        mis::attribute_value(parents, typed(parents, "{}"))}));
            ASSERT_TRUE(client.send(*m));
            waiting.insert(m->invoke_id());
        }
        while (!waiting.empty()) {
            MessagePtr r = next_reply();
            ASSERT_TRUE(r);
            ASSERT_EQ(r->type(), CREATE_RES) << "invoke id " << r->invoke_id();
            EXPECT_EQ(waiting.erase(r->invoke_id()), 1u) << "invoke id " << r->invoke_id();
        }
    }

    // Sends a confirmed request and reads up to its last reply; fails on a reply to any other
    // request on the way: replies of one server come back in the order of the requests, so one
    // owed to an earlier request would have come first.
    void expect_only_replies_to(Message& confirmed) {
        ASSERT_TRUE(client.send(confirmed));
        for (;;) {
            MessagePtr r = next_reply();
            ASSERT_TRUE(r);
            ASSERT_EQ(r->invoke_id(), confirmed.invoke_id()) << "a reply of type " << r->type();
            ASSERT_FALSE(is_error_type(r->type())) << r->type();
            if (r->linked() == 0)
                return;
        }
    }

    mis::MisClient client;
};

TEST_F(NetmapdModes, AnUnconfirmedRequestIsCarriedOutAndAnsweredByNothing) {
    create_nodes(3);
    ASSERT_FALSE(HasFatalFailure());

    // qx_misctl ends once the emulator has taken the request, and the emulator relays the
    // next request after it to the same server: the get that follows sees the change.
    ASSERT_EQ(run({"-unconfirmed", "-class", "topoNode", "set", node_db + "/topoNodeId=1",
                   "topoNodeLayer=\"core\""}),
              0)
        << out;
    EXPECT_EQ(out, "");
    ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=1", "topoNodeLayer"}), 0)
        << out;
    EXPECT_NE(out.find("topoNodeLayer = \"core\""), std::string::npos) << out;

    // A set of one node and a scoped set of all, both unconfirmed: the get after them gets
    // the first replies on the session.
    MessagePtr one = set_layer(node_db + "/topoNodeId=0", "edge");
    one->set_mode(MODE_UNCONFIRMED);
    ASSERT_TRUE(client.send(*one));
    MessagePtr all = set_layer(node_db, "access");
    all->set_mode(MODE_UNCONFIRMED);
    ASSERT_TRUE(client.send(*all));
    MessagePtr then = get_names(node_db + "/topoNodeId=0");
    expect_only_replies_to(*then);
    EXPECT_EQ(sql("SELECT id, layer FROM topo_node ORDER BY id;"),
              "0|access\n1|access\n2|access\n");
}

TEST_F(NetmapdModes, ACancelledScopedGetEndsItsSeriesAndTheCancelGetIsAnswered) {
    constexpr int nodes = 200;
    create_nodes(nodes);
    ASSERT_FALSE(HasFatalFailure());

    // The get and its cancel-get leave in one write, so that the emulator reads both before
    // any reply to the get: it still relays the get when the cancel-get comes, and sends it on
    // to the server.
    MessagePtr get = get_names(node_db);
    MessagePtr cancel(Message::new_message(CANCEL_GET_REQ));
    cancel->set_invoke_id(get->invoke_id());
    cancel->set_source(get->source());
    cancel->set_destination(get->destination());
    DataUnit both = qxwire::make_frame(qxwire::encode_message(*get));
    const DataUnit second = qxwire::make_frame(qxwire::encode_message(*cancel));
    both.append(second.data(), second.length());
    ASSERT_EQ(::write(client.fd(), both.data(), both.length()),
              static_cast<ssize_t>(both.length()));

    // The server may read the cancel-get before the get has sent every reply or after it has
    // ended (this one always runs a get to its end before it reads on); either way the get's
    // series ends with its empty final reply, and the cancel-get gets its own reply once.
    int linked = 0, finals = 0, cancel_replies = 0;
    while (finals == 0 || cancel_replies == 0) {
        MessagePtr r = next_reply();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->invoke_id(), get->invoke_id());
        if (r->type() == CANCEL_GET_RES) {
            ++cancel_replies;
            continue;
        }
        ASSERT_EQ(r->type(), GET_RES);
        ASSERT_EQ(finals, 0) << "a reply after the final one";
        if (r->linked())
            ++linked;
        else
            ++finals;
    }
    EXPECT_LE(linked, nodes);

    // Nothing more is owed for that invoke id: the next request's replies come first, and a
    // second cancel-get, for a get the emulator no longer relays, is refused by the emulator.
    MessagePtr then = get_names(node_db + "/topoNodeId=0");
    expect_only_replies_to(*then);
    ASSERT_TRUE(client.send(*cancel));
    MessagePtr late = next_reply();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->invoke_id(), get->invoke_id());
    EXPECT_EQ(late->type(), mis::ERR_NO_SUCH_INVOKE_ID);
}

// Two managers whose scoped gets carry the same invoke id: the cancel-get of one ends its own
// get only, and the other's get runs to its end.
TEST_F(NetmapdModes, ACancelGetEndsOnlyItsOwnManagersGetWhenInvokeIdsAreEqual) {
    constexpr int nodes = 200;
    create_nodes(nodes);
    ASSERT_FALSE(HasFatalFailure());
    mis::MisClient other;
    std::string error;
    ASSERT_TRUE(other.connect("127.0.0.1", mis.port(), error) &&
                other.login("netmapd_modes_other", e2e::test_user, e2e::test_password, error))
        << error;
    constexpr std::int32_t shared_id = 4242;
    MessagePtr kept = get_names(node_db);
    kept->set_invoke_id(shared_id);
    ASSERT_TRUE(client.send(*kept));
    // The other manager's get and its cancel-get in one write, as in the test above.
    MessagePtr get = get_names(node_db);
    get->set_invoke_id(shared_id);
    get->set_source(other.login_response().client_address);
    get->set_destination(other.login_response().mis_address);
    MessagePtr cancel(Message::new_message(CANCEL_GET_REQ));
    cancel->set_invoke_id(shared_id);
    cancel->set_source(get->source());
    cancel->set_destination(get->destination());
    DataUnit both = qxwire::make_frame(qxwire::encode_message(*get));
    const DataUnit second = qxwire::make_frame(qxwire::encode_message(*cancel));
    both.append(second.data(), second.length());
    ASSERT_EQ(::write(other.fd(), both.data(), both.length()),
              static_cast<ssize_t>(both.length()));

    // The cancelling manager: its series ends and its cancel-get is answered once.
    int finals = 0, cancel_replies = 0;
    while (finals == 0 || cancel_replies == 0) {
        qxwire::Pdu pdu;
        ASSERT_TRUE(other.next_pdu(pdu, error, 20000)) << error << "\n" << server_output();
        if (!pdu.is_message() || pdu.message->type() == EVENT_REP)
            continue;
        const Message& r = *pdu.message;
        ASSERT_EQ(r.invoke_id(), shared_id);
        if (r.type() == CANCEL_GET_RES) {
            ++cancel_replies;
            continue;
        }
        ASSERT_EQ(r.type(), GET_RES) << r.type();
        ASSERT_EQ(finals, 0) << "a reply after the final one";
        if (!r.linked())
            ++finals;
    }
    EXPECT_EQ(cancel_replies, 1);
    // The other manager: every node's reply, then the final one, and no cancel-get reply.
    int linked = 0;
    for (;;) {
        MessagePtr r = next_reply();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->invoke_id(), shared_id);
        ASSERT_EQ(r->type(), GET_RES) << r->type();
        if (!r->linked())
            break;
        ++linked;
    }
    EXPECT_EQ(linked, nodes);
    MessagePtr then = get_names(node_db + "/topoNodeId=0");
    expect_only_replies_to(*then);
}

// A cancel-get names a get: one naming a scoped set's invoke id finds no get to cancel, and
// the set runs to its end.
TEST_F(NetmapdModes, ACancelGetOfASetsInvokeIdFindsNoGet) {
    constexpr int nodes = 50;
    create_nodes(nodes);
    ASSERT_FALSE(HasFatalFailure());
    MessagePtr set = set_layer(node_db, "core");
    MessagePtr cancel(Message::new_message(CANCEL_GET_REQ));
    cancel->set_invoke_id(set->invoke_id());
    cancel->set_source(set->source());
    cancel->set_destination(set->destination());
    DataUnit both = qxwire::make_frame(qxwire::encode_message(*set));
    const DataUnit second = qxwire::make_frame(qxwire::encode_message(*cancel));
    both.append(second.data(), second.length());
    ASSERT_EQ(::write(client.fd(), both.data(), both.length()),
              static_cast<ssize_t>(both.length()));
    int linked = 0, finals = 0, refusals = 0;
    while (finals == 0 || refusals == 0) {
        MessagePtr r = next_reply();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->invoke_id(), set->invoke_id());
        if (r->type() == mis::ERR_NO_SUCH_INVOKE_ID) {
            ++refusals;
            continue;
        }
        ASSERT_EQ(r->type(), SET_RES) << r->type();
        ASSERT_EQ(finals, 0) << "a reply after the final one";
        if (r->linked())
            ++linked;
        else
            ++finals;
    }
    EXPECT_EQ(linked, nodes);
    EXPECT_EQ(sql("SELECT count(*) FROM topo_node WHERE layer = 'core';"),
              std::to_string(nodes) + "\n");
}

} // namespace
