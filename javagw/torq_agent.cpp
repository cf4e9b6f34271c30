// The agent objects' operations, the gateway's identifiers and the analysis of object instances.
#include "torq_agent.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "toolkit/mpa_utils.h"
#include "torq_db.h"
#include "torq_remote.h"
#include "torq_thread.h"
#include "vqa/except.h"

#include <cstring>
#include <iostream>
#include <utility>

namespace javagw {

namespace {

// Classes the class metadata lacks bring a reload once no request runs.
void check_classes(const Asn1Value& classes) {
    ExceptionFrame frame;
    (void)ClassInfo::check_for_refresh(classes);
    frame.close();
}

} // namespace

// The agent's naming attribute and agentId are the same identifier, ending in 133.7.1.
// start_cr_req relies on this when it fills agentId from the last RDN of the instance name.
const Oid TORQ::root_naming_attr_oid("1.3.6.1.4.1.32473.2.2.2.10.7.4");
const Oid TORQ::root_oc_oid("1.3.6.1.4.1.32473.2.2.2.10.3.1");
const Oid TORQ::root_nb_oid("1.3.6.1.4.1.32473.2.2.2.10.6.1");
const Oid TORQ::agent_naming_attr_oid("1.3.6.1.4.1.32473.2.2.2.133.7.1");
const Oid TORQ::agent_oc_oid("1.3.6.1.4.1.32473.2.2.2.133.3.1");
const Oid TORQ::agent_nb_oid("1.3.6.1.4.1.32473.2.2.2.133.6.1");
const Oid TORQ::agentId_oid("1.3.6.1.4.1.32473.2.2.2.133.7.1");
const Oid TORQ::agentAddr_oid("1.3.6.1.4.1.32473.2.2.2.133.7.2");
const Oid TORQ::supportedClasses_oid("1.3.6.1.4.1.32473.2.2.2.133.7.3");
const Oid TORQ::configure_agent_oid("1.3.6.1.4.1.32473.2.2.2.133.5.1");
const Oid TORQ::remote_error_oid("1.3.6.1.4.1.32473.2.2.2.133.5.2");

// These stay null until encode_statics has run. The constructor copies agent_oc_asn and
// agent_nb_asn into vals, so it must run before the first TORQ is built; otherwise start_cr_req
// would report class and name binding as missing.
Asn1Value TORQ::root_naming_attr_asn;
Asn1Value TORQ::root_oc_asn;
Asn1Value TORQ::root_nb_asn;
Asn1Value TORQ::agent_naming_attr_asn;
Asn1Value TORQ::agent_oc_asn;
Asn1Value TORQ::agent_nb_asn;

void TORQ::encode_statics() {
    // The first value encoded doubles as the mark that the work is done, so later calls return at
    // once.
    if (root_naming_attr_asn)
        return;
    root_naming_attr_asn.encode_oid(TAG_OID, root_naming_attr_oid);
    root_oc_asn.encode_oid(TAG_CONT(0), root_oc_oid);
    root_nb_asn.encode_oid(TAG_CONT(0), root_nb_oid);
    agent_naming_attr_asn.encode_oid(TAG_OID, agent_naming_attr_oid);
    agent_oc_asn.encode_oid(TAG_CONT(0), agent_oc_oid);
    agent_nb_asn.encode_oid(TAG_CONT(0), agent_nb_oid);
}

namespace {

// Component `index` (0-based) of `oi`. The failure texts are the expressions as the gateway
// has always named them, blanks included.
bool nth_component(const Asn1Value& oi, int index, Asn1Value& out, const char* first_text,
                   const char* next_text) {
    Asn1Value c;
    if (!oi.first_component(c))
        return QX_FAIL_TEXT(InvalidX, first_text);
    // Steps in place from one component to the next: index 2 means the first component and two
    // steps. A step that succeeds but yields a null value counts as running past the end, and out
    // is written only on success.
    for (int i = 0; i < index; ++i)
        if (!oi.next_component(c, c) || !c)
            return QX_FAIL_TEXT(InvalidX, next_text);
    out = std::move(c);
    return true;
}

// Reads the attribute identifier of the RDN's first attribute-value pair; further pairs are not
// looked at. On failure it raises InvalidX and gives an empty Oid, so an empty result also reaches
// the traces of the callers.
Oid attribute_of(const Asn1Value& rdn) {
    Asn1Value ava, attrid;
    if (!rdn.first_component(ava))
        return QX_FAIL_TEXT(InvalidX, "tmp.first_component (ava)"), Oid();
    if (!ava.first_component(attrid))
        return QX_FAIL_TEXT(InvalidX, "ava.first_component (attrid)"), Oid();
    Oid id;
    if (attrid.constructed() || !attrid.decode_oid(id))
        return QX_FAIL_TEXT(InvalidX, "attrid.decode_oid (ret_oid)"), Oid();
    return id;
}

void trace_oid(const char* label, const Oid& id) {
    // Printed on standard output, as the gateway's traces of the name analysis always were.
    if (torq_debug.is_on())
        std::cout << label << id.dotted() << std::endl;
}

} // namespace

// The agent's RDN is found by position. In a distinguished name (tag 2) system, root and agent
// come in that order, so it is index 2; a local name (tag 4) lacks the system part, so it is index
// 1. Other forms give an empty name without an exception, which the cache methods take as "not an
// agent".
DataUnit TORQ::get_agent_from_oi(const Asn1Value& oi) {
    int index;
    if (oi.tag() == TAG_CONT(2))
        index = 2;
    else if (oi.tag() == TAG_CONT(4))
        index = 1;
    else
        return DataUnit();
    Asn1Value rdn, ava, attrid, aval;
    if (!nth_component(oi, index, rdn, "oi.first_component (tmp)", "oi.next_component (tmp, tmp)"))
        return DataUnit();
    if (!rdn.first_component(ava))
        return QX_FAIL_TEXT(InvalidX, "tmp.first_component(ava)"), DataUnit();
    // The attribute identifier is read just to step over it to the value and is not compared. RDNs
    // below the agent are ignored too, so an object under an agent yields that agent's name.
    if (!ava.first_component(attrid))
        return QX_FAIL_TEXT(InvalidX, "ava.first_component(attrid)"), DataUnit();
    if (!ava.next_component(attrid, aval) || !aval)
        return QX_FAIL_TEXT(InvalidX, "ava.next_component(attrid, aval)"), DataUnit();
    DataUnit agent_name;
    if (aval.constructed() || !aval.decode_octets(agent_name))
        return QX_FAIL_TEXT(InvalidX, "aval.decode_octets(agent_name)"), DataUnit();
    return agent_name;
}

// Like get_agent_from_oi this goes by position, but a shorter name falls back one place: a
// distinguished name of two RDNs gives index 1 and a local name of one gives index 0. With next,
// the attribute of the RDN that follows is read as well.
Oid TORQ::get_agent_naming_oid(const Asn1Value& oi, Oid* next) {
    const int n = oi.num_comps();
    int index;
    if (oi.tag() == TAG_CONT(2))
        index = n > 2 ? 2 : 1;
    else if (oi.tag() == TAG_CONT(4))
        index = n > 1 ? 1 : 0;
    else
        return Oid();
    Asn1Value rdn;
    if (!nth_component(oi, index, rdn, "tmp_oi.first_component (tmp)",
                       "tmp_oi.next_component (tmp, tmp)"))
        return Oid();
    Oid id = attribute_of(rdn);
    trace_oid("get_agent_naming_oid: ", id);
    if (next) {
        // Here rdn still stands at the agent's component, so one step reaches its child. A name
        // that ends at the agent raises InvalidX, leaves *next as it was and still returns the
        // agent's identifier.
        if (!oi.next_component(rdn, rdn) || !rdn)
            return QX_FAIL_TEXT(InvalidX, "tmp_oi.next_component (tmp, tmp)"), id;
        *next = attribute_of(rdn);
        trace_oid("get_naming_oid: ", *next);
    }
    return id;
}

// Takes the last RDN whatever the tag is, so it names the object itself and not the agent it
// belongs to.
Oid TORQ::get_naming_oid(const Asn1Value& oi) {
    const int n = oi.num_comps();
    if (n < 1)
        return QX_FAIL_TEXT(InvalidX, "tmp_oi.first_component (tmp)"), Oid();
    Asn1Value rdn;
    if (!nth_component(oi, n - 1, rdn, "tmp_oi.first_component (tmp)",
                       "tmp_oi.next_component (tmp, tmp)"))
        return Oid();
    Oid id = attribute_of(rdn);
    trace_oid("get_naming_oid: ", id);
    return id;
}

// ---- the agent object ----

Asn1Type TORQ::agent_addr_type;
Asn1Type TORQ::supported_classes_type;
// Runs parallel to vals: oids[i] identifies the attribute whose value is vals[i]. The get, create
// and error paths pair the two by index, so both must keep the same order and size.
OidArray TORQ::oids;
// Keyed by agent name. Create and get_attr_vals fill an entry; set, delete and a finished action
// drop it, so that a changed record is not served from here. The transparent comparison lets
// get_agent_hash_entry search with a view instead of building a string.
std::map<std::string, TORQ::CachedRecord, std::less<>> TORQ::agent_attr_hash;

namespace {

const Asn1Value null_asn;

Asn1Value parse_text(const Asn1Type& type, const std::string& text) {
    // A type whose lookup failed gives a null value, the same result as a text that does not
    // parse.
    if (!type)
        return Asn1Value();
    Asn1Value v = type.parse_value(DataUnit("CMIP-1"), DataUnit(text));
    return v ? type.determine_real_val(v) : v;
}

// The text a value is stored as in its column; empty for no value.
bool format_text(const Asn1Type& type, const Asn1Value& value, std::string& text) {
    // No value counts as success with an empty text, so a false result means that a value is there
    // but its type is missing or it does not fit its syntax.
    text.clear();
    if (!value)
        return true;
    return type && type.validate(value) && type.format_value(value, text);
}

} // namespace

TORQ::TORQ(const Asn1Value& instance, const Asn1Value& object_class, const Asn1Value& third,
           const Asn1Value& name_binding, const Asn1Value& fifth)
    : LogicalOi(instance, object_class, third, name_binding, fifth), vals(NUM_ATTRS) {
    // The types are shared by all agent objects. A lookup that fails leaves the type null, so the
    // next object built tries it again.
    if (!agent_addr_type)
        agent_addr_type = Asn1Type::lookup_type("attributeValue", "attributeId", agentAddr_oid);
    if (!supported_classes_type)
        supported_classes_type =
            Asn1Type::lookup_type("attributeValue", "attributeId", supportedClasses_oid);
    if (oids.empty()) {
        oids.resize(NUM_ATTRS);
        oids[OBJ_CLASS] = MPAGlobals::object_class_oid;
        oids[NAME_BINDING] = MPAGlobals::nb_oid;
        oids[AGENT_ID] = agentId_oid;
        oids[AGENT_ADDR] = agentAddr_oid;
        oids[SUPP_CLASSES] = supportedClasses_oid;
    }
    vals[OBJ_CLASS] = agent_oc_asn;
    vals[NAME_BINDING] = agent_nb_asn;
}

TORQ::~TORQ() = default;

// The reverse of row_texts. An empty column leaves its value as it was, null in a fresh object,
// which matches row_texts writing an absent value as empty text.
int TORQ::set_vals(const DBProxyAgent& row) {
    if (!row.agent_name().empty() && !vals[AGENT_ID].encode_string(TAG_GRAPHSTR, row.agent_name()))
        return raise_except<ResourceLimX>(), 0;
    if (!row.agent_addr().empty())
        vals[AGENT_ADDR] = parse_text(agent_addr_type, row.agent_addr());
    if (!row.supp_classes().empty())
        vals[SUPP_CLASSES] = parse_text(supported_classes_type, row.supp_classes());
    return 1;
}

// Turns the values into the three column texts. It raises the exception itself, so callers just
// return on false; the texts are of use only when the result is true.
bool TORQ::row_texts(std::string& name, std::string& addr, std::string& classes) const {
    name.clear();
    if (vals[AGENT_ID]) {
        DataUnit du;
        if (vals[AGENT_ID].constructed() || !vals[AGENT_ID].decode_octets(du))
            return raise_except<ResourceLimX>();
        name = du.str();
    }
    if (!format_text(agent_addr_type, vals[AGENT_ADDR], addr))
        return QX_FAIL_TEXT(InvalidX, "agent_addr_type.format_value (vals[AGENT_ADDR])");
    if (!format_text(supported_classes_type, vals[SUPP_CLASSES], classes))
        return QX_FAIL_TEXT(InvalidX, "supported_classes_type.format_value (vals[SUPP_CLASSES])");
    return true;
}

int TORQ::commit_to_database(Trans_type kind) {
    std::string name, addr, classes;
    if (!row_texts(name, addr, classes))
        return 0;
    DBProxyAgentRepository* repo = globals.agent_repository;
    // Without its table the gateway cannot keep agents; the request fails and says so.
    if (!repo)
        return raise_except<ProcessFailX>("the agent table is not available"), 0;
    const DBProxyAgent row(name, addr, classes);
    switch (kind) {
    case INSERT:
        return repo->insert(row) ? 1 : 0;
    // The same row serves as both arguments. That fits because start_set_req accepts only the
    // address and the supported classes, so the name in the row is still the stored one.
    case UPDATE:
        return repo->update(row, row) ? 1 : 0;
    case DELETE:
        return repo->remove(name) ? 1 : 0;
    }
    return 0;
}

// Builds the record as a sequence of address, then supported classes. start_action_req and
// add_agent_hash_entry use the same order, and Remote reads its record by it, so the three places
// must change together. As a side effect the cache entry is renewed.
Asn1Value TORQ::get_attr_vals() {
    Asn1Value ret;
    if (!ret.start_construct(TAG_SEQ))
        return QX_FAIL_TEXT(InvalidX, "ret.start_construct(TAG_SEQ)"), Asn1Value();
    if (!ret.add_component(vals[AGENT_ADDR]))
        return QX_FAIL_TEXT(InvalidX, "ret.add_component(vals[AGENT_ADDR])"), Asn1Value();
    if (!ret.add_component(vals[SUPP_CLASSES]))
        return QX_FAIL_TEXT(InvalidX, "ret.add_component(vals[SUPP_CLASSES])"), Asn1Value();
    add_agent_hash_entry(oi, this);
    return ret;
}

bool TORQ::start_get_req(PendingRequest* req, Asn1Value& ids) {
    // An empty identifier list asks for all attributes, class and name binding included.
    if (ids.num_comps() <= 0) {
        if (!make_attr_resp_list(oids, vals, attr_list))
            return raise_except<ResourceLimX>();
    } else {
        OidArray wanted;
        Asn1ValueArray values;
        if (!parse_get_attr_list(ids, wanted, values))
            return raise_except<ResourceLimX>();
        // An identifier the class does not have drops out of the reply.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            for (std::size_t j = 0; j < oids.size(); ++j) {
                if (wanted[i] == oids[j]) {
                    values[i] = vals[j];
                    break;
                }
            }
        }
        if (!make_attr_resp_list(wanted, values, attr_list))
            return raise_except<ResourceLimX>();
    }
    Message* reply = Message::new_message(GET_RES);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    reply->set_attr_list(attr_list);
    // The object keeps its reply in get_resp, so an earlier one is released before the new one
    // takes its place. It must be stored before get_done hands this object to the request.
    Message::delete_message(get_resp);
    get_resp = reply;
    req->get_done(this);
    return true;
}

