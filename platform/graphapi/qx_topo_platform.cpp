// The library's entry: the session, the type cache and the searches over the MIS.
#include "graphapi/qx_topo_platform.h"

#include "graphapi/qx_object.h"
#include "graphapi/qx_topo_node.h"
#include "vqa/album.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/platform.h"

#include <algorithm>

namespace {

// Answers questions about topology types, nodes and agents over one MIS session. initialize()
// stores the session, and the searches check ready() before they open an album or image and build
// their names under local_system_name(). What is read of the types lands in types_; type_info()
// adds a missing type on demand, and type_class() and derives_from() climb through it from a type
// to its bases. Searches report a QXStatus, while the lookups by type name answer null, false or
// TYPE_UNKNOWN when a type cannot be read.
struct BuiltIn {
    const char* name;
    QXTopoPlatform::TypeClass type_class;
};

// The server's built-in type names, compared exactly in this order.
constexpr BuiltIn built_in_types[] = {
    {"Array", QXTopoPlatform::TYPE_ARRAY},
    {"Monitor", QXTopoPlatform::TYPE_MONITOR},
    {"BusContainer", QXTopoPlatform::TYPE_BUS_CONTAINER},
    {"Bus", QXTopoPlatform::TYPE_BUS},
    {"Container", QXTopoPlatform::TYPE_CONTAINER},
    {"LinkContainer", QXTopoPlatform::TYPE_CONTAINER},
    {"Brannock", QXTopoPlatform::TYPE_NODE},
    {"Device", QXTopoPlatform::TYPE_NODE},
    {"Link", QXTopoPlatform::TYPE_NODE},
};

// The result points into the static table, so it stays valid for the life of the process. Null
// means the name is not built in; case counts, so "bus" does not match "Bus".
const BuiltIn* built_in(const std::string& name) {
    for (const BuiltIn& b : built_in_types)
        if (name == b.name)
            return &b;
    return nullptr;
}

// Deep enough for any real hierarchy; a cycle of base types ends here.
constexpr int max_type_depth = 64;

// Call this right after the failed operation, because the connection state at this moment picks
// the code. `what` appears in the text only when the session is gone; otherwise the error's own
// text goes out alone.
QXStatus failure_of(const Error& e, const std::string& what) {
    std::string text = e.get_error_string();
    if (!QXTopoPlatform::instance().platform() ||
        !QXTopoPlatform::instance().platform()->connected())
        return {QX_NO_CONNECTION, "The connection to the MIS is lost (" + what + "): " + text};
    return {QX_MIS_ERROR, text};
}

} // namespace

QXTopoPlatform& QXTopoPlatform::instance() {
    static QXTopoPlatform the_platform;
    return the_platform;
}

QXStatus QXTopoPlatform::ready() const {
    // This test must come first, since the next one dereferences platform_. The empty system name
    // is refused last, so callers that pass ready() can put the name into a DN without testing it.
    if (!platform_)
        return {QX_NOT_INITIALIZED, "The topology library has not been initialized"};
    if (!platform_->connected())
        return {QX_NO_CONNECTION, "Not connected to the MIS"};
    if (local_system_name().empty())
        return {QX_BAD_NAME, "The MIS's system name cannot be put into a name"};
    return {};
}

QXStatus QXTopoPlatform::initialize(Platform& platform, int mode) {
    // Kept as a bare pointer, so the session must outlive its use here. It is stored before
    // ready() is asked, so initialized() is true even when this call returns an error.
    platform_ = &platform;
    // Types read on an earlier session may not exist on this one.
    types_.clear();
    QXStatus s = ready();
    if (!s)
        return s;
    // The list itself is thrown away; the call is made because find_all_types() fills types_ on
    // the way.
    if (mode == 1) {
        std::vector<QXTopoTypeDn> all;
        return find_all_types(all);
    }
    return {};
}

