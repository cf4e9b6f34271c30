// The root object's get, its filter, and its refusals.
#include "root_table.h"

#include "mpa_globals.h"
#include "toolkit/mpa_utils.h"
#include "torq_agent.h"
#include "vqa/asn1_type.h"
#include "vqa/except.h"

#include <new>

namespace javagw {

namespace {

// An empty value, passed wherever an object or reply parameter is absent.
const Asn1Value null_asn;

// Builds one naming component from the inside out: a SEQUENCE of the attribute's id and its
// GraphicString value, wrapped in a SET. The chain stops at the first failure, and `dn` is
// appended to last, so a step that fails earlier leaves `dn` as it was.
bool add_rdn(Asn1Value& dn, const Oid& id, const char* text) {
    Asn1Value attr, value, ava, rdn;
    return attr.encode_oid(TAG_OID, id) && value.encode_string(TAG_GRAPHSTR, text) &&
           ava.start_construct(TAG_SEQ) && ava.add_component(attr) && ava.add_component(value) &&
           rdn.start_construct(TAG_SET) && rdn.add_component(ava) && dn.add_component(rdn);
}

} // namespace

// The order of the two add_rdn calls is the order of the name: the host's component comes first
// and the root's own below it. The table type's text is copied by its length, then handed on as a
// C string, so a zero byte inside it would cut the name short.
LogicalOi* create_root_table(const char* host) {
    Asn1Value name;
    const std::string table_type(reinterpret_cast<const char*>(globals.agent_table_type.data()),
                                 globals.agent_table_type.length());
    if (!name.start_construct(TAG_CONT(2)) || !add_rdn(name, Oid("2.9.3.2.7.4"), host) ||
        !add_rdn(name, TORQ::root_naming_attr_oid, table_type.c_str()))
        return nullptr;
    // Allocation failure yields null here too, so the caller has a single failure value to test.
    return new (std::nothrow)
        RootTable(name, TORQ::root_oc_asn, null_asn, TORQ::root_nb_asn, null_asn);
}

// The two arrays are parallel: attr_values[i] is the value of attr_oids[i]. Both the get and
// MsgFilter look up a position in one and use it in the other, so an attribute added here needs
// both entries and larger sizes.
RootTable::RootTable(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& aux1_,
                     const Asn1Value& nb_, const Asn1Value& aux2_)
    : LogicalOi(oi_, oc_, aux1_, nb_, aux2_), attr_oids(3), attr_values(3) {
    attr_oids[0] = MPAGlobals::object_class_oid;
    attr_oids[1] = MPAGlobals::nb_oid;
    attr_oids[2] = TORQ::root_naming_attr_oid;
    attr_values[0] = oc;
    attr_values[1] = nb;
    // An OCTET STRING, while the root's name carries the same text as a GraphicString.
    attr_values[2].encode_octets(TAG_OCTSTR, globals.agent_table_type);
}

RootTable::~RootTable() = default;

// The filter is settled first, then the reply is built in full, and only then is the request told
// through get_done. A failure while building therefore leaves the previous get_resp untouched.
bool RootTable::start_get_req(PendingRequest* req, Asn1Value& ids) {
    torq_debug.print(161, "RootTable::start_get_req\n");
    ObjReqMess* msg = req->request;
    if (msg->filter()) {
        // The filter object borrows both arrays by reference and lives only for this block.
        MsgFilter filter(msg->filter(), attr_oids, attr_values);
        if (!filter.start_filter())
            return false;
        // Any outcome but FILTER_TRUE leaves the root unselected, including a filter that cannot
        // be evaluated.
        if (filter.result != FILTER_TRUE) {
            // Outside linked mode the root is the request's one object: it is told there is
            // none, whatever form the request came in.
            if (!req->linked_mode() && msg->mode() != MODE_UNCONFIRMED)
                (void)send_resp_to_source(globals.sap, NO_SUCH_OBJECT_INSTANCE_ERR, msg, null_asn,
                                          null_asn);
            // The request is ended without a get_done, since there is no reply to collect. True is
            // returned because the get has been dealt with, not because the root matched.
            req->done_cb(req);
            return true;
        }
    }
    Message* reply = nullptr;
    // An empty id list asks for everything, so the stored arrays are sent as they are.
    if (ids.num_comps() <= 0) {
        if (!make_attr_resp_list(attr_oids, attr_values, attr_list))
            return raise_except<ResourceLimX>();
        reply = Message::new_message(GET_RES);
    } else {
        torq_debug.print(162, "RootTable::start_get_req: attributes asked for\n");
        torq_debug << ids << "\n";
        OidArray wanted;
        Asn1ValueArray values;
        if (!parse_get_attr_list(ids, wanted, values))
            return raise_except<ResourceLimX>();
        Asn1Value errors;
        // `values` must come back from the parse as long as `wanted`, as it is filled by position.
        // `errors` stays empty until the first unknown id, and whether it is empty decides the
        // kind of reply after the loop.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            int found = -1;
            for (std::size_t j = 0; j < attr_oids.size(); ++j) {
                if (wanted[i].octets() == attr_oids[j].octets())
                    found = static_cast<int>(j);
            }
            if (found >= 0) {
                values[i] = attr_values[static_cast<std::size_t>(found)];
                continue;
            }
            Asn1Value status, id, item, entry;
            if ((!errors && !errors.start_construct(TAG_CONT(6))) ||
                !status.encode_enum(TAG_ENUM, 5) || !id.encode_oid(TAG_OID, wanted[i]) ||
                !item.start_construct(TAG_CONT(0)) || !item.add_component(status) ||
                !item.add_component(id) || !entry.start_construct(TAG_SET) ||
                !entry.add_component(item) || !errors.add_component(entry))
                return raise_except<ResourceLimX>();
        }
        if (errors) {
            reply = Message::new_message(GET_LIST_ERR);
            if (reply)
                reply->set_attr_list(errors);
            error_info = errors; // the error parameters carry the list
        } else {
            if (!make_attr_resp_list(wanted, values, attr_list))
                return raise_except<ResourceLimX>();
            reply = Message::new_message(GET_RES);
        }
    }
    // Catches a failed new_message from each of the branches above.
    if (!reply)
        return raise_except<ResourceLimX>();
    reply->set_oc(oc);
    reply->set_oi(oi);
    // An error reply already holds its own list, which must not be replaced by attr_list.
    if (reply->type() == GET_RES)
        reply->set_attr_list(attr_list);
    // A reply left from an earlier get is released before its pointer is overwritten. The new one
    // has to be in place before get_done is called with this object.
    Message::delete_message(get_resp);
    get_resp = reply;
    req->get_done(this);
    return true;
}

