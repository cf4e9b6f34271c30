// Database kit: one API over SQLite (the default, embedded) and PostgreSQL.
//
//   dbkit::Manager::set_error_handler(handler);            // may throw out of any call
//   dbkit::Database db = dbkit::Manager::database("sqlite", "", "", "", "/path/file.db", "");
//   db.auto_commit(false);                                 // explicit transactions
//   dbkit::Connection conn = db.connection();
//   dbkit::Table node = db.table("topo_node");
//   std::uint32_t id = 0; std::string name;                // host variables
//   dbkit::Inserter ins = node.inserter();
//   ins.set("id", dbkit::bind(id)).set("name", dbkit::bind(name));
//   id = 7; name = "a"; ins.execute(conn);                 // reads id and name now
//   dbkit::Selector sel = db.selector();
//   sel << node["name"];
//   sel.where(node["id"] == dbkit::bind(id));
//   dbkit::Reader r = sel.reader(conn);
//   while (r()) r >> name;
//   conn.commit();
//
// Every value goes to the server as a bound parameter; SQL text holds only identifiers of the
// caller's schema, always quoted.
#pragma once

#include "dbkit/database.h"
#include "dbkit/expr.h"
#include "dbkit/statements.h"
#include "dbkit/status.h"
#include "dbkit/value.h"
