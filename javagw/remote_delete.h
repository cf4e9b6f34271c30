// RemoteDelete: an M-DELETE of objects inside a Java agent. The plain form removes the one MBean
// the request names; the scoped form removes every object of the agent's classes that the
// request's filter selects (and that the request may reach) and answers one reply per object.
#pragma once

#include "remote_scope.h"
#include "torq_remote.h"

#include <string>
#include <vector>

namespace javagw {

class RemoteDelete : public Remote {
public:
    RemoteDelete(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& extra,
                 const AgentRecord& record);

    bool start_del_req(PendingRequest* req) override;
    bool start_del_scoped_req();
    void external_call(ToJava& bridge) override;
    void external_scoped_call(ToJava& bridge);
    void call_done() override;
    void scoped_call_done();

    std::vector<ScopedClass> scope_list;
    ScopePass pass = ScopePass::list_and_act;

private:
    void delete_listed(ToJava& bridge);
};

} // namespace javagw
