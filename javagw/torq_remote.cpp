/*
 * Carries out operations on objects inside a remote agent and translates names between the
 * management form and the agent's own "domain:class.key" form. An operation is created from an
 * agent's address record, and the configure action is queued on that agent's worker by
 * start_request. Its listing is then fetched in external_call, and call_done answers the request
 * and destroys the operation. The field status ties these steps together: equal to op_type it
 * means success, otherwise it holds an error code that send_error_mess turns into a reply. Class
 * lookup and the filter check decide beforehand which objects an operation may address.
 */
#include "torq_remote.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_action.h"
#include "remote_create.h"
#include "remote_delete.h"
#include "remote_get.h"
#include "remote_scope.h"
#include "remote_set.h"
#include "torq_agent.h"

#include "torq/to_java.h"
#include "vqa/except.h"
#include "vqa/message.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

namespace javagw {

// Reads the record strictly front to back, each step running only if the one before it worked, so
// a failure leaves the later fields at their defaults. The result is never null: a caller gets a
// partly filled address whose classes are empty, not an error.
std::shared_ptr<const AgentAddress> AgentAddress::decode(const Asn1Value& record) {
    auto out = std::make_shared<AgentAddress>();
    ExceptionFrame frame;
    Asn1Value addr, field;
    bool ok = record.first_component(addr) && addr;
    if (ok)
        out->agent_key = javagw::agent_key(addr);
    ok = ok && addr.first_component(field) && field.decode_octets(out->host);
    ok = ok && addr.next_component(field, field) && field.decode_int(out->port);
    ok = ok && addr.next_component(field, field) && field.decode_octets(out->adaptor);
    ok = ok && addr.next_component(field, field) && field.decode_octets(out->domain);
    // The classes are read out only by the scoped operations, which ask for them.
    ok = ok && record.next_component(addr, out->classes) && out->classes;
    if (!ok) {
        out->classes.clear();
        torq_debug.print("Remote: the agent record cannot be read in full\n");
    }
    frame.close();
    return out;
}

namespace {

// What an operation holds when it was given no decoded record.
const std::shared_ptr<const AgentAddress>& no_address() {
    // One shared empty address stands in for a missing one, so that address_ is never null and the
    // constructor and supported_classes can dereference it unchecked.
    static const std::shared_ptr<const AgentAddress> none = std::make_shared<AgentAddress>();
    return none;
}

} // namespace

// The key, host, port, adaptor and domain are initialised from address_, so address_ must be
// declared before them in the class: members are initialised in declaration order, whatever order
// is written here.
Remote::Remote(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& aux1_,
               const Asn1Value& nb_, const Asn1Value& aux2_, const AgentRecord& record)
    : LogicalOi(oi_, oc_, aux1_, nb_, aux2_),
      address_(record.address ? record.address : no_address()), agent_key(address_->agent_key),
      host(address_->host), port(address_->port), adaptor(address_->adaptor),
      domain(address_->domain) {}

// Decodes the classes anew at each call. An entry that does not decode as a string is skipped,
// while an empty component ends the walk; a record that could not be read in full gives an empty
// list.
std::vector<std::string> Remote::supported_classes() const {
    std::vector<std::string> names;
    const Asn1Value& classes = address_->classes;
    Asn1Value c;
    for (bool more = classes.first_component(c); more && c; more = classes.next_component(c, c)) {
        std::string name;
        if (c.decode_string(name))
            names.push_back(std::move(name));
    }
    return names;
}

// Takes this object as the configure action's order. The request, the agent object and both codes
// are set before queuing, because the worker may run the order as soon as it has it. Setting
// status to op_type marks success in advance, and a failure later overwrites it. Null means that
// no worker accepted the order.
Remote* Remote::start_request(PendingRequest* req, TORQ* agent_object) {
    request = req;
    agent = agent_object;
    op_type = ACTION_RES - 7; // 3, the action
    status = op_type;
    return create_remote_thread() ? this : nullptr;
}

bool Remote::create_remote_thread() {
    if (torq_debug.is_on())
        torq_debug.print("Remote: looking up the worker of %s\n", host.str().c_str());
    if (!globals.response_control)
        return false;
    // The worker is looked up by agent_key, so orders made with the same key share one worker and
    // a new one is started only when none is found.
    ThreadControl* worker =
        ThreadControl::find_or_start(agent_key, host.str(), globals.response_control);
    return worker && worker->add_workorder(this);
}

// On failure the bridge's code is copied into status, where the later steps look for it; on
// success status is left alone, so a caller that needs a success mark has to set it.
bool Remote::connect(ToJava& bridge) {
    // Made once: every call into an agent connects first and names the client class.
    static const DataUnit client_class(ToJava::client_class());
    if (bridge.connect(host, port, adaptor, client_class))
        return true;
    status = bridge.status;
    return false;
}

// Needs class_info and naming_value set beforehand, since class_info is dereferenced without a
// test. An empty result means failure, and status then tells whether the connection or the name
// was at fault.
DataUnit Remote::connect_to_target(ToJava& bridge) {
    if (!connect(bridge))
        return DataUnit();
    DataUnit name = get_torq_oi(DataUnit(class_info->java_name));
    if (name.empty())
        status = remote_err::class_instance_conflict;
    return name;
}

// Parses the object's name once and keeps the result: last_state_ is 0 before the first call, 1
// after a good parse and -1 after a failed one, which is not tried again. Both pointers are set
// even on failure, so the return value must be checked first. They point into this object and are
// valid no longer than it is.
bool Remote::last_name(const Asn1Value*& attribute, const Asn1Value*& value) {
    if (last_state_ == 0) {
        Asn1Value rdn, ava;
        const int n = oi.num_comps();
        bool ok = n > 0 && oi.first_component(rdn);
        // Starts at 1 because first_component has already taken the first part; for a name of
        // three parts it steps twice and leaves rdn on the last one.
        for (int i = 1; ok && i < n; ++i)
            ok = oi.next_component(rdn, rdn) && rdn;
        ok = ok && rdn.first_component(ava) && ava.first_component(last_attr_);
        // A name without a value still names its attribute, for the class check.
        if (ok && !ava.next_component(last_attr_, last_value_))
            last_value_.clear();
        last_state_ = ok ? 1 : -1;
    }
    attribute = &last_attr_;
    value = &last_value_;
    return last_state_ == 1;
}

// Tries the class given in the request first and falls back on the name only when that class is
// unknown. A known class that does not fit the name is refused, not replaced by the one the name
// suggests. On success code is 0 and class_info is set; on failure class_info is null and code
// holds the error type. The order inside the condition matters: last_name must run before
// attribute is dereferenced.
bool Remote::find_class_info(MessType& code) {
    class_info = ClassInfo::get_class_info(oc);
    const Asn1Value* attribute = nullptr;
    const Asn1Value* value = nullptr;
    Oid naming;
    // The class named must be the class of the name's last naming attribute.
    if (class_info && (class_info->attr_oids.empty() || !last_name(attribute, value) ||
                       attribute->constructed() || !attribute->decode_oid(naming) ||
                       !(naming == class_info->attr_oids.front()))) {
        // The class named is not the one the name belongs to: acting on the name through it
        // would reach another object.
        class_info = nullptr;
        code = CLASS_INSTANCE_CONFLICT_ERR;
        return false;
    }
    if (!class_info)
        class_info = ClassInfo::get_class_info_by_oi(oi);
    code = class_info ? 0 : NO_SUCH_OBJECT_CLASS_ERR;
    return class_info != nullptr;
}

// The same test as in find_class_info, for an instance other than this object's own name, so it
// neither uses nor fills the cached last name. A class without naming attributes matches nothing.
bool Remote::names_its_class(const ClassInfo& info, const Asn1Value& instance) {
    if (info.attr_oids.empty())
        return false;
    ExceptionFrame frame;
    const Oid naming = TORQ::get_naming_oid(instance);
    frame.close();
    return naming == info.attr_oids.front();
}

void Remote::external_call(ToJava& bridge) {
    torq_remote.print("Remote: listing the objects of %s\n", domain.str().c_str());
    if (!connect(bridge))
        return;
    // Emptied on each attempt, because retry_connect runs this method again after a reconnection.
    object_names.clear();
    if (bridge.call_get_all_objects(domain, object_names)) {
        status = op_type;
        return;
    }
    call_failed(bridge, bridge.status);
}

// Settles status after a failed call. True means the failure was one of the connection and has
// been dealt with here, possibly by a successful repeat, so the caller must not set status over
// it. False means that the agent's own error code is now in status.
bool Remote::call_failed(ToJava& bridge, std::int32_t code) {
    if (code == ToJava::CONNECTION_LOST) {
        retry_connect(bridge);
        return true;
    }
    // An agent that did not answer in time is not asked again for this order: its answer is
    // the lost connection's, and the next order connects anew.
    if (code == ToJava::CALL_TIMED_OUT) {
        status = ToJava::CONNECTION_LOST;
        return true;
    }
    status = code;
    return false;
}

// Reconnects and repeats the call, which can fail and come back here through call_failed; the
// retries counter bounds this recursion at three reconnections per object. If the first reconnect
// fails, status is CONNECTION_LOST. If the first works and the second fails, the inner level sets
// CONNECTION_LOST and the outer one then replaces it with 24.
bool Remote::retry_connect(ToJava& bridge) {
    if (retries >= 3 || (++retries, !bridge.reconnect())) {
        bridge.status = status = ToJava::CONNECTION_LOST;
        return false;
    }
    external_call(bridge);
    if (status != op_type) {
        // Once a reconnection worked, a later failure ends as a processing failure.
        bridge.status = status = 24;
        return false;
    }
    return true;
}

// Reduces object names to their distinct classes, in order of first appearance. Names without a
// colon are passed over.
std::vector<std::string> Remote::get_classes_from_objects(const std::vector<std::string>& names) {
    std::vector<std::string> classes;
    for (const std::string& name : names) {
        if (name.find("vosk.reference") != std::string::npos)
            continue;
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos)
            continue;
        // The class ends at the last dot before the key's '=': a single object of its class
        // (no key) is all class, and dots in a key's value stay out of it.
        const std::size_t eq = name.find('=', colon);
        std::size_t end = name.size();
        if (eq != std::string::npos) {
            // For "dom:pkg.Widget.id=1.5" the colon is at 3, the '=' at 17 and the last dot before
            // it at 14, so the class is the ten characters "pkg.Widget". With no dot between colon
            // and '=', the class ends at the '='.
            const std::size_t dot = name.rfind('.', eq);
            end = dot != std::string::npos && dot > colon ? dot : eq;
        }
        std::string cls = name.substr(colon + 1, end - colon - 1);
        if (std::find(classes.begin(), classes.end(), cls) == classes.end())
            classes.push_back(std::move(cls));
    }
    return classes;
}

