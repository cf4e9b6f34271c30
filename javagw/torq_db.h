// The agent table torq_agents: one row per Java agent registered with the gateway, the record of
// one row, the repository that finds, inserts, updates and removes rows, and the database set-up
// of start-up with its error report in the gateway's log file.
//
// Every value reaches the database as a bound parameter. A failed statement is reported in the
// log and answered by the operation's result: it fails that request and never ends the gateway.
#pragma once

#include "dbkit/dbkit.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace javagw {

// The agent table's name.
extern const char* const TABLE_NAME;
// The widths of its columns; longer texts are refused before they are written.
inline constexpr std::size_t AGENT_NAME_WIDTH = 254;
inline constexpr std::size_t AGENT_ADDR_WIDTH = 255;
inline constexpr std::size_t SUPP_CLASSES_WIDTH = 2000;

// One row. An empty record (three empty texts) stands for "no row".
class DBProxyAgent {
public:
    DBProxyAgent() = default;
    DBProxyAgent(std::string name, std::string addr, std::string classes)
        : agent_name_(std::move(name)), agent_addr_(std::move(addr)),
          supp_classes_(std::move(classes)) {}

    const std::string& agent_name() const { return agent_name_; }
    const std::string& agent_addr() const { return agent_addr_; }
    const std::string& supp_classes() const { return supp_classes_; }
    std::string& agent_name() { return agent_name_; }
    std::string& agent_addr() { return agent_addr_; }
    std::string& supp_classes() { return supp_classes_; }

    // Records are the same agent when their names are.
    bool operator==(const DBProxyAgent& other) const { return agent_name_ == other.agent_name_; }
    void print(std::ostream& out) const;

private:
    std::string agent_name_;
    std::string agent_addr_;
    std::string supp_classes_;
};

// Reads the current row's three columns, in table order.
dbkit::Reader& operator>>(dbkit::Reader& reader, DBProxyAgent& agent);

class DBProxyAgentRepository {
public:
    DBProxyAgentRepository(const dbkit::Database& db, const std::string& table_name);

    // The row of the agent named like `like`, compared as the exact name (no pattern). An
    // empty name names no agent. False when the database failed; `out` is then empty.
    bool find(const DBProxyAgent& like, DBProxyAgent& out) const;
    // Each true only when its row was written (insert, update) or the statement ran (remove,
    // also when no row had the name).
    bool insert(const DBProxyAgent& agent);
    bool update(const DBProxyAgent& old, const DBProxyAgent& current);
    bool remove(const std::string& name);
    // The distinct rows under `criterion`, read on the repository's connection; the reader's
    // status says whether the selection ran.
    dbkit::Reader reader(const dbkit::Criterion& criterion) const;

    // 1 when the table exists or has been created with its index, 0 otherwise.
    int setUp(const char* text, int first_extent, int next_extent);

    const dbkit::Table& table() const { return table_; }
    dbkit::Expr agent_name_col() const { return table_["agent_name"]; }
    dbkit::Expr agent_addr_col() const { return table_["agent_addr"]; }
    dbkit::Expr supp_classes_col() const { return table_["supp_classes"]; }
    // The tag under which the columns taken afterwards refer to the table.
    void set_table_tag(const std::string& tag) { table_.tag(tag); }
    const dbkit::Database& database() const { return db_; }

    // What the bound write statements read their values from.
    static DBProxyAgent bound_proxy_agent;

private:
    void bind_proxy_agent();

    dbkit::Database db_;
    dbkit::Table table_;
    mutable dbkit::Connection conn_;
    dbkit::Inserter inserter_;
    dbkit::Updater updater_;
    dbkit::Deleter deleter_;
};

// The gateway's database and the streams of its database layer.
extern dbkit::Database aDB;
extern std::FILE* outStream;
extern std::FILE* errStream;

// Connects to the agent database, sends the layer's reports to `log_file`, installs the error
// handler, creates the repository (globals.agent_repository) and sets the table up. 1 when the
// table is ready.
int setup_db(const char* host, const char* log_file, int first_extent, int next_extent);
// Binds the output and error streams: a file opened for appending (created 0640), or the
// standard streams for an empty name, "cout" and "cerr".
void associateStreams(const std::string& in, const std::string& out, const std::string& err);
// The database error handler: a report of the status on errStream. It never ends the process:
// the failed call's result fails the operation that made it.
void outputStatus(const dbkit::Status& status);

} // namespace javagw