std::string QXTopoPlatform::local_system_name() const {
    if (!platform_)
        return {};
    vqa_detail::ensure_names(*platform_);
    const std::string& system = dn_local_system();
    // A name that cannot stand between quotes is turned into an empty one, which ready() reports
    // as QX_BAD_NAME.
    return qx_names::quotable(system) ? system : std::string();
}

bool QXTopoPlatform::read_type(Image& image, std::string& name, TypeInfo& info) {
    if (!qx_values::read_text(image.get_raw(DataUnit("topoTypeId")).get_value(), name))
        return false;
    // The results of the list reads below are ignored, so the lists start empty and cannot keep
    // entries of a type the caller read before.
    info = TypeInfo();
    qx_values::read_text_list(image.get_raw(DataUnit("topoTypeDerivedFrom")).get_value(),
                              info.derived_from);
    qx_values::read_text_list(image.get_raw(DataUnit("topoTypeLegalChildren")).get_value(),
                              info.legal_children);
    // Types nobody gave user data attributes hold no list.
    qx_values::read_text_list(image.get_raw(DataUnit("topoTypeUserDataAttrs")).get_value(),
                              info.user_data_attributes);
    return true;
}

QXStatus QXTopoPlatform::find_all_types(std::vector<QXTopoTypeDn>& types) {
    types.clear();
    QXStatus s = ready();
    if (!s)
        return s;
    const std::string system = local_system_name();
    Album album(DataUnit("QXTopoTypes"), *platform_);
    if (!album.set_derivation(DataUnit(qx_names::system_prefix(system) + "/topoTypeDBId=NULL/*")))
        return {QX_BAD_NAME, album.get_error_string()};
    if (!album.derive())
        return failure_of(album, "types");
    // Cleared only once the search has succeeded, so a failed one leaves the known types in place.
    // Pointers handed out by type_info() end here.
    types_.clear();
    for (AlbumImage* i = album.first_image(); i; i = i->next_image()) {
        std::string name;
        TypeInfo info;
        if (!read_type(*i, name, info))
            continue;
        types_[name] = info;
        types.emplace_back(system, name);
    }
    return {};
}

// The pointer leads into types_: adding other types does not move it, but forget_type(),
// find_all_types() and initialize() can end it. Failures are not cached, so the next call for that
// name asks the MIS again.
const QXTopoPlatform::TypeInfo* QXTopoPlatform::type_info(const std::string& name) {
    auto it = types_.find(name);
    if (it != types_.end())
        return &it->second;
    if (!ready() || name.empty() || !qx_names::quotable(name))
        return nullptr;
    // Not known yet (read lazily, or created since the types were read): ask for this one.
    QXTopoTypeDn dn(local_system_name(), name);
    Image image(DataUnit(dn.text()), DataUnit("topoType"), *platform_);
    if (!image.boot() || !image.exists())
        return nullptr;
    std::string read_name;
    TypeInfo info;
    // The entry is filed under the name asked for, so the object that answered must carry exactly
    // that name.
    if (!read_type(image, read_name, info) || read_name != name)
        return nullptr;
    return &(types_[name] = info);
}

void QXTopoPlatform::remember_type(const std::string& name, const TypeInfo& info) {
    types_[name] = info;
}

void QXTopoPlatform::forget_type(const std::string& name) {
    types_.erase(name);
}

// The first rule that fits decides: the type's own name, then a built-in name among its direct
// bases, then the class of the first base, then the legal children. With bases {"plain", "Array"}
// the result is TYPE_ARRAY, although "plain" stands first.
QXTopoPlatform::TypeClass
QXTopoPlatform::class_of(const std::string& name, const TypeInfo& info,
                         TypeClass (*base_class)(const std::string&, void*), void* client) {
    if (const BuiltIn* b = built_in(name))
        return b->type_class;
    for (const auto& base : info.derived_from)
        if (const BuiltIn* b = built_in(base))
            return b->type_class;
    if (!info.derived_from.empty()) {
        // Later bases are not asked; they count only when they are built in themselves. An unknown
        // first base falls through to the legal children, whereas a known one makes them
        // irrelevant.
        TypeClass c = base_class(info.derived_from.front(), client);
        if (c != TYPE_UNKNOWN)
            return c;
    }
    return info.legal_children.empty() ? TYPE_NODE : TYPE_CONTAINER;
}

