// The CMIS operations the emulator performs, independent of how they travel: a request as the
// managed-object tree reads it and the replies it answers with, error parameters filled the
// way managers expect them by error type.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <vector>

namespace mis {

// Message types: requests, their responses (request + 7) and errors (X.711 code + 14).
enum CmisType : int {
    EVENT_REPORT = 0,
    GET = 1,
    SET = 2,
    ACTION = 3,
    CREATE = 4,
    DELETE = 5,
    CANCEL_GET = 6,
    GET_RES = 8,
    SET_RES = 9,
    ACTION_RES = 10,
    CREATE_RES = 11,
    DELETE_RES = 12,
    CANCEL_GET_RES = 13,
    ERR_NO_SUCH_OBJECT_CLASS = 14,
    ERR_NO_SUCH_OBJECT_INSTANCE = 15,
    ERR_ACCESS_DENIED = 16,
    ERR_SYNC_NOT_SUPPORTED = 17,
    ERR_INVALID_FILTER = 18,
    ERR_NO_SUCH_ATTRIBUTE = 19,
    ERR_INVALID_ATTRIBUTE_VALUE = 20,
    ERR_GET_LIST = 21,
    ERR_SET_LIST = 22,
    ERR_NO_SUCH_ACTION = 23,
    ERR_PROCESSING_FAILURE = 24,
    ERR_DUPLICATE_INSTANCE = 25,
    ERR_NO_SUCH_REFERENCE_OBJECT = 26,
    ERR_NO_SUCH_EVENT_TYPE = 27,
    ERR_NO_SUCH_ARGUMENT = 28,
    ERR_INVALID_ARGUMENT_VALUE = 29,
    ERR_INVALID_SCOPE = 30,
    ERR_INVALID_OBJECT_INSTANCE = 31,
    ERR_MISSING_ATTRIBUTE_VALUE = 32,
    ERR_CLASS_INSTANCE_CONFLICT = 33,
    ERR_COMPLEXITY_LIMITATION = 34,
    ERR_MISTYPED_OPERATION = 35,
    ERR_NO_SUCH_INVOKE_ID = 36,
    ERR_OPERATION_CANCELLED = 37,
    ERR_NOT_SUPPORTED = 38, // an operation the object's class does not support
    ERR_UNRECOGNIZED_OPERATION = 39,
    ERR_RESOURCE_LIMITATION = 45,
};

inline bool is_request_type(int type) {
    return type >= GET && type <= CANCEL_GET;
}
inline bool is_error_type(int type) {
    return type > CANCEL_GET_RES;
}
inline int response_type(int request_type) {
    return request_type + 7;
}

// Scope kinds.
enum ScopeKind : int {
    SCOPE_BASE = 0,
    SCOPE_NTH_LEVEL = 1,
    SCOPE_BASE_TO_LEVEL = 2,
    SCOPE_SUBTREE = 3,
    SCOPE_FIRST_TO_LEVEL = 4,
};

// Modify operators of a set request.
enum ModifyOperator : int { MOD_REPLACE = 0, MOD_ADD = 1, MOD_REMOVE = 2, MOD_DEFAULT = 3 };

struct CmisRequest {
    int type = GET;
    Asn1Value oc;     // [0] OID, or empty; the wildcard class means any
    Asn1Value oi;     // [2] or [4] instance
    Asn1Value ref_oi; // create: the reference object
    int scope_kind = SCOPE_BASE;
    int scope_level = 0;
    Asn1Value filter; // CMISFilter; empty passes everything
    int sync = 0;     // 0 best effort, else atomic
    // get: SET OF AttributeId; set: SET OF ModificationItem; create: SET OF Attribute;
    // action: the action type.
    Asn1Value arg1;
    Asn1Value arg2; // action: the action information
    // Replies of a scoped request are linked replies closed by an empty final reply.
    bool linked_mode() const { return scope_kind != SCOPE_BASE; }
};

struct CmisReply {
    int type = GET_RES;
    bool linked = false;
    Asn1Value oc;
    Asn1Value oi;
    Asn1Value attrs;        // SET OF Attribute
    Asn1Value action_type;  // [2] OID
    Asn1Value action_reply; // the action's reply information
    std::vector<Asn1Value> err_params;
    std::int32_t err_word = 0;
    bool has_err_word = false;
};

// Fills an error reply's parameters from its request: class, instance, scope, filter or invoke
// data by error type, with `first` and `second` where the type has room for them.
void fill_error_params(CmisReply &reply, const CmisRequest &request, const Asn1Value &first = {},
                       const Asn1Value &second = {});

// The CMIS name of an error reply's type ("noSuchObjectInstance" for 15), or null for a type
// that names no error this system answers with.
const char *error_name(int type);

// An error reply of `type` to `request`.
CmisReply make_error_reply(int type, const CmisRequest &request, const Asn1Value &first = {},
                           const Asn1Value &second = {});

// Builders of the small values every reply carries.
Asn1Value oc_value(const Oid &cls);                               // [0] IMPLICIT OID
Asn1Value attribute_id_value(const Oid &id);                      // [0] IMPLICIT OID
Asn1Value attribute_value(const Oid &id, const Asn1Value &value); // SEQ { [0] id, value }
// The OID of an AttributeId or ObjectClass choice ([0] or universal OID); false otherwise.
bool decode_id(const Asn1Value &v, Oid &out);
// A constructed value of `tag` holding `items` as they stand.
Asn1Value constructed_value(Asn1Tag tag, std::initializer_list<Asn1Value> items);
// The components of a constructed value, first to last; none for a primitive value, and those
// before the first that cannot be read.
std::vector<Asn1Value> component_list(const Asn1Value &v);
// The same, false for a primitive value or a component that cannot be read.
bool component_list(const Asn1Value &v, std::vector<Asn1Value> &out);

// The wildcard class that stands for any class in a request.
extern const Oid any_class_oid;

} // namespace mis
