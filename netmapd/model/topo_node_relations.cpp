// TopoNode: parents, peers and propagation peers, node creation and deletion, alarm counts and
// the propagation of severities up through parents and to propagation peers.
#include "model/topo_container.h"
#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "probe/probe.h"

#include <algorithm>

namespace {

bool contains(const TopoNode::IdList& list, unsigned int id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

void erase_first(TopoNode::IdList& list, unsigned int id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end())
        list.erase(it);
}

TopoContainer* as_view(TopoNode* node) {
    return node->instance_of(TopoObject::TOPO_CONTAINER) ? static_cast<TopoContainer*>(node)
                                                         : nullptr;
}

bool view_has_child(TopoContainer* view, unsigned int id) {
    for (const TopoViewNode& p : view->get_children())
        if (p.id == id)
            return true;
    return false;
}

} // namespace

// ---- readers ----

const TopoNode::IdList& TopoNode::get_parents_ids() const {
    restore_attr(PARENTS);
    return _parents;
}
const TopoNode::IdList& TopoNode::get_peers_ids() const {
    restore_attr(PEERS);
    return _peers;
}
const TopoNode::IdList& TopoNode::get_prop_peers_ids() const {
    restore_attr(PROP_PEERS);
    return _prop_peers;
}

TopoNode::IdList TopoNode::get_prop_from_peers_ids() const {
    IdList result;
    _db->get_prop_from_peers(result, _id);
    return result;
}

TopoNode::IdList TopoNode::get_all_parents() const {
    IdList all;
    const IdList parents = get_parents_ids();
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        IdList above = find_instance(*it)->get_all_parents();
        all.insert(all.end(), above.begin(), above.end());
        all.push_back(*it);
    }
    return all;
}

void TopoNode::save_parents_ids() {
    if (!_before_image)
        _before_image.reset(copy_instance(*this));
    if (!_before_image->_load_bits[PARENTS]) {
        _before_image->_parents = _parents;
        _before_image->_load_bits[PARENTS] = true;
    }
}

void TopoNode::clear_parents_ids() {
    _parents.clear();
    _load_bits[PARENTS] = true;
}

// ---- parents ----

void TopoNode::set_parents_ids(const IdList& ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        QX_PROBE1(TopoNode_set_parents_ids, "TopoNode behavior setter", *it);
    before_change(PARENTS);
    if (ids.empty() && _id != 0 && _operation != CREATE) {
        delete_instance(_id);
        return;
    }
    const IdList current = _parents;
    for (unsigned int p : current) {
        if (contains(ids, p))
            continue;
        TopoNode* parent = find_instance(p);
        if (TopoContainer* view = as_view(parent))
            view->remove_child_id(_id);
        parent->update_propagated_severity(get_propagated_severity(), CLEARED);
    }
    for (unsigned int p : ids) {
        if (contains(current, p))
            continue;
        TopoContainer* view = as_view(find_instance(p));
        if (!view)
            throw TopoException("TopoNode", "set_parents_ids()",
                                "Parent in specified set not a container");
        if (!view_has_child(view, _id) && _operation != CREATE && instance_of(TOPO_CONTAINER) &&
            _db->is_circular(p, _id))
            throw TopoException("TopoNode", "set_parents_ids()",
                                "Would cause circular relationship");
        view->add_child(*this);
        if (get_propagate_up() && propagation_on())
            view->update_propagated_severity(CLEARED, get_propagated_severity());
    }
    _parents = ids;
    changed(PARENTS);
}

void TopoNode::add_parent_id(unsigned int id) {
    QX_PROBE1(TopoNode_add_parent_id, "TopoNode behavior setter", id);
    before_change(PARENTS);
    if (_operation != CREATE && instance_of(TOPO_CONTAINER) && _db->is_circular(id, _id))
        throw TopoException("TopoNode", "add_parent_id()", "Would cause circular relationship");
    TopoContainer* view = as_view(find_instance(id));
    if (!view)
        throw TopoException("TopoNode", "add_parent_id()", "Parent specified is not a container");
    if (contains(_parents, id))
        return;
    _parents.push_back(id);
    view->add_child(*this);
    changed(PARENTS);
    if (get_propagate_up() && propagation_on())
        view->update_propagated_severity(CLEARED, get_propagated_severity());
}

