// TopoNode: the queries answered straight from the database, without loading nodes.
#include "model/mo_mapper.h"
#include "model/topo_container.h"
#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_node.h"
#include "model/topo_type.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace {

void add_unique(std::list<unsigned int>& list, unsigned int id) {
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

std::list<unsigned int> read_id_list(TopoDB* db, const dbkit::Selector& s) {
    std::list<unsigned int> ids;
    dbkit::Reader r = db->read(s);
    while (r()) {
        std::uint32_t id = 0;
        r >> id;
        ids.push_back(id);
    }
    return ids;
}

// Node ids per criterion: at most this many ids are compared in one select.
constexpr std::size_t max_ids_per_select = 100;

} // namespace

std::list<unsigned int> TopoNode::get_by_name(const std::string& name) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_by_name: name: " << name.c_str() << "\n";
    TopoDB* db = TopoDB::get_instance();
    db->_name = name;
    return read_id_list(db, db->_select_nodes_by_name);
}

std::list<unsigned int> TopoNode::get_by_type(const std::string& type_name) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_by_type: " << type_name.c_str() << "\n";
    TopoDB* db = TopoDB::get_instance();
    db->_type_id = db->type_name_to_type_id(type_name);
    return read_id_list(db, db->_select_nodes_by_type);
}

std::list<unsigned int> TopoNode::get_by_mo(const std::list<TopoBlob>& names) {
    if (TopoDebug::BEHAVIOR) {
        TopoDebug::BEHAVIOR << "TopoNode::get_by_mo: ";
        for (const TopoBlob& n : names)
            TopoDebug::BEHAVIOR << static_cast<const void*>(n.data()) << " ";
        TopoDebug::BEHAVIOR << "\n";
    }
    std::list<int> ids;
    for (const TopoBlob& n : names)
        ids.push_back(MOMapper::get_instance()->get_unique_id(n));
    return get_by_mo(ids);
}

std::list<unsigned int> TopoNode::get_by_mo(const std::list<int>& mo_ids) {
    if (TopoDebug::BEHAVIOR) {
        TopoDebug::BEHAVIOR << "TopoNode::get_by_mo: ids=";
        for (int id : mo_ids)
            TopoDebug::BEHAVIOR << id << " ";
        TopoDebug::BEHAVIOR << "\n";
    }
    std::list<unsigned int> result;
    if (is_managed_objects_empty())
        return result;
    TopoDB* db = TopoDB::get_instance();
    for (int mo : mo_ids) {
        db->_mo_id = mo;
        if (auto* cached = db->_moi_cache.find(mo)) {
            db->_moi_cache.make_current(mo);
            for (unsigned int id : *cached)
                add_unique(result, id);
            continue;
        }
        auto list = std::make_unique<std::list<unsigned int>>();
        dbkit::Reader r = db->read(db->_select_nodes_by_mo);
        while (r()) {
            std::uint32_t id = 0;
            r >> id;
            add_unique(*list, id);
            add_unique(result, id);
        }
        db->_moi_cache.add(mo, list.release());
    }
    return result;
}

std::list<MOData> TopoNode::get_modata_by_nodes(int with_names,
                                                const std::list<unsigned int>& ids) {
    if (TopoDebug::BEHAVIOR) {
        TopoDebug::BEHAVIOR << "TopoNode::get_modata_by_nodes: ";
        for (unsigned int id : ids)
            TopoDebug::BEHAVIOR << static_cast<int>(id) << " ";
        TopoDebug::BEHAVIOR << "\n";
    }
    std::list<MOData> result;
    if (ids.empty())
        return result;
    TopoDB* db = TopoDB::get_instance();
    const dbkit::Table& t = db->_managed_objs_table;
    std::vector<int> seen;
    // The ids go in as bound values, a bounded number per select; the answer stays the
    // distinct managed objects of all the nodes.
    auto it = ids.begin();
    while (it != ids.end()) {
        dbkit::Criterion any;
        for (std::size_t n = 0; n < max_ids_per_select && it != ids.end(); ++n, ++it)
            any = any || (t["id"] == dbkit::Expr(*it));
        dbkit::Selector s = db->_database.selector();
        s.distinct();
        s << t["mo_id"];
        s.where(any);
        dbkit::Reader r = db->read(s);
        while (r()) {
            std::int32_t mo = 0;
            r >> mo;
            if (std::find(seen.begin(), seen.end(), mo) != seen.end())
                continue;
            seen.push_back(mo);
            result.emplace_back(mo,
                                with_names ? MOMapper::get_instance()->get_moi(mo) : TopoBlob());
        }
    }
    return result;
}

