// The 28 topology tables: their columns, keys and indexes, written once for both backends.
#pragma once

#include "dbkit/dbkit.h"

#include <string>
#include <vector>

struct TopoIndexDef {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
};

struct TopoTableDef {
    std::string name;
    dbkit::Schema schema;
    std::vector<TopoIndexDef> indexes;
};

// The 23 tables of nodes, views, buses, arrays, monitors and types, then the five settings
// tables.
const std::vector<TopoTableDef>& topo_tables();

// Creates every topology table (with its indexes) that the database lacks, on conn, and commits.
// Errors go to the database's error handler.
void create_missing_topo_tables(const dbkit::Database& db, dbkit::Connection& conn);

// Drops every topology table that exists, on conn, and commits (tests and maintenance).
void drop_topo_tables(const dbkit::Database& db, dbkit::Connection& conn);
