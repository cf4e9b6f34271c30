// TopoNode and TopoBus persistence: their rows in the topology tables, kept in step with the
// committed copy in the node cache.
#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_type.h"
#include "probe/probe.h"

#include <algorithm>

namespace {

// Writes nodes and buses to the topology tables and reads them back, while keeping a second copy
// of each in the node cache. A statement takes its parameters from fields of the shared TopoDB
// object, so these must be set just before it runs, and loading another node can change them. A
// restore takes values first from a read-ahead page, then from the cached copy, and queries only
// for what is left, filling node and copy together. A store writes the attributes whose bits are
// set, passes them on to the copy, and adjusts the reverse lists that lead from propagation peers
// and managed objects back to nodes. Load bits record which values are known, on the node and on
// its copy separately.
BitVec masked(const BitVec& bits, const BitVec& mask) {
    BitVec out(TopoNode::NUM_ATTRS, false);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = test_bit(bits, i) && mask[i];
    return out;
}

bool none(const BitVec& bits) {
    return std::none_of(bits.begin(), bits.end(), [](bool b) { return b; });
}

// Keeps a reverse list free of duplicates when a store inserts again a relation that the list
// already has.
void add_unique(std::list<unsigned int>& list, unsigned int id) {
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

} // namespace

// ---- create ----

void TopoNode::create() {
    TopoDB& db = *_db;
    db._id = _id;
    db._name = _name;
    // The row holds the type's id, not its name; restore translates it back through
    // type_id_to_type_name.
    db._type_id = TopoType::id_for_node(_type_name);
    db._is_view = db.class_to_is_view(_class) ? 1 : 0;
    db._layer = _layer;
    db._state = _state;
    db._propagate_up = _propagate_up;
    db.execute(db._insert_node);
    // What has just been written counts as loaded, so a later getter does not query for it.
    for (Attr a : {NODE_RECORD, NAME, TYPE_NAME, LAYER, STATE, PROPAGATE_UP})
        mark_loaded(a);

    for (unsigned int p : _peers) {
        db._peer = p;
        db.execute(db._insert_peer);
    }
    mark_loaded(PEERS);

    for (unsigned int p : _prop_peers) {
        db._prop_peer = p;
        db.execute(db._insert_propagate_peer);
        // Only a list that is already cached is extended. Starting one here would give a list with
        // this node alone, which would pass for the complete one.
        if (auto* list = db._reverse_prop_cache.find(static_cast<int>(p)))
            add_unique(*list, _id);
    }
    mark_loaded(PROP_PEERS);

    // A node with no alarms and a cleared propagated severity gets no alarm row. _has_alarm_info
    // remembers this, so that store_alarm_info knows whether to insert or to update.
    if (std::any_of(_alarm_count, _alarm_count + 5, [](int c) { return c > 0; }) ||
        _propagated_severity != CLEARED) {
        std::copy(_alarm_count, _alarm_count + 5, db._alarm_counts);
        db._prop_severity = _propagated_severity;
        db.execute(db._insert_alarm_info);
        _has_alarm_info = 1;
    } else {
        _has_alarm_info = 0;
    }
    mark_loaded(ALARM_COUNT);
    mark_loaded(SEVERITY);
    mark_loaded(PROPAGATED_SEVERITY);

    for (int mo : _mo_set) {
        db._mo_id = mo;
        db.execute(db._insert_managed_object);
        _empty_managed_objects = 0;
        if (auto* list = db._moi_cache.find(mo))
            add_unique(*list, _id);
    }
    mark_loaded(MO_SET);

    for (const TopoDisplayStatus& d : _display_status) {
        db._status = d._status;
        db._status_value = d._value;
        db.execute(db._insert_display_status);
    }
    mark_loaded(DISPLAY_STATUS);

    // A null location is stored as the absence of a row, and restore reads it back that way.
    if (_geo_location.is_null == 0) {
        db._latitude = static_cast<float>(_geo_location.latitude);
        db._longitude = static_cast<float>(_geo_location.longitude);
        db.execute(db._insert_geo_location);
    }
    mark_loaded(GEO_LOCATION);

    if (!_user_data.empty()) {
        db._node_data = _user_data;
        db.execute(db._insert_node_user_data);
    }
    mark_loaded(USER_DATA);

    // A bus is not cached here, because its points are not written yet; TopoBus::create does it
    // once they are.
    if (_class == TOPO_NODE)
        db.cache_copy(*this);
}

// ---- remove ----

void TopoNode::remove() {
    TopoDB& db = *_db;
    // The cached copy goes first, then the node's entries in the reverse lists, then the rows.
    db._node_cache.removeAndDestroy(_id);
    for (int mo : _mo_set)
        if (auto* list = db._moi_cache.find(mo))
            list->remove(_id);
    for (unsigned int p : get_prop_peers_ids())
        if (auto* list = db._reverse_prop_cache.find(static_cast<int>(p)))
            list->remove(_id);
    db._id = _id;
    // All these statements use the id set above. The node's own row is deleted last, after the
    // rows that belong to it.
    for (const dbkit::Deleter* d :
         {&db._delete_parent_links, &db._delete_peers, &db._delete_propagate_peers,
          &db._delete_alarm_info, &db._delete_managed_objects, &db._delete_display_status,
          &db._delete_geo_location, &db._delete_node_user_data, &db._delete_node})
        db.execute(*d);
    db._node_type_ids.erase(_id);
}

// ---- restore ----

TopoNode* TopoDB::cached_or_new(const TopoNode& node) {
    // A copy made here is empty and has no load bits, so the caller must fill it and mark each
    // attribute that it fills.
    TopoNode* c = _node_cache.find(node._id);
    if (c) {
        _node_cache.make_current(node._id);
        return c;
    }
    c = TopoNode::make_of_class(node._class, node._id);
    _node_cache.add(c);
    return c;
}

// The cached copy stands for stored state, so it carries no change bits, no before-image and no
// pending operation. It replaces any earlier copy of the same id.
void TopoDB::cache_copy(const TopoNode& node) {
    TopoNode* c = TopoNode::copy_instance(node);
    c->_change_bits.assign(TopoNode::NUM_ATTRS, false);
    c->_before_image.reset();
    c->_operation = TopoObject::NONE;
    _node_cache.removeAndDestroy(node._id);
    _node_cache.add(c);
}

// Takes values from the cached copy, but only where this node has none loaded, so counts or
// severities changed in the running transaction are not overwritten. Severity is loaded in every
// case, whatever the two flags say.
void TopoNode::take_alarm_row(const TopoNode& from, bool counts, bool prop) {
    _has_alarm_info = from._has_alarm_info;
    if (counts && !_load_bits[ALARM_COUNT]) {
        std::copy(from._alarm_count, from._alarm_count + 5, _alarm_count);
        mark_loaded(ALARM_COUNT);
        if (!_load_bits[SEVERITY]) {
            _severity = calculate_severity(_alarm_count);
            mark_loaded(SEVERITY);
        }
    }
    if (!_load_bits[SEVERITY]) {
        // The node's own counts win if it has them, as they may differ from those in the copy.
        _severity = calculate_severity(_load_bits[ALARM_COUNT] ? _alarm_count : from._alarm_count);
        mark_loaded(SEVERITY);
    }
    if (prop && !_load_bits[PROPAGATED_SEVERITY]) {
        _propagated_severity = from._propagated_severity;
        mark_loaded(PROPAGATED_SEVERITY);
    }
}

// Narrows the request step by step: bits are struck from wanted as the read-ahead row and the
// cached copy supply them, and the queries below run only for those that remain.
void TopoNode::restore(const BitVec& bits) {
    TopoDB& db = *_db;
    BitVec wanted = masked(bits, db._node_bits);
    if (none(wanted))
        return;
    // Has to be asked before cached_or_new, which adds an entry and would make the answer true
    // every time.
    bool had = db._node_cache.contains(_id);
    const Attr row_attrs[] = {NODE_RECORD, NAME, TYPE_NAME, LAYER, STATE, PROPAGATE_UP};
    if (!had) {
        // A walk over the whole map read the record with its page: taken from there, without a
        // query and without a copy in the node cache, which the walk would only churn.
        if (const TopoDB::NodeRow* row = db.read_ahead_row(_id);
            row && std::any_of(std::begin(row_attrs), std::end(row_attrs),
                               [&](Attr a) { return wanted[a]; })) {
            // A value the node already holds is kept, but its bit is struck from wanted either
            // way, since no query is needed for it.
            const auto take = [&](Attr a, auto& field, const auto& value) {
                if (!_load_bits[a]) {
                    field = value;
                    mark_loaded(a);
                }
                wanted[a] = false;
            };
            // The row holds all of these columns, so all are taken even when only one was asked
            // for.
            take(NAME, _name, row->name);
            take(TYPE_NAME, _type_name, db.type_id_to_type_name(row->type_id));
            take(LAYER, _layer, row->layer);
            take(STATE, _state, row->state);
            take(PROPAGATE_UP, _propagate_up, row->propagate_up);
            mark_loaded(NODE_RECORD);
            wanted[NODE_RECORD] = false;
            if (none(wanted))
                return;
        }
    }
    TopoNode* c = db.cached_or_new(*this);
    if (had) {
        // Only attributes that the copy has loaded are taken from it; the rest stay in wanted and
        // are queried, which also completes the copy.
        copy(masked(wanted, c->_load_bits));
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (c->_load_bits[i])
                wanted[i] = false;
        if (none(wanted))
            return;
    }
    db._id = _id;
    if (wanted[NAME] || wanted[TYPE_NAME] || wanted[LAYER] || wanted[STATE] ||
        wanted[PROPAGATE_UP] || wanted[NODE_RECORD]) {
        // One query fills the whole record. The copy takes every column, the node only those it
        // has not loaded, so a name changed but not yet stored survives a load of its layer.
        dbkit::Reader r = db.read(db._select_node);
        if (!r())
            throw TopoException("TopoNode", "restore()", "Requested Topo Node does not exist");
        std::int32_t state = 0, up = 0, is_view = 0;
        std::uint32_t type_id = 0;
        std::string name, layer;
        r >> state >> up >> name >> type_id >> layer >> is_view;
        c->_name = name;
        c->_type_name = db.type_id_to_type_name(type_id);
        c->_layer = layer;
        c->_state = state;
        c->_propagate_up = up;
        for (Attr a : {NODE_RECORD, NAME, TYPE_NAME, LAYER, STATE, PROPAGATE_UP}) {
            c->mark_loaded(a);
            if (!_load_bits[a])
                load_attr(*c, a);
        }
    }
    // Fills the copy and the node from the same rows, replacing the lists they had. A node without
    // rows ends with an empty list marked as loaded, so it is not queried again.
    auto read_ids = [&](Attr a, const dbkit::Selector& s, IdList TopoNode::*list) {
        if (!wanted[a])
            return;
        (c->*list).clear();
        (this->*list).clear();
        c->mark_loaded(a);
        mark_loaded(a);
        dbkit::Reader r = db.read(s);
        while (r()) {
            std::uint32_t v = 0;
            r >> v;
            (c->*list).push_back(v);
            (this->*list).push_back(v);
        }
    };
    read_ids(PARENTS, db._select_parents, &TopoNode::_parents);
    read_ids(PEERS, db._select_peers, &TopoNode::_peers);
    read_ids(PROP_PEERS, db._select_propagate_peers, &TopoNode::_prop_peers);

    // The counts and the propagated severity share one row, so a request for any of the three
    // attributes loads them all into the copy.
    if (wanted[ALARM_COUNT] || wanted[SEVERITY] || wanted[PROPAGATED_SEVERITY]) {
        dbkit::Reader r = db.read(db._select_alarm_info);
        int counts[5] = {0, 0, 0, 0, 0};
        std::int32_t prop = CLEARED;
        c->_has_alarm_info = 0;
        if (r()) {
            std::int32_t v[5];
            // The columns come in a different order from the array, whose index is the severity
            // code. A row of 2, 0, 1, 0, 3, 1 gives counts {3, 2, 0, 1, 0} and a propagated
            // severity of CRITICAL.
            r >> v[CRITICAL] >> v[MAJOR] >> v[MINOR] >> v[WARNING] >> v[INDETERMINATE] >> prop;
            std::copy(v, v + 5, counts);
            c->_has_alarm_info = 1;
            // A stored code outside 0 to 5 is read as CLEARED, so the cast below yields a declared
            // severity; 7, for example, becomes CLEARED.
            if (prop < INDETERMINATE || prop > CLEARED)
                prop = CLEARED;
        }
        std::copy(counts, counts + 5, c->_alarm_count);
        // The node's own severity has no column; it is worked out from the counts at each load.
        c->_severity = calculate_severity(counts);
        c->_propagated_severity = static_cast<Severity>(prop);
        for (Attr a : {ALARM_COUNT, SEVERITY, PROPAGATED_SEVERITY})
            c->mark_loaded(a);
        take_alarm_row(*c, true, true);
    }
    if (wanted[MO_SET]) {
        c->_mo_set.clear();
        _mo_set.clear();
        c->mark_loaded(MO_SET);
        mark_loaded(MO_SET);
        dbkit::Reader r = db.read(db._select_managed_objects);
        while (r()) {
            std::int32_t v = 0;
            r >> v;
            c->_mo_set.push_back(v);
            _mo_set.push_back(v);
        }
    }
    if (wanted[DISPLAY_STATUS]) {
        c->_display_status.clear();
        _display_status.clear();
        c->mark_loaded(DISPLAY_STATUS);
        mark_loaded(DISPLAY_STATUS);
        dbkit::Reader r = db.read(db._select_display_status);
        while (r()) {
            std::string status;
            std::int32_t value = 0;
            r >> status >> value;
            c->_display_status.emplace_back(status, value);
            _display_status.emplace_back(status, value);
        }
    }
    if (wanted[GEO_LOCATION]) {
        // The default value has is_null at 1, which stands when no row is found.
        c->_geo_location = TopoGeoLocation{};
        c->mark_loaded(GEO_LOCATION);
        dbkit::Reader r = db.read(db._select_geo_location);
        if (r()) {
            float lat = 0, lon = 0;
            r >> lat >> lon;
            c->_geo_location.latitude = lat;
            c->_geo_location.longitude = lon;
            c->_geo_location.is_null = 0;
        }
        _geo_location = c->_geo_location;
        mark_loaded(GEO_LOCATION);
    }
    if (wanted[USER_DATA]) {
        c->_user_data.clear();
        _user_data.clear();
        c->mark_loaded(USER_DATA);
        mark_loaded(USER_DATA);
        dbkit::Reader r = db.read(db._select_node_user_data);
        if (r()) {
            TopoBlob data;
            r >> data;
            c->_user_data = data;
            _user_data = data;
        }
    }
}

// Reads from the cached copy without any query, and so relies on the caller passing bits that the
// copy has loaded.
void TopoNode::copy(const BitVec& bits) {
    TopoNode* c = &cached_for_copy("TopoNode");
    // PROP_PEERS is the last attribute handled here; higher bits are ignored, and TopoBus::copy
    // deals with the bus points.
    for (std::size_t i = 0; i <= PROP_PEERS; ++i) {
        if (!test_bit(bits, i))
            continue;
        Attr a = static_cast<Attr>(i);
        switch (a) {
        case ALARM_COUNT:
            // The alarm attributes go through take_alarm_row, which also carries over
            // _has_alarm_info and keeps values already loaded. A plain load_attr would do neither.
            take_alarm_row(*c, true, false);
            break;
        case PROPAGATED_SEVERITY:
            take_alarm_row(*c, false, true);
            break;
        case SEVERITY:
            take_alarm_row(*c, false, false);
            break;
        default:
            load_attr(*c, a);
        }
    }
}

// ---- store ----

void TopoNode::store(const BitVec& bits) {
    TopoDB& db = *_db;
    // May be null, as the cache need not hold the node. The rows are written all the same, and
    // each step then skips the copy.
    TopoNode* c = cached();
    if (c)
        db._node_cache.make_current(_id);
    db._id = _id;
    const Attr row_attrs[] = {NAME, TYPE_NAME, LAYER, STATE, PROPAGATE_UP};
    // The changed columns go into a single update, and without any of them no statement runs.
    // NODE_RECORD is not in the list, because it has no column of its own.
    if (std::any_of(std::begin(row_attrs), std::end(row_attrs),
                    [&](Attr a) { return test_bit(bits, a); })) {
        dbkit::Updater u = db._topo_node_table.updater();
        if (test_bit(bits, NAME))
            u.set("name", dbkit::Expr(_name));
        if (test_bit(bits, TYPE_NAME))
            u.set("type_id", dbkit::Expr(TopoType::id_for_node(_type_name)));
        if (test_bit(bits, LAYER))
            u.set("layer", dbkit::Expr(_layer));
        if (test_bit(bits, STATE))
            u.set("state", dbkit::Expr(_state));
        if (test_bit(bits, PROPAGATE_UP))
            u.set("propagate_up", dbkit::Expr(_propagate_up));
        u.where(db._topo_node_table["id"] == dbkit::Expr(_id));
        db.execute(u);
        // The dictionary entry still names the old type, so it is dropped rather than left to give
        // a wrong answer.
        if (test_bit(bits, TYPE_NAME))
            db._node_type_ids.erase(_id);
        for (Attr a : row_attrs)
            if (test_bit(bits, a))
                mark_stored(a, c);
    }
    if (test_bit(bits, PARENTS)) {
        // No row of its own, but the copy now holds what the views write: a rollback must
        // drop it.
        db.note_write();
        mark_stored(PARENTS, c);
    }
    // The rows are deleted and inserted again instead of compared, so their number may grow or
    // shrink freely.
    if (test_bit(bits, PEERS)) {
        db.execute(db._delete_peers);
        for (unsigned int p : _peers) {
            db._peer = p;
            db.execute(db._insert_peer);
        }
        mark_stored(PEERS, c);
    }
    // The reverse lists follow the rows. If the peers were 4 and 7 and are now 7 and 9, the node
    // is added to the list of 9, stays once in that of 7 and is removed from that of 4, wherever
    // those lists are cached.
    if (test_bit(bits, PROP_PEERS)) {
        db._id = _id;
        db.execute(db._delete_propagate_peers);
        for (unsigned int p : _prop_peers) {
            db._prop_peer = p;
            db.execute(db._insert_propagate_peer);
            if (auto* list = db._reverse_prop_cache.find(static_cast<int>(p)))
                add_unique(*list, _id);
        }
        // Drop this node from the reverse entries of the peers it no longer feeds.
        if (_before_image && _before_image->_load_bits[PROP_PEERS])
            for (unsigned int p : _before_image->_prop_peers)
                if (std::find(_prop_peers.begin(), _prop_peers.end(), p) == _prop_peers.end())
                    if (auto* list = db._reverse_prop_cache.find(static_cast<int>(p)))
                        list->remove(_id);
        mark_stored(PROP_PEERS, c);
    }
    // Comes before the alarm step, because losing the last managed object clears the counts which
    // that step writes. The copy's pointer is passed by reference, so the steps below use the one
    // that is valid afterwards.
    if (test_bit(bits, MO_SET))
        store_mo_set(c);
    if (test_bit(bits, ALARM_COUNT) || test_bit(bits, PROPAGATED_SEVERITY))
        store_alarm_info(bits, c);
    if (test_bit(bits, DISPLAY_STATUS)) {
        // The shared id is set again here, since the steps above can load other nodes.
        db._id = _id;
        db.execute(db._delete_display_status);
        for (const TopoDisplayStatus& d : _display_status) {
            db._status = d._status;
            db._status_value = d._value;
            db.execute(db._insert_display_status);
        }
        mark_stored(DISPLAY_STATUS, c);
    }
    if (test_bit(bits, GEO_LOCATION)) {
        db._id = _id;
        db.execute(db._delete_geo_location);
        // For a null location the deletion above is all that is needed.
        if (_geo_location.is_null == 0) {
            db._latitude = static_cast<float>(_geo_location.latitude);
            db._longitude = static_cast<float>(_geo_location.longitude);
            db.execute(db._insert_geo_location);
        }
        mark_loaded(GEO_LOCATION);
        if (c) {
            // What a reload would give: the values narrowed to single precision.
            c->_geo_location = _geo_location;
            if (_geo_location.is_null == 0) {
                c->_geo_location.latitude = static_cast<float>(_geo_location.latitude);
                c->_geo_location.longitude = static_cast<float>(_geo_location.longitude);
            }
            c->mark_loaded(GEO_LOCATION);
        }
    }
    if (test_bit(bits, USER_DATA)) {
        db._id = _id;
        db.execute(db._delete_node_user_data);
        // Empty data leaves no row, which restore reads back as an empty blob.
        if (!_user_data.empty()) {
            db._node_data = _user_data;
            db.execute(db._insert_node_user_data);
        }
        mark_stored(USER_DATA, c);
    }
}

// Picks the narrowest statement that covers the change: insert the row if there is none, else
// update one count, all counts, the propagated severity, or counts and severity together.
void TopoNode::store_alarm_info(const BitVec& bits, TopoNode* c) {
    TopoDB& db = *_db;
    db._id = _id;
    // Which counts changed since the transaction began, in the order of the count array.
    int n = 0, k = 0;
    // With counts {0, 1, 0, 0, 0} before and {0, 2, 0, 0, 0} now, n is 1 and k is 1, which selects
    // the statement for critical alarms. If the earlier counts are not known, all five are taken
    // as changed and n is 5.
    for (int s = 0; s < 5; ++s)
        if (!_before_image || !_before_image->_load_bits[ALARM_COUNT] ||
            _before_image->_alarm_count[s] != _alarm_count[s]) {
            ++n;
            k = s;
        }
    // Both tables are indexed by severity code, like the count array, so k selects the matching
    // statement directly.
    const dbkit::Updater* with_prop[5] = {&db._update_indeterminate_severity,
                                          &db._update_critical_severity, &db._update_major_severity,
                                          &db._update_minor_severity, &db._update_warning_severity};
    const dbkit::Updater* alone[5] = {&db._update_indeterminate, &db._update_critical,
                                      &db._update_major, &db._update_minor, &db._update_warning};
    const bool counts = test_bit(bits, ALARM_COUNT);
    const bool prop = test_bit(bits, PROPAGATED_SEVERITY);
    // All the parameters are set, whichever statement is chosen below.
    std::copy(_alarm_count, _alarm_count + 5, db._alarm_counts);
    db._prop_severity = _propagated_severity;
    if (counts) {
        _severity = calculate_severity(_alarm_count);
        for (Attr a : {ALARM_COUNT, SEVERITY})
            mark_loaded(a);
        if (c) {
            std::copy(_alarm_count, _alarm_count + 5, c->_alarm_count);
            c->_severity = calculate_severity(_alarm_count);
            c->mark_loaded(ALARM_COUNT);
            c->mark_loaded(SEVERITY);
        }
    }
    if (prop) {
        mark_stored(PROPAGATED_SEVERITY, c);
    }
    // The insert writes counts and propagated severity together, so it serves any combination of
    // bits and nothing is left to update.
    if (_has_alarm_info == 0) {
        db.execute(db._insert_alarm_info);
        _has_alarm_info = 1;
        if (c) {
            c->_has_alarm_info = 1;
            // The row now holds both; the copy knows them only when the node did.
            if (!counts && _load_bits[ALARM_COUNT]) {
                std::copy(_alarm_count, _alarm_count + 5, c->_alarm_count);
                c->mark_loaded(ALARM_COUNT);
            }
            if (!prop && _load_bits[PROPAGATED_SEVERITY]) {
                c->_propagated_severity = _propagated_severity;
                c->mark_loaded(PROPAGATED_SEVERITY);
            }
        }
        return;
    }
    // When n is 0 the counts equal the earlier ones, and only the propagated severity is written.
    if (counts && prop) {
        if (n > 1)
            db.execute(db._update_alarm_info);
        else if (n == 1)
            db.execute(*with_prop[k]);
        else
            db.execute(db._update_prop_severity);
    } else if (counts) {
        // With n at 0 no statement runs at all, as the row already holds these counts.
        if (n > 1)
            db.execute(db._update_alarm_counts);
        else if (n == 1)
            db.execute(*alone[k]);
    } else {
        db.execute(db._update_prop_severity);
    }
}

void TopoNode::store_mo_set(TopoNode*& c) {
    TopoDB& db = *_db;
    // The cached copy still has the set as it was before this store, which is how the loss is
    // noticed. That set is copied by value because the copy may be evicted before the reverse
    // lists are adjusted at the end of this block.
    if (_mo_set.empty() && c && c->_load_bits[MO_SET] && !c->_mo_set.empty()) {
        // The node lost its last managed object: its alarm state goes with it.
        const std::vector<int> old_mo_set = c->_mo_set;
        _severity = CLEARED;
        set_severity(CLEARED);
        // If the earlier copy has been evicted, this gives a new, empty one, so the alarm values
        // and their load bits are set on it explicitly.
        c = db.cached_or_new(*this);
        c->_has_alarm_info = _has_alarm_info;
        for (Attr a : {ALARM_COUNT, SEVERITY, PROPAGATED_SEVERITY})
            mark_loaded(a);
        c->_propagated_severity = CLEARED;
        std::fill(_alarm_count, _alarm_count + 5, 0);
        std::fill(c->_alarm_count, c->_alarm_count + 5, 0);
        _severity = c->_severity = CLEARED;
        for (Attr a : {ALARM_COUNT, SEVERITY, PROPAGATED_SEVERITY})
            c->mark_loaded(a);
        // The clearing also affects the nodes above, so their propagated severities are written
        // here, both to the rows and to the copies that are cached.
        const IdList ancestors = get_all_parents();
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
            TopoNode* up = find_instance(*it);
            // Loaded before it is written, so that a stored value is never replaced by the
            // initial one of an object the propagation did not reach.
            up->restore_attr(PROPAGATED_SEVERITY);
            if (TopoNode* uc = db._node_cache.find(*it)) {
                uc->_propagated_severity = up->_propagated_severity;
                uc->mark_loaded(PROPAGATED_SEVERITY);
            }
            up->mark_loaded(PROPAGATED_SEVERITY);
            // The shared id now points at the ancestor, and has to be set back to this node after
            // the loop.
            db._id = *it;
            db._prop_severity = up->_propagated_severity;
            db.execute(db._update_prop_severity);
        }
        // Null if the loads in the loop pushed the copy out; the code below tests for it.
        c = cached();
        std::fill(db._alarm_counts, db._alarm_counts + 5, 0);
        db._id = _id;
        db._prop_severity = CLEARED;
        // Without an alarm row there is nothing to reset, and none is inserted just to hold zeros.
        if (_has_alarm_info)
            db.execute(db._update_alarm_info);
        for (int mo : old_mo_set)
            if (auto* list = db._moi_cache.find(mo))
                list->remove(_id);
    }
    // The copy's set is emptied and then refilled in step with the inserts, so it ends up equal to
    // the rows.
    if (c) {
        c->_mo_set.clear();
        c->mark_loaded(MO_SET);
    }
    db._id = _id;
    db.execute(db._delete_managed_objects);
    for (int mo : _mo_set) {
        db._mo_id = mo;
        db.execute(db._insert_managed_object);
        // Tells is_managed_objects_empty that at least one managed object row has been written.
        _empty_managed_objects = 0;
        if (c)
            c->_mo_set.push_back(mo);
        if (auto* list = db._moi_cache.find(mo))
            add_unique(*list, _id);
    }
    mark_loaded(MO_SET);
}

