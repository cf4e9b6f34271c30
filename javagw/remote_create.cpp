/*
 * Turns a create request into one bridge call that makes a Java object with its attributes, then
 * answers with the attributes that were sent. start_cr_req checks the class, the name and the
 * attributes, external_call passes names, types and values on, and call_done sends the reply or
 * the error. They share lists in which index i means the same attribute throughout, so a refusal
 * by position can be traced back to its identifier and value.
 */
#include "remote_create.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_reply.h"

#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

namespace javagw {

namespace {

const Asn1Value none;


} // namespace

RemoteCreate::RemoteCreate(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& extra,
                           const AgentRecord& record)
    : Remote(oi_, oc_, extra, none, none, record) {}

// True covers two outcomes, so the caller must also test `unknown`: empty means the whole list was
// read, set means reading stopped there and the lists hold just the attributes before it.
bool RemoteCreate::make_create_attr_list(const Asn1Value& list, Oid& unknown) {
    java_names.clear();
    java_types.clear();
    java_values.clear();
    attr_ids.clear();
    attr_values.clear();
    unknown = Oid();
    if (!list || list.num_comps() <= 0)
        return false;
    OidArray ids;
    Asn1ValueArray values;
    ExceptionFrame frame;
    const bool parsed = parse_cr_attr_list(list, ids, values);
    frame.close();
    if (!parsed)
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::size_t j = 0;
        while (j < class_info->attr_oids.size() && !(class_info->attr_oids[j] == ids[i]))
            ++j;
        // The last two tests keep j inside the names and types if those lists are shorter. With
        // five identifiers but four names, a match at index 4 is treated as unknown.
        if (j >= class_info->attr_oids.size() || j >= class_info->attr_names.size() ||
            j >= class_info->attr_types.size()) {
            unknown = ids[i];
            return true;
        }
        ToJava::TextList texts;
        // An empty SEQUENCE is an array without elements.
        const bool empty_array =
            values[i].tag() == TAG_SEQ && values[i].constructed() && values[i].num_comps() == 0;
        // An empty array skips the conversion and keeps an empty text list, so it still takes its
        // place at this index.
        if (!empty_array) {
            ExceptionFrame convert;
            const bool ok = asn_to_str(values[i], texts);
            convert.close();
            if (!ok)
                return false;
        }
        // The lists grow together, after the conversion has succeeded, so a failed value leaves
        // none of them longer than the others.
        attr_ids.push_back(ids[i]);
        attr_values.push_back(values[i]);
        java_names.push_back(class_info->attr_names[j]);
        java_types.push_back(class_info->attr_types[j]);
        java_values.push_back(std::move(texts));
    }
    return true;
}

bool RemoteCreate::start_cr_req(PendingRequest* req, Asn1Value& attributes) {
    request = req;
    op_type = CREATE_REQ;
    // Refusals are answered from the main loop with their own codes and parameters: the
    // create's request machinery would turn a false start into a processing failure.
    class_info = ClassInfo::get_class_info(oc);
    if (!class_info) {
        torq_debug.print("Error no such class ->\n");
        torq_debug << oc << "\n";
        return answer_later(this, NO_SUCH_OBJECT_CLASS_ERR);
    }
    status = op_type;
    // An object of this class would not be the one its name names.
    if (!names_its_class(*class_info, oi))
        return answer_later(this, CLASS_INSTANCE_CONFLICT_ERR);
    naming_value = get_naming_attribute(oi);
    if (!naming_value.length())
        return answer_later(this, CLASS_INSTANCE_CONFLICT_ERR);
    Oid unknown;
    if (!make_create_attr_list(attributes, unknown))
        return answer_later(this, GET_LIST_ERR);
    // The identifier goes into error_info before the answer is arranged, so that the error can
    // name the attribute.
    if (!unknown.empty()) {
        error_info.encode_oid(TAG_CONT(0), unknown);
        return answer_later(this, NO_SUCH_ATTRIBUTE_ERR);
    }
    return create_remote_thread();
}

void RemoteCreate::external_call(ToJava& bridge) {
    // A failure already recorded must not lead to an object being created.
    if (status != op_type)
        return;
    const DataUnit object = connect_to_target(bridge);
    if (object.empty())
        return;
    torq_remote.print("RemoteCreate: creating %s\n", object.str().c_str());
    if (bridge.call_create(object, DataUnit(class_info->java_name), java_names, java_types,
                           java_values))
        return;
    // Saved here because call_done has no bridge to ask; it uses the position as an index into
    // attr_ids and attr_values.
    failed_attr = bridge.failed_at;
    call_failed(bridge, bridge.status);
}

void RemoteCreate::call_done() {
    // The position is checked before use: with three attributes, 0 to 2 add the attribute to the
    // error, while -1 or 3 sends the status without one.
    if (status != op_type) {
        // A refusal of one attribute names it (and its value).
        if (failed_attr >= 0 && static_cast<std::size_t>(failed_attr) < attr_ids.size())
            attribute_refusal_info(status, attr_ids[static_cast<std::size_t>(failed_attr)],
                                   attr_values[static_cast<std::size_t>(failed_attr)], error_info);
        send_error_mess(status);
        delete this;
        return;
    }
    torq_remote.print("RemoteCreate: created\n");
    ExceptionFrame frame;
    Asn1ValueArray converted;
    Asn1Value list;
    Message* reply = nullptr;
    // The echo comes from the values sent and is not read back from the agent. The message is made
    // last, so a failed conversion leaves reply null with nothing to free.
    if (echo_values(java_types, java_values, converted) && make_resp_list(attr_ids, converted, list))
        reply = Message::new_message(CREATE_RES);
    frame.close();
    if (!reply) {
        status = PROCESSING_FAILURE_ERR;
        send_error_mess(PROCESSING_FAILURE_ERR);
        delete this;
        return;
    }
    reply->set_oc(oc);
    reply->set_oi(oi);
    reply->set_attr_list(list);
    // A reply held from before is freed first. cr_done receives the operation itself, so the
    // delete has to follow it.
    Message::delete_message(cr_resp);
    cr_resp = reply;
    request->cr_done(this);
    delete this;
}

} // namespace javagw
