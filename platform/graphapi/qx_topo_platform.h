// QXTopoPlatform: the process-wide entry of the topology library on one MIS session: the types
// of the topology server, nodes found by name or path name, the local and remote MIS system
// names, and the agent-table entry that serves a managed object. It keeps what it learnt of the
// types, so that the kind tests of QXTopoType can answer by name.
#pragma once

#include "graphapi/qx_names.h"
#include "graphapi/qx_status.h"

#include <map>
#include <string>
#include <vector>

class Image;
class Platform;

class QXTopoPlatform {
public:
    // What a node of a type is, as the topology server decides it from the type's name, its
    // base types and its legal children.
    enum TypeClass {
        TYPE_UNKNOWN = 0, // no such type
        TYPE_NODE = 1,
        TYPE_CONTAINER = 3,
        TYPE_BUS = 4,
        TYPE_ARRAY = 5,
        TYPE_MONITOR = 6,
        TYPE_BUS_CONTAINER = 7,
    };
    struct TypeInfo {
        std::vector<std::string> derived_from;
        std::vector<std::string> legal_children;
        std::vector<std::string> user_data_attributes;
    };

    static QXTopoPlatform& instance();
    // Lets callers write instance()->call as well as instance().call.
    QXTopoPlatform* operator->() { return this; }

    // Starts the library on a connected session. With `mode` 1 the types are read at once;
    // with 0 they are read when first asked for. A later call starts it again on that session.
    QXStatus initialize(Platform& platform, int mode);
    bool initialized() const { return platform_ != nullptr; }
    Platform* platform() const { return platform_; }

    // Every type of the topology server (read again from the MIS).
    QXStatus find_all_types(std::vector<QXTopoTypeDn>& types);
    // The nodes of a name; a name beginning with '/' is a path name (get_topology_pathnames)
    // and finds the nodes on that path. `types`, when not empty, keeps only nodes of those types.
    QXStatus find_nodes_by_name(const std::string& name, std::vector<QXTopoNodeDn>& nodes,
                                const std::vector<std::string>& types);
    // The system name of the MIS of the session, under which the topology lies.
    std::string local_system_name() const;
    // The local system, then every other MIS the agent table names.
    std::vector<std::string> system_names();
    // The CMIP agent-table entry whose managed names hold the longest prefix of `dn`.
    QXStatus managed_object_to_cmip_agent(const std::string& dn, QXCmipAgentDn& agent);

    // What is known of a type (read from the MIS when not yet known); null for no such type.
    const TypeInfo* type_info(const std::string& name);
    void remember_type(const std::string& name, const TypeInfo& info);
    void forget_type(const std::string& name);
    // The class a node of the type gets; TYPE_UNKNOWN when the type is unknown.
    TypeClass type_class(const std::string& name);
    // The type or one of its ancestors has this name.
    bool derives_from(const std::string& name, const std::string& ancestor);

    // Reads a type's name and what the cache keeps from its image; false when it has no name.
    static bool read_type(Image& image, std::string& name, TypeInfo& info);

    // The class the server gives a type of this name, base types and legal children, where
    // `base_class` answers for a base type (a pure function, shared with the kind tests).
    static TypeClass class_of(const std::string& name, const TypeInfo& info,
                              TypeClass (*base_class)(const std::string&, void*), void* client);

private:
    QXTopoPlatform() = default;
    QXStatus ready() const;
    TypeClass type_class_depth(const std::string& name, int depth);

    Platform* platform_ = nullptr;
    std::map<std::string, TypeInfo> types_;
};