bool TORQ::start_set_req(PendingRequest* req, Asn1Value& modifications) {
    OidArray ids;
    Asn1ValueArray values;
    I32Array operators;
    if (!parse_mod_attr_list(modifications, ids, values, operators))
        return raise_except<ResourceLimX>();
    Asn1ValueArray old_values(ids.size()), new_values(ids.size());
    // Saved before the loop overwrites it: the old address is the key under which its worker is
    // found further down.
    const Asn1Value old_addr = vals[AGENT_ADDR];
    Asn1Value reply_list;
    if (!reply_list.start_construct(TAG_CONT(6)))
        return raise_except<ResourceLimX>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        int index;
        if (ids[i] == supportedClasses_oid)
            index = SUPP_CLASSES;
        else if (ids[i] == agentAddr_oid)
            index = AGENT_ADDR;
        else
            return false; // the request's default error answers it
        // Only a replacement: adding or removing values would be written as one.
        if (operators[i] != 0)
            return raise_except<ResourceLimX>();
        // The old value is taken at the moment of replacement. If a list sets the address twice,
        // from A1 to A2 and then to A3, the recorded changes are A1 to A2 and A2 to A3, and A3 is
        // what gets stored.
        old_values[i] = vals[static_cast<std::size_t>(index)];
        vals[static_cast<std::size_t>(index)] = values[i];
        new_values[i] = values[i];
        Asn1Value ava;
        if (!make_ava(ids[i], values[i], ava) || !reply_list.add_component(ava))
            return raise_except<ResourceLimX>();
    }
    std::string name, addr, classes;
    if (!row_texts(name, addr, classes))
        return false;
    // The widths limit the formatted texts, not the encoded values, so the check has to come after
    // row_texts and before the write.
    if (addr.size() > AGENT_ADDR_WIDTH || classes.size() > SUPP_CLASSES_WIDTH)
        return raise_except<ProcessFailX>("a value is longer than its column");
    if (!commit_to_database(UPDATE))
        return QX_FAIL_TEXT(ProcessFailX, "commit_to_database (UPDATE)");
    // Dropped once the table holds the new values; an entry left here would go on giving the old
    // address and classes.
    remove_agent_hash_entry(oi);
    // A new address stops the old address's worker; a new one starts on the next call.
    if (agent_key(old_addr) != agent_key(vals[AGENT_ADDR]))
        ThreadControl::remove(agent_key(old_addr));
    Message* reply = Message::new_message(SET_RES);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    attr_list = reply_list;
    reply->set_attr_list(attr_list);
    Message::delete_message(set_resp);
    set_resp = reply;
    req->set_done(this);
    // The request is already answered at this point, so change information that cannot be built
    // costs the notification and a trace line, not the set itself.
    Asn1Value info;
    if (make_attr_chginfo(ids, old_values, new_values, info))
        notify(MPAGlobals::attribute_value_change_oid, info);
    else
        torq_debug.print("TORQ::start_set_req: the change information cannot be built\n");
    check_classes(vals[SUPP_CLASSES]);
    return true;
}

