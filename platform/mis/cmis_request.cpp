// Error parameters by error type, and the small values of every reply.
#include "mis/cmis_request.h"

namespace mis {

// Builds the small encoded values that requests, replies and events are made of, reads ids and
// components back out of them, and fills in error replies. An error reply gets its type first,
// because the type decides which parts of the request become its parameters and in what order. The
// reading helpers report failure through their result, so callers can tell malformed input from an
// empty value.
const Oid any_class_oid{std::vector<std::uint32_t>{2, 9, 3, 4, 3, 42}};

namespace {

Asn1Value scope_value(const CmisRequest &request) {
    Asn1Value scope, kind, level;
    kind.encode_int(request.scope_kind);
    level.encode_int(request.scope_level);
    scope.start_construct(TAG_SEQ);
    scope.add_component(kind);
    scope.add_component(level);
    return scope;
}

} // namespace

// Expects reply.type to be set already. A parameter's meaning lies in its position, since
// message_from_reply copies the list by index; an empty first or second therefore still takes its
// place.
void fill_error_params(CmisReply &reply, const CmisRequest &request, const Asn1Value &first,
                       const Asn1Value &second) {
    auto &p = reply.err_params;
    // Types without a case below must end up with no parameters, even if the reply was filled
    // before.
    p.clear();
    switch (reply.type) {
    case ERR_NO_SUCH_OBJECT_CLASS:
        p = {request.oc};
        break;
    case ERR_NO_SUCH_OBJECT_INSTANCE:
    case ERR_DUPLICATE_INSTANCE:
    case ERR_CLASS_INSTANCE_CONFLICT:
        p = {request.oi};
        break;
    case ERR_ACCESS_DENIED:
    case ERR_GET_LIST:
    case ERR_SET_LIST:
    case ERR_NO_SUCH_ACTION:
    case ERR_NO_SUCH_ARGUMENT:
    case ERR_INVALID_SCOPE:
        p = {request.oc, request.oi, first, second};
        break;
    case ERR_SYNC_NOT_SUPPORTED:
        reply.err_word = 1;
        reply.has_err_word = true;
        break;
    case ERR_INVALID_FILTER:
        p = {request.filter};
        break;
    case ERR_NO_SUCH_ATTRIBUTE:
    case ERR_INVALID_ATTRIBUTE_VALUE:
    case ERR_COMPLEXITY_LIMITATION:
    case ERR_UNRECOGNIZED_OPERATION:
        p = {first};
        break;
    case ERR_PROCESSING_FAILURE:
        p = {request.oc, request.oi, first};
        break;
    case ERR_NO_SUCH_REFERENCE_OBJECT:
        p = {request.ref_oi};
        break;
    case ERR_NO_SUCH_EVENT_TYPE:
    case ERR_INVALID_ARGUMENT_VALUE:
        p = {request.oc, first};
        break;
    case ERR_INVALID_OBJECT_INSTANCE:
        p = {first, second};
        break;
    case ERR_MISSING_ATTRIBUTE_VALUE:
        p = {scope_value(request)};
        break;
    case ERR_MISTYPED_OPERATION:
        p = {request.oc, request.oi};
        break;
    case ERR_NO_SUCH_INVOKE_ID:
        // The request's scope and filter travel as parameters, but sync is a plain integer and
        // goes into the error word. The flag is needed because 0, best effort, is a real value
        // here and also the word's default.
        p = {scope_value(request), request.filter};
        reply.err_word = request.sync;
        reply.has_err_word = true;
        break;
    default:
        break;
    }
}

const char *error_name(int type) {
    // X.711's errors in code order from 14, except where the daemons give a number a meaning of
    // their own: 30 action information they cannot take, 34 missing mandatory attributes, 35 an
    // instance name that fits none of theirs, 38 an operation their class refuses, 45 a
    // resource limit. The emulator sends 29 and 31 for the first and third itself.
    static const char *const names[] = {
        "noSuchObjectClass",     "noSuchObjectInstance",  "accessDenied",
        "syncNotSupported",      "invalidFilter",         "noSuchAttribute",
        "invalidAttributeValue", "getListError",          "setListError",
        "noSuchAction",          "processingFailure",     "duplicateManagedObjectInstance",
        "noSuchReferenceObject", "noSuchEventType",       "noSuchArgument",
        "invalidArgumentValue",  "invalidArgumentValue",  "invalidObjectInstance",
        "missingAttributeValue", "classInstanceConflict", "missingAttributeValue",
        "invalidObjectInstance", "noSuchInvokeId",        "operationCancelled",
        "operationNotSupported", "unrecognizedOperation"};
    // The table holds one name for each number from 14 to 39, so the index is the type less 14: 15
    // gives names[1], "noSuchObjectInstance". A name added or removed in the middle would shift
    // all that follow, which is why two numbers may repeat a name. 45 lies beyond the table and is
    // answered separately. The strings are static, so the caller must not free them.
    if (type >= ERR_NO_SUCH_OBJECT_CLASS && type <= ERR_UNRECOGNIZED_OPERATION) {
        return names[type - ERR_NO_SUCH_OBJECT_CLASS];
    }
    return type == ERR_RESOURCE_LIMITATION ? "resourceLimitation" : nullptr;
}

CmisReply make_error_reply(int type, const CmisRequest &request, const Asn1Value &first,
                           const Asn1Value &second) {
    CmisReply reply;
    reply.type = type;
    fill_error_params(reply, request, first, second);
    return reply;
}

// The items are appended in the order given, which fixes the field order of the sequences built
// with it.
Asn1Value constructed_value(Asn1Tag tag, std::initializer_list<Asn1Value> items) {
    Asn1Value v;
    v.start_construct(tag);
    for (const auto &i : items) {
        v.add_component(i);
    }
    return v;
}

// Drops the result that tells a complete list from a broken one; use the two-argument form where a
// malformed value must be noticed.
std::vector<Asn1Value> component_list(const Asn1Value &v) {
    std::vector<Asn1Value> out;
    component_list(v, out);
    return out;
}

bool component_list(const Asn1Value &v, std::vector<Asn1Value> &out) {
    return components_of(v, out);
}

Asn1Value oc_value(const Oid &cls) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), cls);
    return v;
}

Asn1Value attribute_id_value(const Oid &id) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), id);
    return v;
}

// The id comes first and the value second, the order that the filter's read_assertion also relies
// on for its pairs.
Asn1Value attribute_value(const Oid &id, const Asn1Value &value) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    v.add_component(attribute_id_value(id));
    v.add_component(value);
    return v;
}

bool decode_id(const Asn1Value &v, Oid &out) {
    Asn1Tag tag = v.tag();
    if (v.constructed()) {
        // An explicitly tagged choice: the identifier is inside.
        Asn1Value inner;
        // Each call goes one wrapper deeper into the first component, so several layers of tagging
        // are peeled off until a primitive value is reached.
        return v.first_component(inner) && !inner.empty() && decode_id(inner, out);
    }
    if (!(tag == TAG_OID || tag == TAG_CONT(0))) {
        return false;
    }
    Oid oid;
    if (!v.decode_oid(oid) || oid.empty()) {
        return false;
    }
    // Written only on success: after a false result the caller's Oid is as it was.
    out = oid;
    return true;
}

} // namespace mis
