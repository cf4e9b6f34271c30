// Admission of an arriving message: cancel-get at once; otherwise the class and the instance
// name decide which topology class and instance the request designates, the access-control
// engine decides whether it may run, and a record is queued or the error is answered.
#include "pending_request.h"

#include "guard/ace.h"
#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"
#include "toolkit/mitauxfilt.h"
#include "toolkit/mpa_utils.h"
#include "topo_server_globals.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

#include <memory>

namespace netmapd {

namespace {

constexpr double SEND_TIMEOUT = 2147483647;

void reply(MessType type, Message* request) {
    const Asn1Value reason =
        type == PROCESSING_FAILURE_ERR ? take_topo_failure_reason() : TopoServerGlobals::null_asn;
    send_resp_to_source(TopoServerGlobals::sap, type, request, reason, TopoServerGlobals::null_asn);
}

struct Recognised {
    GDMOType type = TOPONODEDB;
    std::uint32_t node_id = 0, view_id = 0, view_node_id = 0;
    std::string type_name;
};

struct Row {
    int rdns;
    const Oid* oc;
    const Oid* attrs[3];
    GDMOType type;
};

// Reads the RDNs of the instance after the systemId; false with a pending error.
bool recognise(const Oid& oc, bool wildcard, const Asn1Value& oi, MessType msg_type,
               Recognised& out) {
    using namespace topo_oids;
    std::vector<Asn1Value> rdns;
    if (oi) {
        Asn1Value c;
        if (oi.first_component(c)) {
            while (c) {
                rdns.push_back(c);
                Asn1Value next;
                if (!oi.next_component(c, next))
                    return raise_except<ResourceLimX>();
                c = next;
            }
        }
        if (oi.tag() == TAG_CONT(2) && !rdns.empty())
            rdns.erase(rdns.begin()); // the systemId is never examined
    }
    if (rdns.empty()) {
        if (msg_type == CREATE_REQ || msg_type == EVENT_REP)
            return true;
        return raise_except<InvalidX>();
    }
    static const Row rows[] = {
        {1, &topoNodeDB, {&topoNodeDBId}, TOPONODEDB},
        {1, &topoTypeDB, {&topoTypeDBId}, TOPOTYPEDB},
        {1, &topoViewDB, {&topoViewDBId}, TOPOVIEWDB},
        {2, &topoNode, {&topoNodeDBId, &topoNodeId}, TOPONODE},
        {2, &topoType, {&topoTypeDBId, &topoTypeId}, TOPOTYPE},
        {2, &topoView, {&topoViewDBId, &topoNodeId}, TOPOVIEW},
        {3, &topoViewNode, {&topoViewDBId, &topoNodeId, &topoNodeId}, TOPOVIEWNODE},
        // A create of a type may name its superior, the name then given by its attributes.
        {1, &topoType, {&topoTypeDBId}, TOPOTYPE},
    };
    // The first attribute-value assertion of each RDN.
    std::vector<Oid> ids(rdns.size());
    std::vector<Asn1Value> values(rdns.size());
    for (std::size_t i = 0; i < rdns.size() && i < 3; ++i) {
        Asn1Value ava;
        if (!rdns[i].first_component(ava) || !break_up_ava(ava, ids[i], values[i]))
            ids[i] = Oid();
    }
    for (const Row& row : rows) {
        if (row.rdns != static_cast<int>(rdns.size()))
            continue;
        if (&row == &rows[std::size(rows) - 1] && msg_type != CREATE_REQ)
            continue;
        if (!wildcard && !(oc.octets() == row.oc->octets()))
            continue;
        bool match = true;
        for (int i = 0; i < row.rdns && match; ++i)
            match = ids[i].octets() == row.attrs[i]->octets();
        if (!match)
            continue;
        out.type = row.type;
        switch (row.type) {
        case TOPONODE:
            if (!values[1].decode_unsigned(out.node_id))
                return raise_except<ResourceLimX>();
            break;
        case TOPOTYPE: {
            if (row.rdns < 2)
                break; // the superior of a create: no type named yet
            DataUnit text;
            if (!values[1].decode_octets(text))
                return raise_except<ResourceLimX>();
            out.type_name.assign(reinterpret_cast<const char*>(text.data()), text.length());
            break;
        }
        case TOPOVIEW:
            if (!values[1].decode_unsigned(out.view_id))
                return raise_except<ResourceLimX>();
            break;
        case TOPOVIEWNODE:
            if (!values[1].decode_unsigned(out.view_id) ||
                !values[2].decode_unsigned(out.view_node_id))
                return raise_except<ResourceLimX>();
            break;
        default:
            break;
        }
        return true;
    }
    return raise_except<InvalidX>();
}

// The alarm-record part of an event's information: a component tagged [2] with the shape an
// alarm record has. False with nothing pending when there is none (the event is dropped).
bool find_alarm_record(const Asn1Value& info, bool& found) {
    found = false;
    Asn1Value c;
    if (!info.first_component(c))
        return raise_except<ResourceLimX>();
    while (c) {
        if (c.tag() == TAG_CONT(2)) {
            Asn1Value a, a1, third;
            if (!c.first_component(a) || !a.first_component(a1) || a.num_comps() < 3)
                return raise_except<ResourceLimX>();
            Asn1Value x = a1, y;
            if (!a.next_component(x, y) || !a.next_component(y, third) || !third.first_component(x))
                return raise_except<ResourceLimX>();
            found = true;
            return true;
        }
        Asn1Value next;
        if (!info.next_component(c, next))
            return raise_except<ResourceLimX>();
        c = next;
    }
    return true;
}

} // namespace

void PendingRequest::verify_request(ReqMess* message) {
    if (!message)
        return;
    // Held until a record takes it over; released on every other path.
    MessagePtr held(message);
    auto* msg = static_cast<ObjReqMess*>(message);
    if (msg->type() == CANCEL_GET_REQ) {
        cancel_pending_request(msg->invoke_id());
        if (!send_resp_to_source(TopoServerGlobals::sap, CANCEL_GET_RES, msg,
                                 TopoServerGlobals::null_asn, TopoServerGlobals::null_asn))
            topo_error.print(40, "Unable to send response due to lack of memory\n");
        return;
    }
    ExceptionFrame frame;
    [&] {
        Oid oc;
        DataUnit octets;
        if (msg->oc().constructed() || !msg->oc().decode_octets(octets))
            return (void)raise_except<NoSuchX>();
        const bool wildcard = octets == topo_oids::wildcard_class.octets();
        if (auto parsed = Oid::from_octets(octets))
            oc = *parsed;
        Recognised r;
        if (msg->type() == EVENT_REP) {
            bool found = false;
            if (!find_alarm_record(msg->event_info(), found) || !found)
                return;
        } else if (!recognise(oc, wildcard, msg->oi(), msg->type(), r)) {
            return;
        }
        // A filter beyond the bounds is refused before anything walks it.
        if (msg->type() != EVENT_REP && !MT_filter_within_bounds(msg->filter())) {
            if (msg->mode() != MODE_UNCONFIRMED)
                reply(18, msg);
            return;
        }
        ACEResult verdict{ACE_GRANTED};
        if (TopoServerGlobals::ace_ptr) {
            try {
                verdict = TopoServerGlobals::ace_ptr->check_access(
                    msg, nullptr, ACEGlobals::null_oc_component_list, ACEGlobals::null_ace_context,
                    1);
            } catch (const TopoException&) {
                return (void)raise_except<ProcessFailX>();
            }
        }
        if (verdict.permitted()) {
            auto* record =
                new PendingRequest(static_cast<ObjReqMess*>(held.release()), TopoServerGlobals::sap,
                                   r.type, r.node_id, r.type_name, r.view_id, r.view_node_id);
            record->check_each = verdict.verdict == ACE_GRANTED_CHECK_EACH;
            return;
        }
        Message* deny = verdict.take_deny_message();
        if (!deny)
            deny = Message::new_message(ACE_ACCESS_DENIED_ERR);
        deny->set_invoke_id(msg->invoke_id());
        deny->set_source(msg->destination());
        deny->set_destination(msg->source());
        topo_mit.print(41, "Sending deny response from verify_request\n");
        deny->print(topo_mit);
        if (!TopoServerGlobals::sap || TopoServerGlobals::sap->send(deny, SEND_TIMEOUT) != 1) {
            Message::delete_message(deny);
            topo_error.print(42, "Unable to send response\n");
        }
    }();
    const int kind = frame.kind();
    frame.close();
    switch (kind) {
    case EXCEPT_NONE:
        break;
    case EXCEPT_INVALID:
        reply(35, msg);
        break;
    case EXCEPT_RESOURCE_LIMIT:
        topo_error.print(43, "Unable to allocate memory \n");
        // A request (not an alarm record) is answered, so that its manager is not left waiting.
        if (msg->type() != EVENT_REP && msg->mode() != MODE_UNCONFIRMED)
            reply(PROCESSING_FAILURE_ERR, msg);
        break;
    case EXCEPT_PROCESS_FAIL:
        reply(PROCESSING_FAILURE_ERR, msg);
        break;
    case EXCEPT_NO_SUCH:
        reply(14, msg);
        break;
    default:
        topo_error.print(44, "General error while verifying request\n");
        break;
    }
    // An event report belongs to the event delivery, not to the server.
    if (held && held->type() == EVENT_REP)
        (void)held.release();
}

namespace {

// The value of the instance's last RDN when that RDN is a topoTypeId; false when the instance
// cannot be read. An instance naming the type database (a create naming its superior) or no
// instance gives no name.
bool type_name_of_instance(const Asn1Value& oi, std::string& name, bool& named) {
    named = false;
    Asn1Value c, last;
    if (!oi || !oi.first_component(c))
        return true;
    while (c) {
        last = c;
        Asn1Value next;
        if (!oi.next_component(c, next))
            return false;
        c = next;
    }
    Asn1Value ava, value;
    Oid attr;
    DataUnit text;
    if (!last.first_component(ava) || !break_up_ava(ava, attr, value))
        return false;
    if (!(attr.octets() == topo_oids::topoTypeId.octets()))
        return true;
    if (value.constructed() || !value.decode_octets(text))
        return false;
    name.assign(reinterpret_cast<const char*>(text.data()), text.length());
    named = true;
    return true;
}

// The name of a new type: from the instance, from the topoTypeId of the attribute list, or from
// both when they agree byte for byte. False with InvalidX pending when they differ, with
// ProcessFailX when the request names no type or a name holding a NUL byte (the model's names
// are texts), or with ResourceLimX when a part cannot be read.
bool search_for_type(ObjReqMess* msg, std::string& name) {
    bool named = false;
    name.clear();
    if (!type_name_of_instance(msg->oi(), name, named))
        return raise_except<ResourceLimX>();
    OidArray ids;
    Asn1ValueArray values;
    if (!msg->attr_list().empty() && !parse_cr_attr_list(msg->attr_list(), ids, values))
        return raise_except<ResourceLimX>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!(ids[i].octets() == topo_oids::topoTypeId.octets()))
            continue;
        DataUnit text;
        if (values[i].constructed() || !values[i].decode_octets(text))
            return raise_except<ResourceLimX>();
        const std::string given(reinterpret_cast<const char*>(text.data()), text.length());
        if (!named) {
            name = given;
            named = true;
        } else if (given != name) {
            return raise_except<InvalidX>();
        }
        break;
    }
    if (!named || name.find('\0') != std::string::npos)
        return raise_except<ProcessFailX>();
    return true;
}

} // namespace

