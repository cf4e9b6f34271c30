// Failure conventions of the node database's bulk actions.
#include "cmis_toponodedb_support.h"

#include "model/topo_exception.h"
#include "topo_attributes.h"
#include "topo_server_globals.h"
#include "vqa/except.h"

namespace toponodedb_support {

bool step_failed() {
    return raise_except<ResourceLimX>();
}

bool model_failed(const TopoException& e) {
    topo_failure_reason(e.to_string());
    return raise_except<ProcessFailX>();
}

// A getter can return true and still leave `value` empty, so both are tested. Clearing `value`
// first means the emptiness test judges only what this call wrote.
bool getter_value(AttrGetter getter, CMISTopologyContainer* wrapper, Asn1Value& value) {
    value.clear();
    if (getter(wrapper, value) && !value.empty())
        return true;
    if (except_pending())
        return false;
    return raise_failed<ProcessFailX>("getter(wrapper, value)", "cmis_toponodedb_support",
                                      __LINE__);
}

bool instance_keys(const std::vector<Asn1Value>& instances, std::list<TopoBlob>& keys) {
    for (const Asn1Value& oi : instances) {
        // The blob is built in place at the end of the list. When one fails, the entries made so
        // far and the failed one stay in `keys`, so a caller must not use the list after false.
        keys.emplace_back();
        if (!make_blob(oi, keys.back()))
            return step_failed();
    }
    return true;
}

bool append_id_record(unsigned int id, const Asn1Value& set, Asn1Value& result) {
    Asn1Value record, number;
    // The chain stops at the first failed step and touches `result` last, so a record that could
    // not be completed is not appended.
    return (record.start_construct(TAG_SEQ) && number.encode_unsigned(TAG_INT, id) &&
            record.add_component(number) && record.add_component(set) &&
            result.add_component(record)) ||
           step_failed();
}

} // namespace toponodedb_support