std::list<unsigned int> TopoNode::get_all_nodes() {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_all_nodes: "
                            << "\n";
    TopoDB* db = TopoDB::get_instance();
    dbkit::Selector s = db->_database.selector();
    s << db->_topo_node_table["id"];
    s.where(dbkit::always_true());
    return read_id_list(db, s);
}

std::list<unsigned int> TopoNode::get_nodes_from(unsigned int first_id, int max_count) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_nodes_from: " << first_id << " " << max_count << "\n";
    if (max_count <= 0)
        return {};
    TopoDB* db = TopoDB::get_instance();
    const dbkit::Expr id = db->_topo_node_table["id"];
    dbkit::Selector s = db->_database.selector();
    s << id;
    s.where(id >= dbkit::Expr(first_id));
    s.order_by(id);
    s.limit(max_count);
    return read_id_list(db, s);
}

std::vector<unsigned int> TopoNode::read_ahead_nodes_from(unsigned int first_id, int max_count) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::read_ahead_nodes_from: " << first_id << " " << max_count
                            << "\n";
    return TopoDB::get_instance()->read_ahead_nodes(first_id, max_count);
}

void TopoNode::forget_read_ahead() {
    if (TopoDB::_instance)
        TopoDB::_instance->forget_read_ahead();
}

bool TopoNode::walk_all_nodes(const std::function<bool(unsigned int)>& visit, int ids_per_page) {
    ids_per_page = std::max(1, ids_per_page);
    struct Forget {
        ~Forget() { forget_read_ahead(); }
    } forget;
    for (unsigned int first = 0;;) {
        const std::vector<unsigned int> ids = read_ahead_nodes_from(first, ids_per_page);
        for (unsigned int id : ids)
            if (!visit(id))
                return false;
        if (ids.size() < static_cast<std::size_t>(ids_per_page) ||
            ids.back() == std::numeric_limits<unsigned int>::max())
            return true;
        first = ids.back() + 1;
    }
}

