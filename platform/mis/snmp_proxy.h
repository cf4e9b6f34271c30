// The MIS's SNMP proxy agents: objects of class "vezuManagementProxyMIB":cmipsnmpProxyAgent
// below the internet class object, held in the tree like any created object, and the device's
// MIB objects below them, which the tree does not hold: their requests become SNMP requests.
//
// Names below a proxy agent follow the name bindings of the SNMP MIB documents: a scalar group
// is <proxy>/<group>Id=NULL (GET and SET of its attributes' instances .0), a table is
// <proxy>/<table>Id=NULL whose first-level subordinates are its rows, found by walking the
// table, and a row is <proxy>/<table>Id=NULL/<entry>Id={ index members } (GET and SET of its
// columns with the index as instance; created and deleted through the row-status column the
// class's behaviour names after CREATEDELETEATT). An attribute is registered as its SNMP
// object, so the documents carry the whole mapping.
#pragma once

#include "mis/cmis_request.h"
#include "mis/mo_tree.h"
#include "mis/snmp_engine.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace meta {
class MetaRepository;
struct ClassDef;
} // namespace meta

namespace mis {

// The proxy agents' class and the object they live below.
extern const Oid snmp_proxy_agent_class;
extern const Oid internet_class_class;
extern const Oid internet_class_id;
// The value of internetClassId of the one internet class object.
extern const Oid internet_class_value;

class SnmpProxy {
public:
    using Reply = std::function<void(std::vector<CmisReply> &&replies)>;

    SnmpProxy(MoTree &tree, const meta::MetaRepository &meta);
    ~SnmpProxy();

    // Adds the internet class object below the local system.
    void build();

    // Takes a request on an object below a proxy agent that the tree does not hold; `reply`
    // then runs with the replies, possibly later: once, or for a table's rows once per part of
    // the walk, the last time with the final reply. False leaves the request to the tree.
    bool take(const CmisRequest &request, Reply reply);

    // A scoped get based at a proxy agent held by the tree, whose scope reaches the first
    // level: the groups and tables of the agent's supported MIBs join `replies` (the tree's
    // answer) before its final reply, each with its class and naming attribute.
    void add_groups(const CmisRequest &request, std::vector<CmisReply> &replies) const;

    struct Entity; // what a class of a MIB document is to the proxy
    struct Target; // a resolved request

private:
    const Entity *entity(const meta::ClassDef &cls);
    bool resolve(const CmisRequest &request, Target &target, CmisReply &error);
    void get(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply);
    void walk(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply);
    void set(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply);
    void create(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply);
    void remove(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply);

    MoTree &tree_;
    const meta::MetaRepository &meta_;
    SnmpEngine engine_;
    std::map<const meta::ClassDef *, std::unique_ptr<Entity>> entities_;
};

} // namespace mis