// Answers the create with an error reply and completes the request through cr_done. True therefore
// means "answered", not "created", and callers return it directly. The offending or missing
// attributes are left in error_info.
bool TORQ::answer_create_error(PendingRequest* req, MessType type, const Asn1Value& parameter) {
    Message* reply = Message::new_message(type);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    error_info = parameter;
    Message::delete_message(cr_resp);
    cr_resp = reply;
    req->cr_done(this);
    return true;
}

bool TORQ::start_cr_req(PendingRequest* req, Asn1Value& attributes) {
    torq_debug.print("TORQ::start_cr_req: attributes\n");
    torq_debug << attributes << "\n";
    OidArray ids;
    Asn1ValueArray values;
    // A create without an attribute list is accepted here. What it lacks is found by the check for
    // missing attributes below.
    if (attributes && !parse_cr_attr_list(attributes, ids, values))
        return raise_except<ResourceLimX>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Only the agent's own attributes are taken from the list; an identifier that matches none
        // of them is passed over without an error.
        for (std::size_t j = AGENT_ID; j <= static_cast<std::size_t>(SUPP_CLASSES); ++j) {
            if (!(ids[i] == oids[j]))
                continue;
            // The first value given is kept. A repeat with an equal value passes, while agentId
            // "a1" followed by "a2" is refused with the pair that holds "a2".
            if (!vals[j]) {
                vals[j] = values[i];
            } else if (!(vals[j] == values[i])) {
                Asn1Value ava;
                if (!make_ava(ids[i], values[i], ava))
                    return false;
                return answer_create_error(req, INVALID_ATTRIBUTE_VALUE_ERR, ava);
            }
            break;
        }
    }
    // The name the instance gives, and the agentId of the list, must agree.
    {
        // Walks to the last RDN, the one that names the new object. A name without components, or
        // a step that fails, leaves ok false and ends the create.
        const int n = oi.num_comps();
        Asn1Value rdn;
        bool ok = n > 0 && oi.first_component(rdn);
        for (int i = 1; ok && i < n; ++i) {
            Asn1Value next;
            ok = oi.next_component(rdn, next) && next;
            rdn = next;
        }
        Oid naming;
        Asn1Value naming_value;
        if (!ok || !decode_rdn(rdn, naming, naming_value))
            return raise_except<ResourceLimX>();
        if (naming == agent_naming_attr_oid) {
            if (!vals[AGENT_ID]) {
                // The list need not repeat agentId: an instance ending in agentId=a1 supplies "a1"
                // itself.
                vals[AGENT_ID] = naming_value;
            } else {
                // The decoded octets are compared, so the same text under two different string
                // tags still agrees.
                DataUnit a, b;
                if (!vals[AGENT_ID].decode_octets(a) || !naming_value.decode_octets(b))
                    return raise_except<ResourceLimX>();
                if (!(a == b)) {
                    Asn1Value ava;
                    if (!make_ava(naming, naming_value, ava))
                        return false;
                    return answer_create_error(req, INVALID_ATTRIBUTE_VALUE_ERR, ava);
                }
            }
        }
    }
    // Missing attributes, named in index order.
    Asn1Value missing;
    // The set is started at the first gap, so missing stays null when nothing is absent. With
    // agentId known from the name and no list, one reply names both the address and the supported
    // classes.
    for (std::size_t j = 0; j < vals.size(); ++j) {
        if (vals[j])
            continue;
        Asn1Value id;
        if ((!missing && !missing.start_construct(TAG_SET)) ||
            !id.encode_oid(TAG_CONT(0), oids[j]) || !missing.add_component(id))
            return raise_except<ResourceLimX>();
    }
    if (missing)
        return answer_create_error(req, MISSING_ATTRIBUTE_VALUE_ERR, missing);
    // A value the table cannot hold as it stands is refused before anything is written: a name
    // without text or with a NUL, a value outside its syntax, a text longer than its column.
    {
        std::string name, addr, classes;
        // Holds the index of the first value refused, or -1. Each later check is skipped once it
        // is set, so the error names a single attribute, in the order agentId, address, classes.
        int bad = -1;
        DataUnit du;
        if (vals[AGENT_ID].constructed() || !vals[AGENT_ID].decode_octets(du))
            bad = AGENT_ID;
        name = du.str();
        if (bad < 0 && (name.empty() || name.size() > AGENT_NAME_WIDTH ||
                        name.find('\0') != std::string::npos))
            bad = AGENT_ID;
        if (bad < 0 && (!format_text(agent_addr_type, vals[AGENT_ADDR], addr) ||
                        addr.size() > AGENT_ADDR_WIDTH))
            bad = AGENT_ADDR;
        if (bad < 0 && (!format_text(supported_classes_type, vals[SUPP_CLASSES], classes) ||
                        classes.size() > SUPP_CLASSES_WIDTH))
            bad = SUPP_CLASSES;
        if (bad >= 0) {
            Asn1Value ava;
            if (!make_ava(oids[static_cast<std::size_t>(bad)], vals[static_cast<std::size_t>(bad)],
                          ava))
                return false;
            return answer_create_error(req, INVALID_ATTRIBUTE_VALUE_ERR, ava);
        }
    }
    // Built before the insert, so that a list which cannot be built leaves no row behind.
    if (!make_attr_resp_list(oids, vals, attr_list))
        return raise_except<ResourceLimX>();
    if (!commit_to_database(INSERT))
        return QX_FAIL_TEXT(ProcessFailX, "commit_to_database (INSERT)");
    Message* reply = Message::new_message(CREATE_RES);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    reply->set_attr_list(attr_list);
    Message::delete_message(cr_resp);
    cr_resp = reply;
    req->cr_done(this);
    // Sent after the request is answered, and without further information, as the null value
    // shows.
    notify(MPAGlobals::object_creation_oid, null_asn);
    add_agent_hash_entry(oi, this);
    check_classes(vals[SUPP_CLASSES]);
    return true;
}

