// Test support for the topology model.
#include "model_fixture.h"

#include "model/mo_mapper.h"
#include "model/topo_db.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_schema.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"
#include "objkey/unique_mo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

const char* backend_name(TopoBackend backend) {
    return backend == TopoBackend::sqlite ? "sqlite" : "postgres";
}

std::optional<PgServer> test_pg_server() {
    const char* server = std::getenv("QX_TEST_PG_SERVER");
    if (!server || !*server)
        return std::nullopt;
    auto text = [](const char* name, const char* fallback) {
        const char* v = std::getenv(name);
        return std::string(v && *v ? v : fallback);
    };
    return PgServer{server, text("QX_TEST_PG_USER", ""), text("QX_TEST_PG_PASSWORD", ""),
                    text("QX_TEST_PG_DATABASE", "postgres")};
}

void close_model() {
    TopoTransaction::_affected_nodes.clear();
    TopoTransaction::_affected_types.clear();
    TopoTransaction::_affected_node_db = nullptr;
    TopoTransaction::_affected_type_db = nullptr;
    TopoTransaction::_affected_view_db = nullptr;
    TopoNode::static_reset();
    for (auto& [name, type] : TopoType::_cache)
        delete type;
    TopoType::_cache.clear();
    TopoType::destroy_forgotten();
    TopoNodeDB::drop_instance();
    TopoTypeDB::drop_instance();
    TopoViewDB::drop_instance();
    TopoDB::close_instance();
    MOMapper::close_instance();
}

bool TopoTestDatabase::open(TopoBackend backend, std::string& reason) {
    close_model();
    backend_ = backend;
    if (backend == TopoBackend::postgres) {
        pg_ = test_pg_server();
        if (!pg_) {
            reason = "no PostgreSQL server for the tests (QX_TEST_PG_SERVER)";
            return false;
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "topo_model_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        reason = "cannot make a temporary directory";
        return false;
    }
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/conf");
    setenv("QX_RUNTIME", (dir_ + "/run").c_str(), 1);
    setenv("QX_STORE_CONFIG", (dir_ + "/conf").c_str(), 1);
    db_path_ = dir_ + "/run/data/qx_topology.db";
    if (backend == TopoBackend::postgres) {
        std::string conf = dir_ + "/conf/qx_store_topology.conf";
        {
            std::ofstream out(conf);
            out << "server_type = postgres\nserver = " << pg_->server << "\nuser = " << pg_->user
                << "\npassword = " << pg_->password << "\ndatabase = " << pg_->database << "\n";
        }
        chmod(conf.c_str(), 0600);
        dbkit::Database db = open_direct();
        if (!db.is_valid()) {
            reason = "cannot open the PostgreSQL test database: " + db.status().message();
            return false;
        }
        dbkit::Connection conn = db.connection();
        drop_topo_tables(db, conn);
        if (db.table_exists(UniqueMO::table_name, conn))
            db.drop_table(UniqueMO::table_name, conn);
        conn.commit();
    }
    return true;
}

void TopoTestDatabase::restart() { close_model(); }

TopoTestDatabase::~TopoTestDatabase() {
    close_model();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

dbkit::Database TopoTestDatabase::open_direct() const {
    dbkit::Database db;
    if (backend_ == TopoBackend::sqlite) {
        std::filesystem::create_directories(std::filesystem::path(db_path_).parent_path());
        db = dbkit::Manager::database("sqlite", "", "", "", db_path_, "");
    } else {
        db = dbkit::Manager::database("postgres", pg_->server, pg_->user, pg_->password,
                                      pg_->database, "");
    }
    if (db.is_valid())
        db.set_error_handler({});
    return db;
}