// ---- bus ----

void store_points(TopoDB* db, unsigned int id, const std::vector<TopoLocation>& points) {
    // Only inserts, so a caller that replaces points must delete the old rows first, as
    // TopoBus::store does.
    db->_id = id;
    for (std::size_t i = 0; i < points.size(); ++i) {
        db->_x = points[i].x;
        db->_y = points[i].y;
        db->_z = points[i].z;
        // The position counts from 0: three points get 0, 1 and 2.
        db->_seq = static_cast<std::int32_t>(i);
        db->execute(db->_insert_bus_point);
    }
}

void read_points(TopoDB* db, unsigned int id, std::vector<TopoLocation>& a,
                 std::vector<TopoLocation>& b) {
    // Both lists are emptied and then filled from the same rows, one for the cached copy and one
    // for the node. They must be different vectors, or each point would be added twice.
    a.clear();
    b.clear();
    db->_id = id;
    dbkit::Reader r = db->read(db->_select_bus_points);
    while (r()) {
        std::int32_t x = 0, y = 0, z = 0;
        r >> x >> y >> z;
        a.emplace_back(x, y, z);
        b.emplace_back(x, y, z);
    }
}

// The cast relies on the source being a bus, which holds because values are copied only between
// nodes of the same class.
void TopoBus::copy_attr(const TopoNode& from, Attr a) {
    if (a == BUS_POINTS)
        _bus_points = static_cast<const TopoBus&>(from)._bus_points;
    else
        TopoNode::copy_attr(from, a);
}

