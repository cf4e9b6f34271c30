// TopoType persistence: one topo_type row and the rows of five side tables per type.
#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_type.h"

namespace {

// Translates between the pointers that link types in memory and the ids that link them in the
// tables. create() and store() send each related type as an id through write_id_list(), and
// read_id_list() turns ids back into objects with find_instance(), which may load further types in
// turn. A type pending CREATE gets its id from id_for_write() at the first need. The prepared
// selects take their id from _type_id in the database object, so it has to be set before each of
// their readers is opened.
struct SideTable {
    dbkit::Table TopoDB::*table;
    const char* column;
};

// The order fixes the index that write_id_list() works out from the attribute bit; moving a row
// would send a list to the wrong table.
const SideTable side_tables[] = {
    {&TopoDB::_descendents_table, "descendent"}, // base_of
    {&TopoDB::_ancestors_table, "ancestor"},     // derived_from
    {&TopoDB::_legal_arcs_table, "arc"},         // legal_arcs
    {&TopoDB::_legal_children_table, "child"},   // legal_children
};

// The rows a type writes go through statements built once per database object: the same
// rows, with every value bound, without composing the SQL again for each row.
struct TypeWriter {
    unsigned int generation = 0;
    // From here to data, these are the buffers the statements are bound to: fill them first, then
    // execute.
    std::uint32_t id = 0;
    std::uint32_t other = 0;
    std::string name;
    std::string layer;
    std::int16_t topo_level = 0;
    std::int16_t visible_level = 0;
    std::int32_t method = 0;
    TopoBlob data;
    dbkit::Inserter type_row;
    dbkit::Inserter side[4];
    dbkit::Inserter user_data;

    static TypeWriter& of(TopoDB* db) {
        // The statements are bound to the members of this one object, so it must stay in place.
        // All types share it, so each caller fills the fields right before it executes.
        static TypeWriter w;
        // Another generation means another database object, so the statements are built again from
        // its tables.
        if (w.generation != db->_generation) {
            w.generation = db->_generation;
            w.type_row = db->_topo_type_table.inserter();
            w.type_row.set("id", dbkit::bind(w.id))
                .set("type_name", dbkit::bind(w.name))
                .set("default_layer", dbkit::bind(w.layer))
                .set("max_topo_level", dbkit::bind(w.topo_level))
                .set("max_visible_level", dbkit::bind(w.visible_level))
                .set("draw_method", dbkit::bind(w.method));
            for (int i = 0; i < 4; ++i) {
                w.side[i] = (db->*side_tables[i].table).inserter();
                w.side[i]
                    .set("id", dbkit::bind(w.id))
                    .set(side_tables[i].column, dbkit::bind(w.other));
            }
            w.user_data = db->_type_user_data_table.inserter();
            w.user_data.set("id", dbkit::bind(w.id)).set("data", dbkit::bind(w.data));
        }
        return w;
    }
};

} // namespace

void TopoType::write_id_list(unsigned int id, Attr bit, const std::vector<TopoType*>& list) {
    // LEGAL_ARCS, for example, gives 2, the legal arcs table with its column "arc". Whatever is
    // not one of the first three bits falls through to 3, so only the four list bits may be
    // passed.
    const int side = bit == BASE_OF ? 0 : bit == DERIVED_FROM ? 1 : bit == LEGAL_ARCS ? 2 : 3;
    TypeWriter& w = TypeWriter::of(_db);
    for (TopoType* t : list) {
        const std::uint32_t other = id_for_write(*t);
        w.id = id;
        w.other = other;
        _db->execute(w.side[side]);
    }
}

// A type created in the same unit of work may be named by another new type's rows before its
// own create runs: it gets its id at the first need.
unsigned int TopoType::id_for_write(TopoType& t) {
    // Zero stands for no id yet. The id is kept in _new_id, so the rows of other types and the
    // type's own create() carry the same one.
    if (t._operation == CREATE) {
        if (t._new_id == 0)
            t._new_id = t._db->generate_type_id(t.name);
        return t._new_id;
    }
    return t._db->type_name_to_type_id(t.name);
}

