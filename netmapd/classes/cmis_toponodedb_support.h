// What the node database's bulk actions share: the wrappers they build to reach the getters and
// setters of other classes, and their failure conventions (a failed step leaves a resource
// limit unless an error is pending; a model error is logged and becomes a processing failure).
#pragma once

#include "cmis_topology_container.h"
#include "model/topo_blob.h"

#include <list>
#include <memory>
#include <vector>

class TopoException;

namespace toponodedb_support {

// A wrapper of another class for one handler; deleted when the handler is done with it.
template <class W> class Wrapper {
public:
    Wrapper(GDMOType type, PendingRequest* request)
        : wrapper_(static_cast<W*>(CMISTopologyContainer::create_object(type, request))) {}
    explicit operator bool() const { return wrapper_ != nullptr; }
    W* get() const { return wrapper_.get(); }
    W* operator->() const { return wrapper_.get(); }

private:
    std::unique_ptr<W> wrapper_;
};

// Always false: the pending error stays, else a resource limit is left pending.
bool step_failed();
// Logs the model's error as "Reason: %s\n" and leaves a processing failure pending; false.
bool model_failed(const TopoException& e);
// The attribute's value from its getter. A getter that gives no value and leaves nothing
// pending has met a model error (it logged the reason): that is a processing failure, so no
// record is ever sent with a component missing.
bool getter_value(AttrGetter getter, CMISTopologyContainer* wrapper, Asn1Value& value);

// The keys of managed objects given by instance name: the complete encoding of each; false
// with an error pending when one cannot be made.
bool instance_keys(const std::vector<Asn1Value>& instances, std::list<TopoBlob>& keys);
// SEQUENCE { INTEGER id, `set` } appended to `result`; false with an error pending.
bool append_id_record(unsigned int id, const Asn1Value& set, Asn1Value& result);

} // namespace toponodedb_support
