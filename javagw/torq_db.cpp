// The agent table's storage: records, the repository, set-up and the error report.
#include "torq_db.h"

#include "create_table.h"
#include "mpa_globals.h"
#include "storeapi/qx_db_connect_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

namespace javagw {

// Stores the agents as rows of three text columns, found by agent_name. setup_db comes first: it
// directs the log streams, installs the error handler, opens aDB, creates the table if it is
// missing and publishes the repository in globals. Writes then go through statements prepared once
// and bound to one static record: insert, update and remove copy their values into it and execute.
// Lookups build their own selector and leave that record alone.
const char* const TABLE_NAME = "torq_agents";

dbkit::Database aDB;
std::FILE* outStream = stdout;
std::FILE* errStream = stderr;

// Shared by every repository object, so filling it and executing the statement must not be
// interleaved with another write.
DBProxyAgent DBProxyAgentRepository::bound_proxy_agent;

void DBProxyAgent::print(std::ostream& out) const {
    out << agent_name_ << std::endl << agent_addr_ << std::endl << supp_classes_ << std::endl;
}

dbkit::Reader& operator>>(dbkit::Reader& reader, DBProxyAgent& agent) {
    // Columns are read by position, so this order has to match the one in which setUp adds them to
    // the schema.
    return reader >> agent.agent_name() >> agent.agent_addr() >> agent.supp_classes();
}

DBProxyAgentRepository::DBProxyAgentRepository(const dbkit::Database& db,
                                               const std::string& table_name)
    : db_(db), table_(db.table(table_name)), conn_(db.connection()) {
    bind_proxy_agent();
}

void DBProxyAgentRepository::bind_proxy_agent() {
    // The statements refer to the fields of the static record, not to their contents at this
    // moment; that is why a later assignment to the record changes what the next execute writes.
    const DBProxyAgent& b = bound_proxy_agent;
    inserter_ = table_.inserter();
    inserter_.set("agent_name", dbkit::bind(b.agent_name()))
        .set("agent_addr", dbkit::bind(b.agent_addr()))
        .set("supp_classes", dbkit::bind(b.supp_classes()));
    updater_ = table_.updater();
    // The name appears only in the condition, so an update can change an agent's address and
    // classes but cannot rename it.
    updater_.set("agent_addr", dbkit::bind(b.agent_addr()))
        .set("supp_classes", dbkit::bind(b.supp_classes()))
        .where(table_["agent_name"] == dbkit::bind(b.agent_name()));
    deleter_ = table_.deleter();
    deleter_.where(table_["agent_name"] == dbkit::bind(b.agent_name()));
}

bool DBProxyAgentRepository::find(const DBProxyAgent& like, DBProxyAgent& out) const {
    // Clearing the result first lets a caller tell the outcomes apart: true with an empty name
    // means no such agent, false means the database failed.
    out = DBProxyAgent();
    // An empty name would select some other agent's row.
    if (like.agent_name().empty())
        return true;
    dbkit::Table t = db_.table(TABLE_NAME);
    dbkit::Selector sel = t.selector();
    sel.where(t["agent_name"] == dbkit::Expr(like.agent_name())).limit(1);
    dbkit::Reader r = sel.reader(conn_);
    if (!r.is_valid())
        return false;
    if (r())
        r >> out;
    // Validity is tested again after the fetch, so an error while reading is not mistaken for an
    // absent row.
    return r.is_valid();
}

bool DBProxyAgentRepository::insert(const DBProxyAgent& agent) {
    bound_proxy_agent = agent;
    const dbkit::Result res = inserter_.execute(conn_);
    return res.is_valid() && res.rows_affected() == 1;
}

bool DBProxyAgentRepository::update(const DBProxyAgent&, const DBProxyAgent& current) {
    // The row is chosen by the name in the second argument; the first is not used.
    bound_proxy_agent = current;
    const dbkit::Result res = updater_.execute(conn_);
    // A row that has gone was not written: the change is not reported as made.
    return res.is_valid() && res.rows_affected() == 1;
}

bool DBProxyAgentRepository::remove(const std::string& name) {
    // The other two bound fields keep the values of an earlier write, which is harmless because
    // the deleter refers to the name alone.
    bound_proxy_agent.agent_name() = name;
    // Removing an agent that has no row counts as success, unlike update, which requires one
    // affected row.
    return deleter_.execute(conn_).is_valid();
}

dbkit::Reader DBProxyAgentRepository::reader(const dbkit::Criterion& criterion) const {
    dbkit::Selector sel = table_.selector();
    sel.where(criterion).distinct();
    return sel.reader(conn_);
}

int DBProxyAgentRepository::setUp(const char*, int first_extent, int next_extent) {
    // An existing table is taken as it stands, so a change to the widths below reaches newly
    // created tables only.
    if (table_.exists(conn_))
        return 1;
    dbkit::Schema schema;
    schema.add("agent_name", dbkit::ColumnType::text, true, static_cast<int>(AGENT_NAME_WIDTH))
        .add("agent_addr", dbkit::ColumnType::text, true, static_cast<int>(AGENT_ADDR_WIDTH))
        .add("supp_classes", dbkit::ColumnType::text, true, static_cast<int>(SUPP_CLASSES_WIDTH));
    Storage storage;
    // Without the test a negative extent would wrap in the cast: -1 would become the largest
    // unsigned long instead of 0.
    storage.first_extent = first_extent > 0 ? static_cast<unsigned long>(first_extent) : 0;
    storage.next_extent = next_extent > 0 ? static_cast<unsigned long>(next_extent) : 0;
    // Only the owner, the gateway's own user, keeps rights on the table.
    if (!create_table(TABLE_NAME, table_schema(schema), storage, 1,
                      PhraseBook::of(server_kind_of(conn_)), conn_, 0)
             .is_valid())
        return 0;
    return table_.create_index("torqagt", {"agent_name"}, true, conn_).is_valid() ? 1 : 0;
}

namespace {

std::FILE* open_append(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "a");
    // A successful fdopen hands the descriptor to the stream; after a failure it is still ours and
    // would leak.
    if (!f)
        ::close(fd);
    return f;
}

} // namespace