void TopoNode::remove_parent_id(unsigned int id) {
    QX_PROBE1(TopoNode_remove_parent_id, "TopoNode behavior setter", id);
    before_change(PARENTS);
    erase_first(_parents, id);
    if (_parents.empty())
        delete_instance(_id);
    TopoContainer* view = as_view(find_instance(id));
    if (!view)
        throw TopoException("TopoNode", "remove_parent_id()",
                            "Parent specified is not a container");
    view->remove_child_id(_id);
    changed(PARENTS);
    if (get_propagate_up() && propagation_on())
        view->update_propagated_severity(get_propagated_severity(), CLEARED);
}

// ---- peers ----

void TopoNode::set_peers_ids(const IdList& ids) {
    for (unsigned int id : ids)
        QX_PROBE1(TopoNode_set_peers_ids, "TopoNode behavior setter", id);
    TopoType* type = TopoType::find_instance(get_type_name());
    for (unsigned int id : ids)
        if (!type->is_legal_arc(_db->get_type_name_by_node_id(id)))
            throw TopoException("TopoNode", "set_peers_ids()", "Illegal arc");
    before_change(PEERS);
    changed(PEERS);
    const IdList current = _peers;
    for (unsigned int p : current)
        if (!contains(ids, p))
            find_instance(p)->remove_peer_id_impl(_id);
    for (unsigned int p : ids) {
        if (contains(current, p))
            continue;
        TopoNode* other = find_instance(p);
        if (!contains(other->get_peers_ids(), _id))
            other->add_peer_id_impl(_id);
    }
    _peers = ids;
}

void TopoNode::add_peer_id(unsigned int id) {
    QX_PROBE1(TopoNode_add_peer_id, "TopoNode behavior setter", id);
    TopoType* type = TopoType::find_instance(get_type_name());
    if (!type->is_legal_arc(_db->get_type_name_by_node_id(id)))
        throw TopoException("TopoNode", "add_peer_id()", "Illegal peer");
    TopoNode* other = find_instance(id);
    if (!contains(other->get_peers_ids(), _id))
        other->add_peer_id_impl(_id);
    add_peer_id_impl(id);
}

void TopoNode::remove_peer_id(unsigned int id) {
    QX_PROBE1(TopoNode_remove_peer_id, "TopoNode behavior setter", id);
    find_instance(id)->remove_peer_id_impl(_id);
    remove_peer_id_impl(id);
}

void TopoNode::add_peer_id_impl(unsigned int id) {
    QX_PROBE1(TopoNode_add_peer_id_impl, "TopoNode behavior setter", id);
    before_change(PEERS);
    _peers.push_back(id);
    changed(PEERS);
}

void TopoNode::remove_peer_id_impl(unsigned int id) {
    QX_PROBE1(TopoNode_remove_peer_id_impl, "TopoNode behavior setter", id);
    before_change(PEERS);
    erase_first(_peers, id);
    changed(PEERS);
}

void TopoNode::set_prop_peers_ids(const IdList& ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        QX_PROBE1(TopoNode_set_prop_peers_ids, "TopoNode behavior setter", *it);
    before_change(PROP_PEERS);
    _prop_peers = ids;
    changed(PROP_PEERS);
}

void TopoNode::add_prop_peer_id(unsigned int id) {
    QX_PROBE1(TopoNode_add_prop_peer_id, "TopoNode behavior setter", id);
    before_change(PROP_PEERS);
    _prop_peers.push_back(id);
    changed(PROP_PEERS);
}

void TopoNode::remove_prop_peer_id(unsigned int id) {
    QX_PROBE1(TopoNode_remove_prop_peer_id, "TopoNode behavior setter", id);
    before_change(PROP_PEERS);
    erase_first(_prop_peers, id);
    changed(PROP_PEERS);
}

// ---- creation and deletion ----

TopoNode* TopoNode::create_instance(const std::string& name, const std::string& type,
                                    const IdList& parents, const IdList& peers,
                                    const IdList& prop_peers) {
    QX_PROBE2(TopoNode_create_instance, "TopoNode behavior factory", name.c_str(), type.c_str());
    TopoDB* db = TopoDB::get_instance();
    unsigned int id = db->generate_node_id();
    Class c = TopoType::find_instance(type)->get_implementor();
    std::unique_ptr<TopoNode> owned(make_of_class(c, id));
    TopoNode* node = owned.get();
    node->_load_bits.assign(NUM_ATTRS, true);
    node->set_operation(CREATE);
    // In the working set before the relations, so that a failure below leaves it owned.
    _cache[id] = owned.release();
    node->set_name(name);
    node->set_type_name(type);
    node->set_parents_ids(parents);
    node->set_peers_ids(peers);
    node->set_prop_peers_ids(prop_peers);
    TopoTransaction::add_node(*node);
    return node;
}