QXTopoPlatform::TypeClass QXTopoPlatform::type_class_depth(const std::string& name, int depth) {
    if (const BuiltIn* b = built_in(name))
        return b->type_class;
    // Depths 0 to 64 are looked up and 65 answers TYPE_UNKNOWN. In a cycle the type at depth 64 is
    // then classed by its own legal children, so the outcome is a node or a container.
    if (depth > max_type_depth)
        return TYPE_UNKNOWN;
    const TypeInfo* info = type_info(name);
    if (!info)
        return TYPE_UNKNOWN;
    // class_of() takes a plain function pointer, which a capturing lambda cannot become, so the
    // state travels through `client`. It may live on the stack because class_of() uses it only
    // during the call.
    struct Walk {
        QXTopoPlatform* self;
        int depth;
    } walk{this, depth + 1};
    // The recursion can add entries to types_ through type_info(), so the walk works on its own
    // copy.
    const TypeInfo copy = *info;
    return class_of(
        name, copy,
        [](const std::string& base, void* c) {
            auto* w = static_cast<Walk*>(c);
            return w->self->type_class_depth(base, w->depth);
        },
        &walk);
}

QXTopoPlatform::TypeClass QXTopoPlatform::type_class(const std::string& name) {
    return type_class_depth(name, 0);
}

// Follows all bases, unlike class_of(), which climbs through the first. A name counts as its own
// ancestor, and the comparison comes before the lookup, so derives_from("Link", "Link") is true
// without reading the type.
bool QXTopoPlatform::derives_from(const std::string& name, const std::string& ancestor) {
    std::vector<std::string> todo{name};
    std::vector<std::string> seen;
    while (!todo.empty() && seen.size() < 1000) {
        std::string t = todo.back();
        todo.pop_back();
        if (t == ancestor)
            return true;
        // Ends cycles of base types and spares a second lookup of a base reached by two ways.
        if (std::find(seen.begin(), seen.end(), t) != seen.end())
            continue;
        seen.push_back(t);
        if (const TypeInfo* info = type_info(t))
            todo.insert(todo.end(), info->derived_from.begin(), info->derived_from.end());
    }
    return false;
}

QXStatus QXTopoPlatform::find_nodes_by_name(const std::string& name,
                                            std::vector<QXTopoNodeDn>& nodes,
                                            const std::vector<std::string>& types) {
    nodes.clear();
    QXStatus s = ready();
    if (!s)
        return s;
    const bool path = !name.empty() && name.front() == '/';
    // The server is asked for the last part alone: "/net/lab/r1" is looked up as "r1", and the
    // full path is compared further down.
    const std::string node_name = path ? name.substr(name.rfind('/') + 1) : name;
    const std::string system = local_system_name();
    Image db(DataUnit(qx_names::system_prefix(system) + "/topoNodeDBId=NULL"),
             DataUnit("topoNodeDB"), *platform_);
    Morf info(Syntax(DataUnit("QX-META-ASN1.NodeName")));
    info.set_value(qx_values::text(node_name));
    Morf reply = db.call_raw(DataUnit("topoNodeGetByName"), info);
    if (!reply.has_value())
        return failure_of(db, "find nodes by name");
    std::vector<long> ids;
    if (!qx_values::read_int_list(reply.get_value(), ids))
        return {QX_BAD_VALUE, "The node ids of the name " + node_name + " do not decode"};
    // Gives the caller the nodes in ascending id order.
    std::sort(ids.begin(), ids.end());
    for (long id : ids) {
        QXTopoNodeDn dn(system, id);
        // A plain name without a type filter needs no attributes, so its nodes are returned
        // without being loaded.
        if (path || !types.empty()) {
            QXTopoNode node(dn);
            // One node that fails to load ends the whole search with its status; nodes accepted
            // before it stay in `nodes`.
            if (!(s = node.load_some_attributes(QXTopoNode::get_valid_attributes(0, 1))))
                return s;
            if (!types.empty()) {
                std::string type;
                node.get_type_name(type);
                if (std::find(types.begin(), types.end(), type) == types.end())
                    continue;
            }
            if (path) {
                std::vector<std::string> paths;
                if (!(s = node.get_topology_pathnames(paths)))
                    return s;
                if (std::find(paths.begin(), paths.end(), name) == paths.end())
                    continue;
            }
        }
        nodes.push_back(dn);
    }
    return {};
}