void associateStreams(const std::string&, const std::string& out, const std::string& err) {
    // The standard input is never read by the database layer.
    std::FILE* o = stdout;
    if (!out.empty() && out != "cout")
        if (std::FILE* f = open_append(out))
            o = f;
    outStream = o;
    std::FILE* e = stderr;
    if (!err.empty() && err != "cerr") {
        // One path gets one stream, so both kinds of output share a buffer and keep their order.
        // setup_db relies on this by passing the same log file twice. Code that closes the streams
        // must therefore not close both blindly.
        if (err == out)
            e = o;
        else if (std::FILE* f = open_append(err))
            e = f;
    }
    errStream = e;
}

void outputStatus(const dbkit::Status& status) {
    if (status.is_valid())
        return;
    std::string message = status.message();
    // Each search restarts at the beginning; the loop ends because the replacement does not itself
    // contain the searched word.
    for (std::size_t at; (at = message.find("ORACLE")) != std::string::npos;)
        message.replace(at, 6, "database");
    std::FILE* f = errStream ? errStream : stderr;
    std::fprintf(f, "Component:        TORQ MPA\n");
    std::fprintf(f, "Error code:       %d\n", status.error_code());
    std::fprintf(f, "Error message     %s\n", message.c_str());
    std::fprintf(f, "Is terminal:      %s\n", status.is_terminal() ? "Yes" : "No");
    std::fprintf(f, "Vendor error 1:   %ld\n", status.vendor_error1());
    std::fprintf(f, "Vendor error 2:   %ld\n", status.vendor_error2());
    std::fprintf(f, "Vendor message 1: %s\n", status.vendor_message1().c_str());
    std::fprintf(f, "Vendor message 2: %s\n", status.vendor_message2().c_str());
    std::fflush(f);
}

int setup_db(const char* host, const char* log_file, int first_extent, int next_extent) {
    associateStreams("", log_file ? log_file : "", log_file ? log_file : "");
    // Installed before the database is opened, so that errors from connecting already reach the
    // log chosen above.
    dbkit::Manager::set_error_handler(outputStatus);
    std::array<std::string, 6> texts;
    try {
        texts = QXDBConnectInfo(host ? host : "", QXDBConnectInfo::AGENT_DB).texts();
    } catch (const std::exception& e) {
        // An exception from the connect information does not pass through outputStatus, so it is
        // reported here by hand in a similar layout.
        std::fprintf(errStream, "Component:        TORQ MPA\nError message     %s\n", e.what());
        std::fflush(errStream);
        return 0;
    }
    dbkit::BackendKind kind;
    // SQLite creates a missing database file but not its directory. A path such as data/agents.db
    // needs data made first, while a bare agents.db has an empty parent and is skipped. The
    // error_code overload keeps a failure here from throwing.
    if (dbkit::backend_for_server_type(texts[0], kind) && kind == dbkit::BackendKind::sqlite) {
        const std::filesystem::path parent = std::filesystem::path(texts[4]).parent_path();
        std::error_code ec;
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
    }
    aDB = dbkit::Manager::database(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]);
    if (!aDB.is_valid())
        return 0;
    auto* repository = new (std::nothrow) DBProxyAgentRepository(aDB, TABLE_NAME);
    if (!repository)
        return 0;
    if (!repository->setUp("", first_extent, next_extent)) {
        delete repository;
        return 0;
    }
    // Published only once the table is usable; on each earlier return the global keeps its
    // previous value.
    globals.agent_repository = repository;
    return 1;
}

} // namespace javagw
