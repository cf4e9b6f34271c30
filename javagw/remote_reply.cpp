/*
 * Turns the outcome of a set or create into the pieces of its reply, and works out the new
 * contents of a multi-valued attribute. On success the texts sent go through echo_values to ASN.1
 * values, which make_resp_list pairs with the attribute identifiers. On failure error_reply_of
 * picks the reply type with general information, and attribute_refusal_info can put the refused
 * attribute in its place. Several functions open an ExceptionFrame, so that a failed conversion
 * shows as a false result and leaves no failure pending for the caller.
 */
#include "remote_reply.h"

#include "mpa_globals.h"
#include "torq_agent.h"

#include "guard/ace.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

#include <algorithm>

namespace javagw {

// Position i of both arrays stands for the same attribute, and the shorter array sets the length.
// The list is built aside and assigned to `out` at the end, so a failure leaves `out` as it was.
bool make_resp_list(const std::vector<Oid>& ids, const Asn1ValueArray& values, Asn1Value& out) {
    Asn1Value list;
    if (!list.start_construct(TAG_CONT(6)))
        return QX_FAIL(ResourceLimX, list.start_construct(TAG_CONT(6)));
    for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i) {
        if (values[i].empty())
            continue;
        Asn1Value ava;
        if (!make_ava(ids[i], values[i], ava))
            return QX_FAIL(ResourceLimX, make_ava(ids[i], values[i], ava));
        if (!list.add_component(ava))
            return QX_FAIL(ResourceLimX, list.add_component(ava));
    }
    out = list;
    return true;
}

bool echo_values(const std::vector<std::string>& types, const ToJava::TextLists& values,
                 Asn1ValueArray& out) {
    if (types.size() != values.size())
        return QX_FAIL_TEXT(ProcessFailX, "types.size() == values.size()");
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& type = types[i];
        // An array without elements is a value of its own and goes on to str_to_asn. A single
        // value without a text is settled here, by its type.
        if (values[i].empty() && !is_array_type(type)) {
            if (type == "JavaString" && !out[i].encode_string(TAG_GRAPHSTR, ""))
                return QX_FAIL(ResourceLimX, out[i].encode_string(TAG_GRAPHSTR, ""));
            if ((type == "JavaSerialized" || type == "JavaExternal") &&
                !out[i].encode_octets(TAG_OCTSTR, DataUnit()))
                return QX_FAIL(ResourceLimX, out[i].encode_octets(TAG_OCTSTR, DataUnit()));
            continue;
        }
        if (!Remote::str_to_asn(type, values[i], out[i]))
            return false;
    }
    return true;
}

MessType error_reply_of(std::int32_t code, Asn1Value& info) {
    std::string text;
    MessType type = Remote::error_type_of(code, text);
    info = Asn1Value();
    if (text.empty())
        return type;
    // A half-built SEQUENCE must not go out with the reply, so a failure in any step empties
    // `info` and the type falls back to a processing failure.
    Asn1Value id, value;
    if (!info.start_construct(TAG_SEQ) || !id.encode_oid(TAG_OID, TORQ::remote_error_oid) ||
        !value.encode_string(TAG_GRAPHSTR, text) || !info.add_component(id) ||
        !info.add_component(value)) {
        info = Asn1Value();
        return PROCESSING_FAILURE_ERR;
    }
    return type;
}

bool attribute_refusal_info(std::int32_t code, const Oid& id, const Asn1Value& value,
                            Asn1Value& info) {
    ExceptionFrame frame;
    Asn1Value made;
    bool ok = false;
    if (code == NO_SUCH_ATTRIBUTE_ERR)
        ok = made.encode_oid(TAG_CONT(0), id);
    else if (code == INVALID_ATTRIBUTE_VALUE_ERR)
        ok = make_ava(id, value, made);
    frame.close();
    // Assigned only on success: RemoteSet::call_done counts on `info` keeping earlier error
    // information when the code is another one.
    if (ok)
        info = made;
    return ok;
}

bool answer_later(Remote* op, std::int32_t code) {
    ResponseControl* responses = globals.response_control;
    if (!responses)
        return false;
    // Set before the post, because call_done decides from the status between a reply and an error.
    op->status = code;
    responses->arm();
    responses->post(op);
    return true;
}

bool may_reach(PendingRequest* req, const Asn1Value& oc, const Asn1Value& instance) {
    if (req->granted)
        return true;
    ExceptionFrame frame;
    const int verdict = perform_access_control(globals.ace_ptr, req->request->type(), oc, instance,
                                               req->request, nullptr);
    frame.close();
    return verdict >= ACE_PERMIT_THRESHOLD;
}

bool is_array_type(const std::string& java_type) {
    constexpr std::string_view suffix = "Array";
    // The strict comparison keeps the subtraction below from wrapping on a short name.
    // JavaStringArray passes; JavaString and a bare Array do not.
    return java_type.size() > suffix.size() &&
           java_type.compare(java_type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// The encodings of the elements of a multi-valued attribute's texts, one per text (an element
// the type drops, as a boolean word that is neither, has an empty one).
bool element_keys(const std::string& element_type, const ToJava::TextList& texts,
                  std::vector<Asn1Value>& keys) {
    keys.clear();
    for (const std::string& t : texts) {
        Asn1Value v;
        if (!Remote::str_to_asn(element_type, ToJava::TextList{t}, v))
            return false;
        keys.push_back(v);
    }
    return true;
}

} // namespace

bool modify_values(const std::string& java_type, std::int32_t op, const ToJava::TextList& current,
                   const ToJava::TextList& given, ToJava::TextList& out) {
    if (!is_array_type(java_type) || (op != MOD_ADD && op != MOD_REMOVE))
        return false;
    // Cuts the five letters of Array: JavaStringArray gives the element type JavaString.
    const std::string element = java_type.substr(0, java_type.size() - 5);
    std::vector<Asn1Value> have, change;
    // Runs on a worker too: a conversion's failure record stays in this frame.
    ExceptionFrame frame;
    const bool keyed = element_keys(element, current, have) && element_keys(element, given, change);
    frame.close();
    if (!keyed)
        return false;
    out.clear();
    auto in = [](const std::vector<Asn1Value>& set, const Asn1Value& v) {
        return std::find(set.begin(), set.end(), v) != set.end();
    };
    // `kept` grows in step with `out`, so a value given twice is added once: adding 2, 3, 3 to 1,
    // 2 gives 1, 2, 3. A removal takes out every equal element: 2 from 2, 1, 2 leaves 1.
    std::vector<Asn1Value> kept;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (op == MOD_REMOVE && in(change, have[i]))
            continue;
        out.push_back(current[i]);
        kept.push_back(have[i]);
    }
    if (op == MOD_ADD) {
        // A set of values: what it holds already is not added twice.
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (in(kept, change[i]))
                continue;
            out.push_back(given[i]);
            kept.push_back(change[i]);
        }
    }
    return true;
}

bool invalid_operator_info(const Oid& attribute, std::int32_t op, Asn1Value& info) {
    info = Asn1Value();
    ExceptionFrame frame;
    // X.711's attribute error status invalidOperator, with the operator refused.
    const bool ok = make_set_info_status(25, attribute, Asn1Value(), info, op);
    frame.close();
    return ok;
}

} // namespace javagw
