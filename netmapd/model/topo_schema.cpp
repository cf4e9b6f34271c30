// The topology schema. Node and type ids are unsigned 32-bit values, held in 64-bit columns;
// nothing is ever written as NULL. One-row-per-owner tables key on the owner's id, so that a
// second row for a node or type is refused rather than read back at random.
#include "model/topo_schema.h"

namespace {

using dbkit::ColumnType;

// Describes the topology tables as data and applies that description to a database. Small helpers
// turn literal column lists into definitions, which are gathered into one list, built once and
// walked by both the create and the drop routine. Both test for each table before acting, so
// either can be repeated, and both commit once, after the last table.
constexpr ColumnType U = ColumnType::bigint;  // unsigned 32-bit
constexpr ColumnType I = ColumnType::integer; // int and short
constexpr ColumnType F = ColumnType::real;    // float
constexpr ColumnType T = ColumnType::text;
constexpr ColumnType B = ColumnType::blob;

// Holds a borrowed pointer: the names are string literals, copied into the schema while the table
// is built.
struct Col {
    const char* name;
    ColumnType type;
};

// A table given no key keeps an empty primary_key, so one owner may have many rows in it.
TopoTableDef table(const char* name, std::initializer_list<Col> cols,
                   std::vector<std::string> key = {}, std::vector<TopoIndexDef> indexes = {}) {
    TopoTableDef def;
    def.name = name;
    for (const Col& c : cols)
        def.schema.add(c.name, c.type, false);
    def.schema.primary_key = std::move(key);
    def.indexes = std::move(indexes);
    return def;
}

// The name joins table and column: "family" and "child" give family_child_idx. The table argument
// shapes only this name; the index is created on the table whose definition holds it, so the two
// must agree.
TopoIndexDef index(const std::string& table, const std::string& column, bool unique = false) {
    return {table + "_" + column + "_idx", {column}, unique};
}

std::vector<TopoTableDef> build_tables() {
    // Tables keyed on id alone hold at most one row per owner. Those without a key are lists and
    // carry a plain index on id instead. The family table is keyed on the pair, so a child may sit
    // under several parents but only once under each; its index on child serves lookups from that
    // side. The index on type_name is the only unique one: two types cannot share a name.
    return {
        table("topo_node",
              {{"id", U},
               {"state", I},
               {"propagate_up", I},
               {"name", T},
               {"type_id", U},
               {"layer", T},
               {"is_view", I}},
              {"id"},
              {index("topo_node", "name"), index("topo_node", "type_id"),
               index("topo_node", "is_view")}),
        table("family", {{"parent", U}, {"child", U}, {"x", I}, {"y", I}, {"z", I}, {"seq", I}},
              {"parent", "child"}, {index("family", "child")}),
        table("alarm_info",
              {{"id", U},
               {"critical", I},
               {"major", I},
               {"minor", I},
               {"warning", I},
               {"indeterminate", I},
               {"prop_severity", I}},
              {"id"}),
        table("managed_objs", {{"id", U}, {"mo_id", I}}, {},
              {index("managed_objs", "id"), index("managed_objs", "mo_id")}),
        table("geo_location", {{"id", U}, {"latitude", F}, {"longitude", F}}, {"id"}),
        table("node_user_data", {{"id", U}, {"data", B}}, {"id"}),
        table("display_status", {{"id", U}, {"status", T}, {"value", I}}, {},
              {index("display_status", "id")}),
        table("peers", {{"id", U}, {"peer", U}}, {}, {index("peers", "id")}),
        table("propagate_peers", {{"id", U}, {"peer", U}}, {},
              {index("propagate_peers", "id"), index("propagate_peers", "peer")}),
        table("topo_view", {{"id", U}, {"background", T}, {"map_file", T}}, {"id"}),
        table("view_map",
              {{"id", U}, {"center_latitude", F}, {"center_longitude", F}, {"width_in_km", F}},
              {"id"}),
        table("view_cfg_data", {{"id", U}, {"data", B}}, {"id"}),
        table("topo_type",
              {{"id", U},
               {"type_name", T},
               {"default_layer", T},
               {"max_topo_level", I},
               {"max_visible_level", I},
               {"draw_method", I}},
              {"id"}, {index("topo_type", "type_name", true)}),
        table("descendents", {{"id", U}, {"descendent", U}}, {},
              {index("descendents", "id"), index("descendents", "descendent")}),
        table("ancestors", {{"id", U}, {"ancestor", U}}, {},
              {index("ancestors", "id"), index("ancestors", "ancestor")}),
        table("legal_arcs", {{"id", U}, {"arc", U}}, {},
              {index("legal_arcs", "id"), index("legal_arcs", "arc")}),
        table("legal_children", {{"id", U}, {"child", U}}, {},
              {index("legal_children", "id"), index("legal_children", "child")}),
        table("type_user_data", {{"id", U}, {"data", B}}, {"id"}),
        table("bus_info", {{"id", U}, {"x", I}, {"y", I}, {"z", I}, {"seq", I}}, {},
              {index("bus_info", "id")}),
        table("array_info",
              {{"id", U}, {"width", I}, {"height", I}, {"num_columns", I}, {"orientation", I}},
              {"id"}),
        table("array_visible", {{"id", U}, {"visible_child", U}}, {},
              {index("array_visible", "id")}),
        table("monitor", {{"id", U}, {"rotation", I}}, {"id"}),
        table("monitor_children", {{"id", U}, {"child", U}}, {}, {index("monitor_children", "id")}),
        table("topo_node_db", {{"id", I}, {"state_prop", I}}, {"id"}),
        table("db_all_status", {{"id", I}, {"status", T}}, {}, {index("db_all_status", "id")}),
        table("db_all_layer", {{"id", I}, {"layer", T}}, {}, {index("db_all_layer", "id")}),
        table("topo_view_db", {{"id", I}, {"auto_position", I}}, {"id"}),
        table("topo_type_db", {{"id", I}}, {"id"}),
    };
}

} // namespace

const std::vector<TopoTableDef>& topo_tables() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<TopoTableDef> tables = build_tables();
    return tables;
}

void create_missing_topo_tables(const dbkit::Database& db, dbkit::Connection& conn) {
    for (const TopoTableDef& def : topo_tables()) {
        // An existing table is skipped whole, without comparing its columns or indexes. A column
        // or index added to the list above therefore does not reach a database that already has
        // the table.
        if (db.table_exists(def.name, conn))
            continue;
        db.create_table(def.name, def.schema, conn);
        dbkit::Table t = db.table(def.name);
        // Indexes come after create_table because they need the table to exist.
        for (const TopoIndexDef& ix : def.indexes)
            t.create_index(ix.name, ix.columns, ix.unique, conn);
    }
    // Reached only when no call above has thrown.
    conn.commit();
}

void drop_topo_tables(const dbkit::Database& db, dbkit::Connection& conn) {
    // The test lets this run on a partly built schema.
    for (const TopoTableDef& def : topo_tables())
        if (db.table_exists(def.name, conn))
            db.drop_table(def.name, conn);
    conn.commit();
}