void TopoNode::delete_instance(unsigned int id) {
    QX_PROBE1(TopoNode_delete_instance, "TopoNode behavior factory", id);
    TopoNode* node = find_instance(id);
    if (node->_operation == DELETE)
        return; // already detached in this transaction
    node->restore_attr(NAME);
    node->restore_attr(MO_SET);
    node->set_operation(DELETE);
    TopoTransaction::add_node(*node);
    if (node->get_propagate_up() && propagation_on())
        node->set_severity(CLEARED);
    if (TopoContainer* view = as_view(node)) {
        const IdList children = view->get_children_ids();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            find_instance(*it)->remove_parent_id(id);
    }
    node->restore_attr(PARENTS);
    node->save_parents_ids();
    const IdList parents = node->_parents;
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        TopoContainer* view = as_view(find_instance(*it));
        if (view && view_has_child(view, id))
            view->remove_child_id(id);
    }
    node->clear_parents_ids();
    const IdList peers = node->get_peers_ids();
    for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
        TopoNode* other = find_instance(*it);
        if (contains(other->get_peers_ids(), id))
            other->remove_peer_id_impl(id);
        node->remove_peer_id_impl(*it);
    }
    for (unsigned int from : node->get_prop_from_peers_ids())
        find_instance(from)->remove_prop_peer_id(id);
    node->restore_attr(PROP_PEERS);
    while (!node->_prop_peers.empty())
        node->remove_prop_peer_id(node->_prop_peers.back());
    // A node made in this transaction and deleted again has nothing to write: the commit
    // would otherwise insert it, since a pending creation outlasts a deletion.
    if (node->_operation == CREATE)
        node->_operation = NONE;
}

// ---- alarm counts and severities ----

TopoNode::Severity TopoNode::calculate_severity(const int counts[5]) {
    if (counts[CRITICAL] > 0)
        return CRITICAL;
    if (counts[MAJOR] > 0)
        return MAJOR;
    if (counts[MINOR] > 0)
        return MINOR;
    if (counts[WARNING] > 0)
        return WARNING;
    if (counts[INDETERMINATE] > 0)
        return INDETERMINATE;
    return CLEARED;
}

void TopoNode::change_alarm_counts(const int deltas[5]) {
    QX_PROBE4(TopoNode_change_alarm_counts, "TopoNode behavior alarm", deltas[CRITICAL],
              deltas[MAJOR], deltas[MINOR], deltas[WARNING]);
    restore_attr(ALARM_COUNT);
    restore_attr(SEVERITY);
    before_change(ALARM_COUNT);
    before_change(SEVERITY);
    bool touched = false;
    for (int s = 0; s < 5; ++s) {
        if (deltas[s] > 0) {
            _alarm_count[s] += deltas[s];
            touched = true;
        } else if (deltas[s] < 0 && _alarm_count[s] > 0) {
            _alarm_count[s] = std::max(0, _alarm_count[s] + deltas[s]);
            touched = true;
        }
    }
    if (!touched)
        return;
    changed(ALARM_COUNT);
    Severity now = calculate_severity(_alarm_count);
    if (now != _severity) {
        Severity old = _severity;
        _severity = now;
        changed(SEVERITY);
        update_propagated_severity(old, now);
    }
}

void TopoNode::clear_alarm_count(Severity s) {
    QX_PROBE1(TopoNode_clear_alarm_count, "TopoNode behavior setter", static_cast<int>(s));
    if (s < INDETERMINATE || s > WARNING)
        throw TopoException("TopoNode", "clear_alarm_count()",
                            "No alarm count for severity " + std::to_string(s));
    before_change(ALARM_COUNT);
    int deltas[5] = {0, 0, 0, 0, 0};
    deltas[s] = -_alarm_count[s];
    change_alarm_counts(deltas);
    changed(ALARM_COUNT);
}