bool TORQ::start_del_req(PendingRequest* req) {
    // The row goes first: if the table refuses, the cache entry and the worker stay and the agent
    // keeps working.
    if (!commit_to_database(DELETE))
        return QX_FAIL_TEXT(ProcessFailX, "commit_to_database (DELETE)");
    remove_agent_hash_entry(oi);
    // Does not wait for a call the worker is in; orders still queued are discarded at once.
    ThreadControl::remove(agent_key(vals[AGENT_ADDR]));
    Message* reply = Message::new_message(DELETE_RES);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    Message::delete_message(del_resp);
    del_resp = reply;
    req->del_done(this);
    notify(MPAGlobals::object_deletion_oid, null_asn);
    return true;
}

bool TORQ::start_action_req(PendingRequest* req, Asn1Value&, Asn1Value&) {
    // Every action is the configure action; the request stays open until its callback. The
    // Remote completes it on a copy of this object, which the request frees when it likes.
    Asn1Value record;
    if (!record.start_construct(TAG_SEQ) || !record.add_component(vals[AGENT_ADDR]) ||
        !record.add_component(vals[SUPP_CLASSES]))
        return raise_except<ResourceLimX>();
    auto* remote = new (std::nothrow) Remote(oi, oc, null_asn, null_asn, null_asn, record);
    if (!remote)
        return raise_except<ResourceLimX>();
    auto* copy = new (std::nothrow) TORQ(oi, oc, null_asn, nb, null_asn);
    if (!copy) {
        delete remote;
        return raise_except<ResourceLimX>();
    }
    // The constructor sets just the class and name binding, so the copy needs the other values
    // too: the callback writes all of them to the table and replies with the classes.
    copy->vals = vals;
    copy->action_count = 1;
    // Counted before the start, because remote_action_cb lowers it again. If the worker refuses,
    // no callback will come, so the count is taken back here and both objects are freed; after a
    // successful start they are no longer this method's to delete.
    ++req->outstanding;
    if (!remote->start_request(req, copy)) {
        --req->outstanding;
        delete remote;
        delete copy;
        return raise_except<ProcessFailX>("the agent's worker refused the configure action");
    }
    return true;
}