char PendingRequest::do_create_req() {
    ExceptionFrame frame;
    std::unique_ptr<CMISTopologyContainer> wrapper;
    bool exists = false;
    GDMOType type = TOPONODE;
    const Asn1Value& oc_value = orig_msg->oc();
    Oid oc;
    if (auto parsed = Oid::from_octets([&] {
            DataUnit d;
            oc_value.decode_octets(d);
            return d;
        }()))
        oc = *parsed;
    using namespace topo_oids;
    auto probe = [&](auto find) {
        TopoTransaction::begin();
        try {
            exists = find() != nullptr;
        } catch (const TopoException&) {
            exists = false;
        }
        // The lookup leaves no change behind.
        try {
            TopoTransaction::abort();
        } catch (const TopoException& e) {
            topo_failure_reason(e.to_string());
        }
    };
    bool known = true;
    if (oc == topoNode) {
        type = TOPONODE;
    } else if (oc == topoType) {
        type = TOPOTYPE;
        std::string name;
        if (search_for_type(orig_msg, name))
            probe([&] { return TopoType::find_instance(name); });
    } else if (oc == topoNodeDB) {
        type = TOPONODEDB;
        probe([] { return TopoNodeDB::find_instance(); });
    } else if (oc == topoTypeDB) {
        type = TOPOTYPEDB;
        probe([] { return TopoTypeDB::find_instance(); });
    } else if (oc == topoViewDB) {
        type = TOPOVIEWDB;
        probe([] { return TopoViewDB::find_instance(); });
    } else {
        known = false;
    }
    if (!known) {
        reply(NOT_SUPPORTED_ERR, orig_msg);
    } else if (exists) {
        reply(25, orig_msg);
    } else if (!except_pending()) {
        wrapper.reset(CMISTopologyContainer::create_object(type, this));
        if (wrapper) {
            ++outstanding;
            Asn1Value attrs = orig_msg->attr_list();
            // Whatever the create recorded (a wrong superior, an unreadable list, a refused
            // value), its failure is answered as a processing failure, its changes dropped.
            bool created;
            {
                ExceptionFrame create_frame;
                created = wrapper->start_create_req(attrs);
                create_frame.close();
            }
            if (!created) {
                wrapper->abort_trans();
                raise_failed<ProcessFailX>(
                    "tc->start_create_req(((CreateReq*)orig_msg)->attr_list)", __FILE__, __LINE__);
            }
        } else if (!except_pending()) {
            raise_except<ProcessFailX>();
        }
    }
    const int kind = frame.kind();
    frame.close();
    switch (kind) {
    case EXCEPT_INVALID: {
        MessagePtr err(Message::new_message(20));
        Asn1Value id;
        id.encode_oid(TAG_OID, topoTypeId);
        err->set_invoke_id(orig_msg->invoke_id());
        err->set_source(orig_msg->destination());
        err->set_destination(orig_msg->source());
        fill_in_err_resp(err.get(), orig_msg, id, TopoServerGlobals::null_asn);
        if (TopoServerGlobals::sap && TopoServerGlobals::sap->send(err.get(), SEND_TIMEOUT) == 1)
            (void)err.release();
        break;
    }
    case EXCEPT_RESOURCE_LIMIT:
        topo_error.print(43, "Unable to allocate memory \n");
        // Answered all the same, so that the manager is not left waiting.
        reply(PROCESSING_FAILURE_ERR, orig_msg);
        break;
    case EXCEPT_PROCESS_FAIL:
    case EXCEPT_NO_SUCH:
        reply(PROCESSING_FAILURE_ERR, orig_msg);
        break;
    case EXCEPT_WOULD_BLOCK:
        reply(25, orig_msg);
        break;
    default:
        break;
    }
    // The request is finished whatever happened: a create has one instance.
    state = PR_DONE;
    return true;
}

char PendingRequest::do_event_req() {
    ExceptionFrame frame;
    std::unique_ptr<CMISTopologyContainer> wrapper(
        CMISTopologyContainer::create_object(TOPONODE, this));
    if (wrapper) {
        ++outstanding;
        Asn1Value info = orig_msg->event_info();
        if (!wrapper->start_event_req(info)) {
            wrapper->abort_trans();
            raise_failed<ProcessFailX>("tc->start_event_req(((EventReq *)orig_msg)->event_info)",
                                       __FILE__, __LINE__);
        }
    } else if (!except_pending()) {
        raise_except<ResourceLimX>();
    }
    switch (frame.kind()) {
    case EXCEPT_PROCESS_FAIL:
        topo_error.print(47, "Unable to process alarm propagation\n");
        break;
    case EXCEPT_RESOURCE_LIMIT:
        topo_error.print(43, "Unable to allocate memory \n");
        break;
    default:
        break;
    }
    frame.close();
    state = PR_DONE;
    return true;
}

} // namespace netmapd