const std::vector<TopoLocation>& TopoBus::get_bus_points() const {
    restore_attr(BUS_POINTS);
    return _bus_points;
}

void TopoBus::set_bus_points(const std::vector<TopoLocation>& points) {
    // The probe fires once per point, from the last to the first, before anything changes; an
    // empty list fires none.
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        QX_PROBE3(TopoBus_set_bus_points, "TopoNode behavior setter", it->x, it->y, it->z);
    before_change(BUS_POINTS);
    _bus_points = points;
    changed(BUS_POINTS);
}

// The base class writes the common rows but leaves a bus uncached, so the copy is made here, when
// the points are written and marked as loaded.
void TopoBus::create() {
    TopoNode::create();
    store_points(_db, _id, _bus_points);
    mark_loaded(BUS_POINTS);
    if (_class == TOPO_BUS)
        _db->cache_copy(*this);
}

// The points go first, while the node's row still exists; the base class then removes everything
// else.
void TopoBus::remove() {
    _db->_id = _id;
    _db->execute(_db->_delete_bus_points);
    TopoNode::remove();
}

void TopoBus::restore(const BitVec& bits) {
    TopoNode::restore(bits);
    if (!test_bit(bits, BUS_POINTS))
        return;
    // The base restore may have returned without touching the cache, so the copy is looked up or
    // made here. The cast holds because a new copy is made from this node's class code.
    auto* c = static_cast<TopoBus*>(_db->cached_or_new(*this));
    if (c->_load_bits[BUS_POINTS]) {
        copy(bits_of(NUM_ATTRS, {BUS_POINTS}));
        return;
    }
    // One query fills both the copy and this node, so the next restore of this bus can do without
    // it while the copy stays cached.
    read_points(_db, _id, c->_bus_points, _bus_points);
    c->mark_loaded(BUS_POINTS);
    mark_loaded(BUS_POINTS);
}

void TopoBus::store(const BitVec& bits) {
    TopoNode::store(bits);
    if (!test_bit(bits, BUS_POINTS))
        return;
    _db->_id = _id;
    _db->execute(_db->_delete_bus_points);
    store_points(_db, _id, _bus_points);
    // The copy is looked up only now, because the base store can load other nodes and evict the
    // one it started with.
    mark_stored(BUS_POINTS, cached());
}

// Handles the bus points alone; the base restore has already copied the common attributes through
// TopoNode::copy.
void TopoBus::copy(const BitVec& bits) {
    const TopoNode& c = cached_for_copy("TopoBus");
    if (test_bit(bits, BUS_POINTS))
        load_attr(c, BUS_POINTS);
}