unsigned int TopoType::id_for_node(const std::string& name) {
    auto it = _cache.find(name);
    // Only a type pending CREATE is answered from memory; its name need not have a stored id yet.
    // Other names go to the database object.
    if (it != _cache.end() && it->second->_operation == CREATE)
        return id_for_write(*it->second);
    return TopoDB::get_instance()->type_name_to_type_id(name);
}

// Expects the type to be pending CREATE; otherwise id_for_write() would look up an existing id
// instead of handing out a new one.
void TopoType::create() {
    unsigned int id = id_for_write(*this);
    TypeWriter& w = TypeWriter::of(_db);
    w.id = id;
    w.name = name;
    w.layer = default_layer;
    w.topo_level = max_topo_level;
    w.visible_level = max_visible_level;
    w.method = static_cast<std::int32_t>(draw_method);
    _db->execute(w.type_row);
    write_id_list(id, BASE_OF, base_of);
    write_id_list(id, DERIVED_FROM, derived_from);
    write_id_list(id, LEGAL_ARCS, legal_arcs);
    write_id_list(id, LEGAL_CHILDREN, legal_children);
    // Empty data gets no row, and restore() reads a missing row as empty data, so the two agree.
    if (user_data.size() > 0) {
        TypeWriter& w = TypeWriter::of(_db);
        w.id = id;
        w.data = user_data;
        _db->execute(w.user_data);
    }
}

// Deletes the rows kept under this type's own id, the topo_type row last. Rows of other types that
// name this one are not touched here.
void TopoType::remove() {
    // Looked up first, because the name is taken out of the mapping at the end.
    unsigned int id = _db->type_name_to_type_id(name);
    for (const dbkit::Table* t :
         {&_db->_descendents_table, &_db->_ancestors_table, &_db->_legal_arcs_table,
          &_db->_legal_children_table, &_db->_type_user_data_table, &_db->_topo_type_table}) {
        dbkit::Deleter d = t->deleter();
        d.where((*t)["id"] == dbkit::Expr(id));
        _db->execute(d);
    }
    // This only queues the object for destruction, so name can still be used on the next line.
    forget(this);
    _db->remove_type_name(name);
}

void TopoType::read_id_list(const BitVec& bits, Attr bit, std::vector<TopoType*>& list) {
    if (!test_bit(bits, bit))
        return;
    dbkit::Selector& statement = bit == BASE_OF        ? _db->_select_descendents
                                 : bit == DERIVED_FROM ? _db->_select_ancestors
                                 : bit == LEGAL_ARCS   ? _db->_select_legal_arcs
                                                       : _db->_select_legal_children;
    // Set anew for every list: loading a related type runs these statements for its own id.
    _db->_type_id = _db->type_name_to_type_id(name);
    dbkit::Reader r = statement.reader(_db->_connection);
    list.clear();
    while (r()) {
        std::uint32_t other = 0;
        r >> other;
        // A related type may name this one in turn. find_instance() enters a type before it loads
        // the lists, so the call returns the same pointer and the recursion ends.
        list.push_back(find_instance(_db->type_id_to_type_name(other)));
    }
}

// Loads only the attributes whose bits are set, which lets initialize() read values first and
// lists later. TYPE_RECORD alone checks that the row exists and bears the right name, without
// changing a field.
void TopoType::restore(const BitVec& bits) {
    const unsigned int id = _db->type_name_to_type_id(name);
    _db->_type_id = id;
    if (any_bit(bits, TYPE_RECORD, DRAW_METHOD)) {
        dbkit::Reader r = _db->_select_type.reader(_db->_connection);
        if (!r())
            throw TopoException("TopoType", "restore()", "Requested Topo Type does not exist");
        std::string stored_name, layer;
        std::int16_t topo_level = 0, visible_level = 0;
        std::int32_t method = 0;
        // The order must match the columns of _select_type.
        r >> stored_name >> layer >> topo_level >> visible_level >> method;
        // The id was looked up by name, so a different name in the row means that the mapping and
        // the table disagree.
        if (stored_name != name)
            throw TopoException("TopoType", "restore()", "Inconsistency between id and name");
        if (test_bit(bits, DEFAULT_LAYER))
            default_layer = layer;
        if (test_bit(bits, MAX_TOPO_LEVEL))
            max_topo_level = topo_level;
        if (test_bit(bits, MAX_VISIBLE_LEVEL))
            max_visible_level = visible_level;
        if (test_bit(bits, DRAW_METHOD))
            draw_method = static_cast<DrawMethod>(method);
    }
    read_id_list(bits, BASE_OF, base_of);
    read_id_list(bits, DERIVED_FROM, derived_from);
    read_id_list(bits, LEGAL_ARCS, legal_arcs);
    read_id_list(bits, LEGAL_CHILDREN, legal_children);
    if (test_bit(bits, USER_DATA)) {
        // Loading related types may have left another type's id here, so it is set again before
        // the next select.
        _db->_type_id = id;
        dbkit::Reader r = _db->_select_type_user_data.reader(_db->_connection);
        TopoBlob data;
        if (r())
            r >> data;
        // Assigned even when there was no row, so that older data in the object is cleared.
        user_data = data;
    }
}