// Codes 200 to 204 become a processing failure with an explanatory text. Codes 1 to 199 are
// already reply types and pass through with an empty text, so 33 stays 33. Zero, negative and
// larger codes give "Unknown Error". A text that is not empty makes send_error_mess add error
// information.
MessType Remote::error_type_of(std::int32_t code, std::string& text) {
    switch (code) {
    case 200:
        text = "Connect to Agent Failed";
        return PROCESSING_FAILURE_ERR;
    case 201:
        text = "Lost Connection to Agent";
        return PROCESSING_FAILURE_ERR;
    case 202:
        text = "Cannot translate, CLASSPATH does not contain correct stubs files";
        return PROCESSING_FAILURE_ERR;
    case 203:
        text = "Filter may only be objectClass with and or a single item";
        return PROCESSING_FAILURE_ERR;
    case 204:
        text = "No Such Method Name: check GDMO action name ";
        return PROCESSING_FAILURE_ERR;
    default:
        break;
    }
    if (code <= 0 || code > 204) {
        text = "Unknown Error";
        return PROCESSING_FAILURE_ERR;
    }
    text.clear();
    return static_cast<MessType>(code);
}

// Builds the error reply, stores it in the slot that belongs to op_type and tells the request,
// which must not be null. False means that no message could be made and the request was not told.
bool Remote::send_error_mess(std::int32_t code) {
    torq_debug.print("Remote: error %d\n", code);
    std::string text;
    MessType type = error_type_of(code, text);
    if (!text.empty()) {
        error_text = text;
        ExceptionFrame frame;
        Asn1Value info, id, value;
        if (info.start_construct(TAG_SEQ) && id.encode_oid(TAG_OID, TORQ::remote_error_oid) &&
            value.encode_string(TAG_GRAPHSTR, error_text) && info.add_component(id) &&
            info.add_component(value)) {
            error_info = info;
        } else {
            torq_debug.print("Remote: the error information cannot be encoded\n");
            type = PROCESSING_FAILURE_ERR;
        }
        frame.close();
    }
    Message* reply = Message::new_message(type);
    if (!reply)
        return false;
    reply->set_oc(oc);
    reply->set_oi(oi);
    // A reply still in the slot is freed before it is replaced. The count goes up before the done
    // call, so that the request finds a reply to take; a create has no count. An op_type outside 1
    // to 5 has no slot, so its reply is freed here.
    switch (op_type) {
    case 1:
        Message::delete_message(get_resp);
        get_resp = reply;
        ++get_count;
        request->get_done(this);
        break;
    case 2:
        Message::delete_message(set_resp);
        set_resp = reply;
        ++set_count;
        request->set_done(this);
        break;
    case 3:
        Message::delete_message(action_resp);
        action_resp = reply;
        ++action_count;
        request->action_done(this);
        break;
    case 4:
        Message::delete_message(cr_resp);
        cr_resp = reply;
        request->cr_done(this);
        break;
    case 5:
        Message::delete_message(del_resp);
        del_resp = reply;
        ++del_count;
        request->del_done(this);
        break;
    default:
        Message::delete_message(reply);
        break;
    }
    return true;
}