bool RootTable::refuse(PendingRequest* req) {
    if (req->linked_mode())
        return true; // not counted among the request's objects: nothing to end
    // The error type is set before the exception is raised, so that it is there when the failure
    // is handled.
    req->error_type = NOT_SUPPORTED_ERR;
    return raise_except<ProcessFailX>("the root object supports get only");
}

bool RootTable::start_set_req(PendingRequest* req, Asn1Value&) {
    return refuse(req);
}
bool RootTable::start_cr_req(PendingRequest* req, Asn1Value&) {
    return refuse(req);
}
bool RootTable::start_del_req(PendingRequest* req) {
    return refuse(req);
}
bool RootTable::start_action_req(PendingRequest* req, Asn1Value&, Asn1Value&) {
    return refuse(req);
}

// Only references are kept, so both arrays must outlive the filter.
MsgFilter::MsgFilter(const Asn1Value& filter, const OidArray& ids, const Asn1ValueArray& values)
    : Filter(filter), ids_(ids), values_(values) {}

// Compares the encoded octets of the ids. A constructed or undecodable id gives -1, the same
// answer as an id that is not in the list.
int MsgFilter::index_of(const Asn1Value& attr) const {
    Oid id;
    if (attr.constructed() || !attr.decode_oid(id))
        return -1;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i].octets() == id.octets())
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The matching rules of the root's attributes; packages and allomorphs are known and empty.
unsigned long root_rules(const Oid& id) {
    // These two ids have matching rules but no entry in the root's arrays, so need_value answers
    // them with an empty value.
    if (id == MPAGlobals::pkg_oid || id == MPAGlobals::allo_oid)
        return F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION;
    if (id == MPAGlobals::object_class_oid || id == MPAGlobals::nb_oid ||
        id == TORQ::root_naming_attr_oid)
        return F_EQUALITY;
    // Zero marks an attribute the root does not know; need_type then answers with an empty type.
    return 0;
}

} // namespace

char MsgFilter::need_type(const Asn1Value& attr) {
    Oid id;
    // Only the global form names an attribute of the root.
    if (attr.tag() != TAG_CONT(0) || attr.constructed() || !attr.decode_oid(id) || !root_rules(id))
        return provide_type(attr, Asn1Type(), 0, 0);
    Asn1Type type = Asn1Type::lookup_type("attributeValue", "attributeId", id);
    // Used when the loaded modules give no type for the naming attribute; it agrees with the OCTET
    // STRING the constructor stores.
    if (!type && id == TORQ::root_naming_attr_oid)
        type = Asn1Type("CMIP-1", "OCTET STRING");
    if (!type)
        return provide_type(attr, Asn1Type(), 0, 0);
    return provide_type(attr, type, type.base_kind() == 9, root_rules(id));
}

// An attribute that is not in the [0] form, or not in the list, is answered with an empty value
// instead of being left unanswered.
char MsgFilter::need_value(const Asn1Value& attr) {
    const int i = attr.tag() == TAG_CONT(0) ? index_of(attr) : -1;
    return provide_value(attr, i < 0 ? Asn1Value() : values_[static_cast<std::size_t>(i)]);
}

} // namespace javagw
