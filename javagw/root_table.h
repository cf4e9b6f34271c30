// RootTable: the gateway's root object, the one name it registers with the MIS. It answers a get
// of its three attributes (objectClass, nameBinding, agentTableType), evaluates the request's
// filter on itself, and refuses every other operation.
#pragma once

#include "toolkit/mitauxfilt.h"
#include "torq_mit.h"
#include "vqa/arrays.h"

namespace javagw {

class RootTable final : public LogicalOi {
public:
    RootTable(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& aux1, const Asn1Value& nb,
              const Asn1Value& aux2);
    ~RootTable() override;

    bool start_get_req(PendingRequest* req, Asn1Value& attribute_ids) override;
    bool start_set_req(PendingRequest* req, Asn1Value& modifications) override;
    bool start_cr_req(PendingRequest* req, Asn1Value& attributes) override;
    bool start_del_req(PendingRequest* req) override;
    bool start_action_req(PendingRequest* req, Asn1Value& action_type,
                          Asn1Value& action_info) override;

    OidArray attr_oids;
    Asn1ValueArray attr_values;

private:
    // The operations the root does not support: in a scoped request the objects below it
    // answer; on the root alone the request ends with the unsupported-operation error.
    bool refuse(PendingRequest* req);
};

// The root's name under `host`; null when it cannot be made.
LogicalOi* create_root_table(const char* host);

// A request's filter evaluated on one object's attributes, all answered at once.
class MsgFilter final : public Filter {
public:
    MsgFilter(const Asn1Value& filter, const OidArray& ids, const Asn1ValueArray& values);
    FilterResult result = FILTER_FALSE;

protected:
    char need_type(const Asn1Value& attr) override;
    char need_value(const Asn1Value& attr) override;
    void end_filter(FilterResult r) override { result = r; }

private:
    int index_of(const Asn1Value& attr) const;
    const OidArray& ids_;
    const Asn1ValueArray& values_;
};

} // namespace javagw