bool TopoNode::walk_node_records(const std::function<bool(const WalkRecord&)>& visit,
                                 int nodes_per_page) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::walk_node_records: " << nodes_per_page << "\n";
    nodes_per_page = std::max(1, nodes_per_page);
    TopoDB* db = TopoDB::get_instance();
    const dbkit::Table& nodes = db->_topo_node_table;
    const dbkit::Table& family = db->_family_table;
    // A type's name and whether its nodes are views, looked up once per walk.
    std::unordered_map<std::uint32_t, std::pair<std::string, bool>> types;
    auto type_of = [&](std::uint32_t type_id) -> const std::pair<std::string, bool>& {
        auto it = types.find(type_id);
        if (it == types.end()) {
            std::string name = db->type_id_to_type_name(type_id);
            const bool view = db->class_to_is_view(TopoType::find_instance(name)->get_implementor());
            it = types.emplace(type_id, std::make_pair(std::move(name), view)).first;
        }
        return it->second;
    };
    std::vector<WalkRecord> page;
    page.reserve(static_cast<std::size_t>(std::min(nodes_per_page, 4096)));
    std::vector<std::pair<std::int64_t, std::uint32_t>> placed; // one view's (order, child)
    for (unsigned int first = 0;;) {
        page.clear();
        {
            const dbkit::Expr id = nodes["id"];
            dbkit::Selector s = db->_database.selector();
            s << id << nodes["name"] << nodes["type_id"];
            s.where(id >= dbkit::Expr(first));
            s.order_by(id);
            s.limit(nodes_per_page);
            dbkit::Reader r = db->read(s);
            while (r()) {
                WalkRecord& rec = page.emplace_back();
                std::uint32_t node = 0, type_id = 0;
                r >> node >> rec.name >> type_id;
                rec.id = node;
                const auto& type = type_of(type_id);
                rec.type_name = type.first;
                rec.is_view = type.second;
            }
        }
        if (page.empty())
            return true;
        if (std::any_of(page.begin(), page.end(), [](const WalkRecord& r) { return r.is_view; })) {
            // The placements of every view of the page, in one statement. Ordered by the view
            // alone, the key's index serves them without a sort; each view's children are then
            // put in their order here (a stable sort keeps the key's order among equal orders,
            // as the database's sort does).
            const dbkit::Expr parent = family["parent"];
            dbkit::Selector s = db->_database.selector();
            s << parent << family["child"] << family["seq"];
            s.where(parent >= dbkit::Expr(page.front().id) &&
                    parent <= dbkit::Expr(page.back().id));
            s.order_by(parent);
            dbkit::Reader r = db->read(s);
            auto rec = page.end();
            auto place = [&] {
                if (rec == page.end())
                    return;
                std::stable_sort(placed.begin(), placed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                rec->children.reserve(placed.size());
                for (const auto& p : placed)
                    rec->children.push_back(p.second);
                placed.clear();
            };
            auto next = page.begin();
            while (r()) {
                std::uint32_t view = 0, child = 0;
                std::int64_t seq = 0;
                r >> view >> child >> seq;
                if (rec == page.end() || rec->id != view) {
                    place();
                    rec = page.end();
                    while (next != page.end() && next->id < view)
                        ++next;
                    if (next != page.end() && next->id == view && next->is_view)
                        rec = next;
                }
                if (rec != page.end())
                    placed.emplace_back(seq, child);
            }
            place();
        }
        for (WalkRecord& rec : page) {
            // The working set's copy may hold what this transaction changed.
            auto held = _cache.find(rec.id);
            if (held != _cache.end()) {
                TopoNode* n = held->second;
                rec.name = n->get_name();
                rec.type_name = n->get_type_name();
                rec.is_view = db->class_to_is_view(n->get_class());
                rec.children.clear();
                if (rec.is_view) {
                    const IdList ids = static_cast<TopoContainer*>(n)->get_children_ids();
                    rec.children.assign(ids.rbegin(), ids.rend());
                }
            }
            if (!visit(rec))
                return false;
        }
        if (page.size() < static_cast<std::size_t>(nodes_per_page) ||
            page.back().id == std::numeric_limits<unsigned int>::max())
            return true;
        first = page.back().id + 1;
    }
}

int TopoNode::get_managed_object_count() {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_managed_object_count: "
                            << "\n";
    TopoDB* db = TopoDB::get_instance();
    dbkit::Selector s = db->_database.selector();
    s << dbkit::count_all();
    s.from(db->_managed_objs_table);
    s.where(dbkit::always_true());
    dbkit::Reader r = db->read(s);
    if (!r())
        return 0;
    std::int32_t n = 0;
    r >> n;
    return n;
}

TopoNode::IdList TopoNode::get_reverse_prop_peers_ids(unsigned int id) {
    TopoDB* db = TopoDB::get_instance();
    IdList result;
    db->_prop_peer = id;
    const int key = static_cast<int>(id);
    if (auto* cached = db->_reverse_prop_cache.find(key)) {
        db->_reverse_prop_cache.make_current(key);
        for (unsigned int from : *cached)
            if (std::find(result.begin(), result.end(), from) == result.end())
                result.push_back(from);
        return result;
    }
    auto list = std::make_unique<std::list<unsigned int>>();
    dbkit::Reader r = db->read(db->_select_reverse_propagate_peers);
    while (r()) {
        std::uint32_t from = 0;
        r >> from;
        add_unique(*list, from);
        if (std::find(result.begin(), result.end(), from) == result.end())
            result.push_back(from);
    }
    db->_reverse_prop_cache.add(key, list.release());
    return result;
}
