// Failure conventions of the node database's bulk actions.
#include "cmis_toponodedb_support.h"

#include "model/topo_exception.h"
#include "topo_server_globals.h"
#include "vqa/except.h"

namespace toponodedb_support {

bool step_failed() {
    return raise_except<ResourceLimX>();
}

bool model_failed(const TopoException& e) {
    topo_error.print(6, "Reason: %s\n", e.to_string().c_str());
    return raise_except<ProcessFailX>();
}

bool getter_value(AttrGetter getter, CMISTopologyContainer* wrapper, Asn1Value& value) {
    value.clear();
    if (getter(wrapper, value) && !value.empty())
        return true;
    if (except_pending())
        return false;
    return raise_failed<ProcessFailX>("getter(wrapper, value)", "cmis_toponodedb_support",
                                      __LINE__);
}

} // namespace toponodedb_support