void TopoType::store(const BitVec& bits) {
    const unsigned int id = _db->type_name_to_type_id(name);
    // TYPE_RECORD lies outside this range, so an update is built only when it has at least one
    // column to set.
    if (any_bit(bits, DEFAULT_LAYER, DRAW_METHOD)) {
        dbkit::Updater u = _db->_topo_type_table.updater();
        if (test_bit(bits, DEFAULT_LAYER))
            u.set("default_layer", dbkit::Expr(default_layer));
        if (test_bit(bits, MAX_TOPO_LEVEL))
            u.set("max_topo_level", dbkit::Expr(max_topo_level));
        if (test_bit(bits, MAX_VISIBLE_LEVEL))
            u.set("max_visible_level", dbkit::Expr(max_visible_level));
        if (test_bit(bits, DRAW_METHOD))
            u.set("draw_method", dbkit::Expr(static_cast<int>(draw_method)));
        u.where(_db->_topo_type_table["id"] == dbkit::Expr(id));
        _db->execute(u);
    }
    // Replaces all rows of a list instead of working out the difference. When the children A and B
    // are cut down to A, both rows are deleted and one is inserted again, so removed entries need
    // no record of their own. A list whose bit is clear keeps its rows.
    auto rewrite = [&](Attr bit, const dbkit::Table& table, const std::vector<TopoType*>& list) {
        if (!test_bit(bits, bit))
            return;
        dbkit::Deleter d = table.deleter();
        d.where(table["id"] == dbkit::Expr(id));
        _db->execute(d);
        write_id_list(id, bit, list);
    };
    rewrite(BASE_OF, _db->_descendents_table, base_of);
    rewrite(DERIVED_FROM, _db->_ancestors_table, derived_from);
    rewrite(LEGAL_ARCS, _db->_legal_arcs_table, legal_arcs);
    rewrite(LEGAL_CHILDREN, _db->_legal_children_table, legal_children);
    if (test_bit(bits, USER_DATA)) {
        dbkit::Deleter d = _db->_type_user_data_table.deleter();
        d.where(_db->_type_user_data_table["id"] == dbkit::Expr(id));
        _db->execute(d);
        // Empty data ends with the delete above, which leaves no row behind.
        if (user_data.size() > 0) {
            dbkit::Inserter data = _db->_type_user_data_table.inserter();
            data.set("id", dbkit::Expr(id)).set("data", dbkit::Expr(user_data));
            _db->execute(data);
        }
    }
}

TopoType::NameList TopoType::get_all_types() {
    TopoDB* db = TopoDB::get_instance();
    // The query's trace line carries the node class's name: log readers expect it so.
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_all_types: "
                            << "\n";
    NameList names;
    // The query gives ids only, and the names come from the database object's mapping. It asks for
    // no order, so callers must not rely on one.
    dbkit::Selector s = db->_database.selector();
    s << db->_topo_type_table["id"];
    s.where(dbkit::always_true());
    dbkit::Reader r = s.reader(db->_connection);
    while (r()) {
        std::uint32_t id = 0;
        r >> id;
        names.push_back(db->type_id_to_type_name(id));
    }
    return names;
}