// Last step of the order: it answers the request, frees the agent object held here and then
// deletes this object, so the caller must not touch it afterwards.
void Remote::call_done() {
    torq_remote.print("Remote: the objects of %s are listed\n", domain.str().c_str());
    if (agent && request) {
        // The configure action, completed on the agent object's copy, which goes with it.
        // A failed listing is answered as the failure it is, not with the classes unchanged.
        if (status != op_type) {
            request->outstanding.fetch_sub(1); // the count the configure's start added
            send_error_mess(status);
        } else {
            Asn1Value classes;
            // Built as the attribute's syntax, a SET OF, so that the row takes it.
            if (classes.start_construct(TAG_SET)) {
                for (const std::string& c : get_classes_from_objects(object_names)) {
                    Asn1Value v;
                    if (v.encode_string(TAG_GRAPHSTR, c))
                        classes.add_component(v);
                }
            }
            agent->remote_action_cb(request, classes);
        }
        delete agent;
        agent = nullptr;
    }
    delete this;
}

// Ends the order as a failure. As 24 differs from the action's op_type of 3, call_done takes its
// error branch, and error_type_of passes 24 on unchanged as the reply type. This object is gone on
// return.
void Remote::discarded() {
    status = 24;
    call_done();
}

} // namespace javagw

// ---- the operations on objects inside agents ----