// Has no status to return, so a failure just shortens the list: without a connection or an agent
// table it holds at most the local name.
std::vector<std::string> QXTopoPlatform::system_names() {
    std::vector<std::string> names;
    const std::string local = local_system_name();
    if (!local.empty())
        names.push_back(local);
    if (!ready())
        return names;
    Album album(DataUnit("QXAgentTable"), *platform_);
    if (!album.set_derivation(
            DataUnit(qx_names::system_prefix(local) + "/agentTableType=\"CMIP\"/*")) ||
        !album.derive())
        return names;
    for (AlbumImage* i = album.first_image(); i; i = i->next_image()) {
        std::vector<Asn1Value> dns;
        components_of(i->get_raw(DataUnit("managedDNs")).get_value(), dns);
        for (const auto& dn : dns) {
            std::vector<Asn1Value> rdns;
            if (!dn_rdns(dn, rdns) || rdns.size() != 1)
                continue;
            // Another MIS is an entry that manages a whole system.
            std::string text = oi2fdn(dn_from_rdns(rdns));
            std::size_t first = text.find('"'), last = text.rfind('"');
            if (first == std::string::npos || last <= first)
                continue;
            // Cuts out what lies between the outer quotes: systemId=name:"h" gives h.
            std::string system = text.substr(first + 1, last - first - 1);
            if (std::find(names.begin(), names.end(), system) == names.end())
                names.push_back(system);
        }
    }
    return names;
}

QXStatus QXTopoPlatform::managed_object_to_cmip_agent(const std::string& dn, QXCmipAgentDn& agent) {
    QXStatus s = ready();
    if (!s)
        return s;
    std::string why;
    Asn1Value object = fdn2oi(dn, &why);
    if (object.empty())
        return {QX_BAD_NAME, "The name " + dn + " does not read: " + why};
    const std::string local = local_system_name();
    Album album(DataUnit("QXAgentTable"), *platform_);
    if (!album.set_derivation(
            DataUnit(qx_names::system_prefix(local) + "/agentTableType=\"CMIP\"/*")))
        return {QX_BAD_NAME, album.get_error_string()};
    if (!album.derive())
        return failure_of(album, "agent table");
    // Counts the name components of the best match so far. If managed names of 1 and 3 components
    // both lead to the object, the one with 3 wins in either order; at equal length the first
    // entry found stays.
    std::size_t best = 0;
    std::string best_name;
    for (AlbumImage* i = album.first_image(); i; i = i->next_image()) {
        std::vector<Asn1Value> dns;
        components_of(i->get_raw(DataUnit("managedDNs")).get_value(), dns);
        for (const auto& managed : dns) {
            std::vector<Asn1Value> rdns;
            if (!dn_rdns(managed, rdns) || rdns.size() <= best || !dn_is_prefix(managed, object))
                continue;
            std::string id;
            Asn1Value v = i->get_raw(DataUnit("agentId")).get_value();
            if (!qx_values::read_text(v, id))
                id = i->get_str(DataUnit("agentId")).str();
            // Skipped before `best` is raised, so an entry without an id cannot shut out a shorter
            // match that has one.
            if (id.empty())
                continue;
            best = rdns.size();
            best_name = id;
        }
    }
    if (best_name.empty())
        return {QX_NO_SUCH_OBJECT, "No agent serves " + dn};
    agent = QXCmipAgentDn(local, best_name);
    return {};
}
