// The access-control engine as the agent toolkit calls it: one request record in, one verdict
// out. Only this narrow interface is fixed here; the engine itself (rules, events, the
// auxiliary server) implements ACE::check_access.
#pragma once

#include "qxutil/qx_exception.h"
#include "vqa/asn1_value.h"
#include "vqa/message.h"

#include <vector>

// Operation codes of the engine.
enum ACEOperation {
    ACE_OP_ACTION = 0,
    ACE_OP_CREATE = 1,
    ACE_OP_DELETE = 2,
    ACE_OP_GET = 3,
    ACE_OP_SET = 4,
};

// Verdicts of 4 or more permit the operation.
inline constexpr int ACE_PERMIT_THRESHOLD = 4;

struct ACEContext {
    std::vector<Asn1Value> items;
};
using ACEComponentList = std::vector<Asn1Value>;

struct ACEGlobals {
    static inline const ACEComponentList null_oc_component_list{};
    static inline const ACEContext null_ace_context{};
};

// One request to check, in the order the engine takes its parts.
struct ACEReqData {
    Asn1Value access_control;
    Asn1Value oc;
    Asn1Value oi;
    int operation = ACE_OP_GET;
    MessScope scope;
    Asn1Value filter;
    const void* reserved1 = nullptr;
    const ACEComponentList* oc_components = &ACEGlobals::null_oc_component_list;
    const void* reserved2 = nullptr;
    ACEContext context;
    int flag = 1;
};

struct ACEResult {
    int verdict = 0;
};

// What the engine throws when it cannot decide.
class ACEException : public QXException {
public:
    using QXException::QXException;
};

class ACE {
public:
    virtual ~ACE() = default;
    virtual ACEResult check_access(const ACEReqData& request) = 0;
};