namespace javagw {

// Takes the address record from the agent object if there is one, else looks it up by name. Null
// can mean that no such agent exists, that the table could not be read (an error is then pending),
// or that the operation itself could not be made.
Remote* Remote::create_remote(MessType type, const Asn1Value& oi_, const Asn1Value& oc_,
                              TORQ* agent_object) {
    Asn1Value record;
    if (agent_object)
        record = agent_object->get_attr_vals();
    else if (!agent_record(oi_, record))
        return nullptr;
    return create_remote(type, oi_, oc_, record);
}

// Picks the operation class by request type. Null is returned both for a type without one and when
// memory runs out, as nothrow new is used; otherwise the caller receives a newly allocated object.
Remote* Remote::create_remote(MessType type, const Asn1Value& oi_, const Asn1Value& oc_,
                              const AgentRecord& record) {
    const Asn1Value none;
    switch (type) {
    case GET_REQ:
        return new (std::nothrow) RemoteGet(oi_, oc_, none, record);
    case SET_REQ:
        return new (std::nothrow) RemoteSet(oi_, oc_, none, record);
    case CREATE_REQ:
        return new (std::nothrow) RemoteCreate(oi_, oc_, none, record);
    case ACTION_REQ:
        return new (std::nothrow) RemoteAction(oi_, oc_, none, record);
    case DELETE_REQ:
        return new (std::nothrow) RemoteDelete(oi_, oc_, none, record);
    default:
        return nullptr;
    }
}

// Returns the value in the last part of the given name. A missing, constructed or undecodable
// value gives an empty result, which cannot be told from a value that is itself empty.
DataUnit Remote::get_naming_attribute(const Asn1Value& instance) {
    ExceptionFrame frame;
    DataUnit out;
    Asn1Value rdn, ava, id, value;
    const int n = instance.num_comps();
    bool ok = n > 0 && instance.first_component(rdn);
    for (int i = 1; ok && i < n; ++i)
        ok = instance.next_component(rdn, rdn);
    ok = ok && rdn.first_component(ava) && ava.first_component(id) &&
         ava.next_component(id, value) && !value.constructed() && value.decode_octets(out);
    frame.close();
    return ok ? out : DataUnit();
}

// Does the same for this object's own name through the cached parse. The extra test of *value is
// needed because last_name also succeeds for a name without a value.
DataUnit Remote::naming_attribute() {
    const Asn1Value* attribute = nullptr;
    const Asn1Value* value = nullptr;
    DataUnit out;
    if (!last_name(attribute, value) || !*value || value->constructed() ||
        !value->decode_octets(out))
        return DataUnit();
    return out;
}

// Builds the agent's name for the object from class_info and naming_value; java_class is tested
// for being empty but does not enter the name. Domain "dom", class "pkg.Widget" and value "id=1"
// give "dom:pkg.Widget.id=1", 3+1+10+1+4 = 19 bytes as reserved. The value "null" gives
// "dom:pkg.Widget", and any other value without '=' is refused with an empty result.
DataUnit Remote::get_torq_oi(const DataUnit& java_class) const {
    if (java_class.empty() || naming_value.empty() || !class_info)
        return DataUnit();
    const std::string_view value = naming_value.view();
    const bool single = value == "null";
    if (!single && value.find('=') == std::string_view::npos)
        return DataUnit();
    // Made in one buffer: every call into an agent names its target.
    const std::string& cls = class_info->java_name;
    std::vector<std::uint8_t> name;
    name.reserve(domain.length() + 1 + cls.size() + (single ? 0 : 1 + value.size()));
    name.insert(name.end(), domain.data(), domain.data() + domain.length());
    name.push_back(':');
    name.insert(name.end(), cls.begin(), cls.end());
    if (!single) {
        name.push_back('.');
        name.insert(name.end(), value.begin(), value.end());
    }
    return DataUnit(std::move(name));
}

// The reverse of get_torq_oi: turns a name listed by the agent into a full instance name, or an
// empty value if it cannot be translated.
Asn1Value Remote::java_to_dn(const std::string& name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return Asn1Value();
    // The key of pkg.Widget.id=1 is id=1: the class ends at the last dot before the key's '=',
    // so that dots inside the key's value stay with it. Without a key (domain:pkg.Gauge) the
    // name is the single object of its class, named "null".
    std::string cls = name.substr(colon + 1);
    std::string key = "null";
    const std::size_t eq = name.find('=', colon);
    const std::size_t cut = eq != std::string::npos ? name.rfind('.', eq) : std::string::npos;
    if (cut != std::string::npos && cut > colon) {
        cls = name.substr(colon + 1, cut - colon - 1);
        key = name.substr(cut + 1);
    }
    // A class already set takes precedence over the one in the name, and a class found here stays
    // set for later calls on this object.
    if (!class_info)
        class_info = ClassInfo::get_class_info(cls);
    if (!class_info || class_info->attr_oids.empty())
        return Asn1Value();
    // The request's names down to the agent, then the object's own.
    ExceptionFrame frame;
    Asn1Value out, rdn, set, ava, id, value;
    bool ok = out.start_construct(oi.tag());
    const int n = oi.num_comps();
    // Copies the parts of the request's name up to and including the agent's, then stops, so that
    // an object part behind it is replaced and not extended. If no part carries the agent's naming
    // attribute, the whole name is kept as the prefix.
    for (int i = 0; ok && i < n; ++i) {
        ok = i == 0 ? oi.first_component(rdn) : oi.next_component(rdn, rdn);
        ok = ok && out.add_component(rdn);
        Asn1Value a, attr;
        Oid naming;
        if (ok && rdn.first_component(a) && a.first_component(attr) && attr.decode_oid(naming) &&
            naming == TORQ::agent_naming_attr_oid)
            break;
    }
    ok = ok && set.start_construct(TAG_SET) && ava.start_construct(TAG_SEQ) &&
         id.encode_oid(TAG_OID, class_info->attr_oids.front()) &&
         value.encode_string(TAG_GRAPHSTR, key) && ava.add_component(id) &&
         ava.add_component(value) && set.add_component(ava) && out.add_component(set);
    frame.close();
    return ok ? out : Asn1Value();
}

// Collects the classes a scoped operation's filter asks for. No filter gives true with an empty
// list, which in_filter_list reads as every class. On false the list may hold the items read
// before the failing one, so the caller must not go on to use it.
bool Remote::get_filter_oids() {
    filter_oids.clear();
    const Asn1Value filter = request && request->request ? request->request->filter() : Asn1Value();
    if (!filter)
        return true;
    torq_debug.print("Remote: checking the filter of a scoped operation\n");
    // One item: an equality whose value is an object class in the global form.
    auto take_item = [this](const Asn1Value& item) {
        Asn1Value equality, attr, oc_value;
        Oid id;
        if (item.tag() != TAG_CONT(8))
            return QX_FAIL_TEXT(ProcessFailX, "item.tag() == TAG_CONT(8)");
        if (!item.first_component(equality) || equality.tag() != TAG_CONT(0))
            return QX_FAIL_TEXT(ProcessFailX, "equality.tag() == TAG_CONT(0)");
        if (!equality.first_component(attr) || !equality.next_component(attr, oc_value) ||
            oc_value.tag() != TAG_CONT(0) || oc_value.constructed() || !oc_value.decode_oid(id))
            return QX_FAIL_TEXT(ProcessFailX, "oc_oid.tag() == TAG_CONT(0)");
        filter_oids.push_back(id);
        return true;
    };
    if (filter.tag() == TAG_CONT(8))
        return take_item(filter);
    if (filter.tag() == TAG_CONT(10)) {
        std::vector<Asn1Value> items;
        if (!components_of(filter, items))
            return raise_except<ProcessFailX>();
        for (const Asn1Value& item : items)
            if (!take_item(item))
                return false;
        // An empty list has to be refused here, because in_filter_list would take it for no filter
        // at all and let every class through.
        if (filter_oids.empty()) {
            torq_debug.print("Remote: the filter names no class\n");
            return false;
        }
        return true;
    }
    torq_debug.print("Remote: a filter of anything but object classes\n");
    return false;
}

// A class passes if it equals any one of the collected classes. Meaningful only after
// get_filter_oids has returned true.
bool Remote::in_filter_list(const Oid& object_class) const {
    if (filter_oids.empty())
        return true;
    for (const Oid& o : filter_oids)
        if (o == object_class)
            return true;
    return false;
}

} // namespace javagw