// Runs on the copy made by start_action_req and undoes its count of outstanding work.
int TORQ::remote_action_cb(PendingRequest* req, Asn1Value& classes) {
    req->outstanding.fetch_sub(1);
    Asn1Value first;
    // Only a list with at least one class replaces the stored one. With a null or empty answer the
    // reply carries the classes known before.
    if (classes && classes.first_component(first) && first) {
        vals[SUPP_CLASSES] = classes;
        // The result of the write is dropped, so the action is answered with the new classes
        // whether or not the table took them.
        ExceptionFrame frame;
        (void)commit_to_database(UPDATE);
        frame.close();
        check_classes(vals[SUPP_CLASSES]);
    }
    Message* reply = Message::new_message(ACTION_RES);
    if (!reply)
        return 0;
    Asn1Value type;
    if (type.encode_oid(TAG_CONT(2), configure_agent_oid))
        reply->set_action_type(type);
    reply->set_action_reply(vals[SUPP_CLASSES]);
    reply->set_oc(oc);
    reply->set_oi(oi);
    Message::delete_message(action_resp);
    action_resp = reply;
    // The next lookup must not find the classes from before the action.
    remove_agent_hash_entry(oi);
    req->action_done(this);
    return 1;
}

void TORQ::notify(const Oid& event_type, const Asn1Value& info) const {
    // issue_notif puts the MIS's own system name in front: the instance goes without its own.
    Asn1Value instance = oi;
    // {system, root, agentId=a1} becomes {root, agentId=a1}, still under tag 2. A local name has
    // no system part, and a name of one RDN would be left empty, so both go as they are.
    if (oi.tag() == TAG_CONT(2) && oi.num_comps() > 1) {
        instance.clear();
        Asn1Value rdn;
        bool ok = instance.start_construct(TAG_CONT(2)) && oi.first_component(rdn);
        while (ok) {
            Asn1Value next;
            // Running out of components ends the loop with ok still true. Only a failed start,
            // first read or add clears it, and then the full name is sent instead of a cut one.
            if (!oi.next_component(rdn, next) || !next)
                break;
            ok = instance.add_component(next);
            rdn = next;
        }
        if (!ok)
            instance = oi;
    }
    if (!issue_notif(globals.ev_sap, globals.mis_address, event_type, instance, oc, info))
        torq_debug.print("TORQ: the notification %s could not be sent\n",
                         event_type.dotted().c_str());
}