void TopoNode::set_severity(Severity s) {
    QX_PROBE1(TopoNode_set_severity, "TopoNode behavior setter", static_cast<int>(s));
    before_change(SEVERITY);
    _severity = s;
    changed(SEVERITY);
    if (get_propagate_up() && propagation_on() && _operation != CREATE)
        restore_attr(PROPAGATED_SEVERITY);
    if (!_before_image->_load_bits[PROPAGATED_SEVERITY]) {
        _before_image->_propagated_severity = _propagated_severity;
        _before_image->_load_bits[PROPAGATED_SEVERITY] = true;
    }
    update_propagated_severity(_before_image->_propagated_severity, s);
}

void TopoNode::set_propagated_severity(Severity s) {
    QX_PROBE1(TopoNode_set_propagated_severity, "TopoNode behavior setter", static_cast<int>(s));
    before_change(PROPAGATED_SEVERITY);
    _propagated_severity = s;
    changed(PROPAGATED_SEVERITY);
}

void TopoNode::set_propagate_up(int v) {
    QX_PROBE1(TopoNode_set_propagate_up, "TopoNode behavior setter", v);
    before_change(PROPAGATE_UP);
    _propagate_up = v;
    changed(PROPAGATE_UP);
    if (_before_image->_propagate_up == v)
        return;
    Severity prop = get_propagated_severity();
    Severity oldsev = prop, newsev = CLEARED;
    if (v != 0 && propagation_on())
        std::swap(oldsev, newsev);
    const IdList parents = get_parents_ids();
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
        find_instance(*it)->update_propagated_severity(oldsev, newsev);
    const IdList peers = get_prop_peers_ids();
    for (auto it = peers.rbegin(); it != peers.rend(); ++it)
        find_instance(*it)->update_propagated_severity(oldsev, newsev);
}

void TopoNode::update_propagated_severity(Severity oldsev, Severity newsev) {
    const char* keys = "TopoNode behavior alarm propagation";
    QX_PROBE3(TopoNode_update_propagated_severity_start, keys, _id, static_cast<int>(oldsev),
              static_cast<int>(newsev));
    Severity prop = get_propagated_severity();
    QX_PROBE1(TopoNode_update_propagated_severity_1, keys, static_cast<int>(prop));
    if (_sc[prop] < _sc[oldsev]) {
        prop = oldsev;
        QX_PROBE1(TopoNode_update_propagated_severity_2, keys, static_cast<int>(prop));
    }
    Severity candidate;
    if (_sc[newsev] >= _sc[prop]) {
        candidate = newsev;
        QX_PROBE1(TopoNode_update_propagated_severity_3, keys, static_cast<int>(candidate));
    } else if (oldsev == prop) {
        QX_PROBE(TopoNode_update_propagated_severity_4, keys);
        candidate = CLEARED;
        if (propagation_on()) {
            auto feed = [&](unsigned int id) {
                TopoNode* n = find_instance(id);
                if (n->get_propagate_up()) {
                    Severity s = n->get_propagated_severity();
                    if (_sc[s] > _sc[candidate])
                        candidate = s;
                }
            };
            if (TopoContainer* view = as_view(this)) {
                const IdList children = view->get_children_ids();
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    feed(*it);
            }
            const IdList from = get_reverse_prop_peers_ids(_id);
            for (auto it = from.rbegin(); it != from.rend(); ++it)
                feed(*it);
        }
    } else {
        candidate = prop;
        QX_PROBE1(TopoNode_update_propagated_severity_5, keys, static_cast<int>(candidate));
    }
    Severity own = get_severity();
    Severity value = _sc[candidate] > _sc[own] ? candidate : own;
    if (value == prop) {
        QX_PROBE1(TopoNode_update_propagated_severity_no_change, keys, _id);
        return;
    }
    // The before image keeps the value the transaction started with, for the change report.
    before_change(PROPAGATED_SEVERITY);
    _propagated_severity = value;
    QX_PROBE1(TopoNode_update_propagated_severity_changed, keys, static_cast<int>(value));
    changed(PROPAGATED_SEVERITY);
    if (get_propagate_up() && propagation_on()) {
        const IdList parents = get_parents_ids();
        for (auto it = parents.rbegin(); it != parents.rend(); ++it)
            find_instance(*it)->update_propagated_severity(prop, value);
        const IdList peers = get_prop_peers_ids();
        for (auto it = peers.rbegin(); it != peers.rend(); ++it)
            find_instance(*it)->update_propagated_severity(prop, value);
    }
    QX_PROBE1(TopoNode_update_propagated_severity_done, keys, _id);
}