int TORQ::add_agent_hash_entry(const Asn1Value& instance, TORQ* agent) {
    ExceptionFrame frame;
    const DataUnit name = get_agent_from_oi(instance);
    // An instance that names no agent is not cached; without this check such instances would share
    // one entry under the empty name.
    if (!name.length() || !agent)
        return 0;
    Asn1Value record;
    if (!record.start_construct(TAG_SEQ) || !record.add_component(agent->vals[AGENT_ADDR]) ||
        !record.add_component(agent->vals[SUPP_CLASSES]))
        return 0;
    // The address must be decoded before the next line, which moves the record away. An earlier
    // entry for the same agent is overwritten there.
    std::shared_ptr<const AgentAddress> address = AgentAddress::decode(record);
    agent_attr_hash[name.str()] = CachedRecord{std::move(record), std::move(address)};
    return 1;
}

Asn1Value TORQ::get_agent_hash_entry(const Asn1Value& instance) {
    ExceptionFrame frame;
    const DataUnit name = get_agent_from_oi(instance);
    // A null value stands both for an instance that names no agent and for an agent without an
    // entry.
    if (!name.length())
        return Asn1Value();
    auto it = agent_attr_hash.find(name.view());
    return it == agent_attr_hash.end() ? Asn1Value() : it->second.record;
}

// Erasing an agent that has no entry does nothing, so callers need not check first.
void TORQ::remove_agent_hash_entry(const Asn1Value& instance) {
    ExceptionFrame frame;
    const DataUnit name = get_agent_from_oi(instance);
    if (name.length())
        agent_attr_hash.erase(name.str());
}

} // namespace javagw
