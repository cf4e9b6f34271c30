// Test support for the topology model.
#include "model_fixture.h"

#include "model/mo_mapper.h"
#include "model/topo_db.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// The value of key in a libpq connection string of plain key=value words.
std::string conninfo_value(const std::string& conninfo, const std::string& key) {
    std::istringstream words(conninfo);
    for (std::string w; words >> w;)
        if (w.rfind(key + "=", 0) == 0)
            return w.substr(key.size() + 1);
    return {};
}

} // namespace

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
    if (!dbkit::testing::backend_available(backend, reason))
        return false;
    db_ = std::make_unique<dbkit::testing::TestDatabase>(backend);
    const std::string conf = db_->dir() + "/conf";
    std::filesystem::create_directories(conf);
    setenv("QX_RUNTIME", (db_->dir() + "/run").c_str(), 1);
    setenv("QX_STORE_CONFIG", conf.c_str(), 1);
    const std::string file = conf + "/qx_store_topology.conf";
    const char* keys[6] = {"server_type", "server", "user", "password", "database", "properties"};
    std::array<std::string, 6> texts = db_->texts();
    // The settings give a server's database its default name when the text is empty; the
    // test server names its database in the connection string.
    if (backend == TopoBackend::postgres && texts[4].empty())
        texts[4] = conninfo_value(texts[5], "dbname");
    {
        std::ofstream out(file);
        for (int i = 0; i < 6; ++i)
            out << keys[i] << " = " << texts[i] << "\n";
    }
    chmod(file.c_str(), 0600);
    return true;
}

TopoTestDatabase::~TopoTestDatabase() {
    // The model's connections go before the database (a PostgreSQL schema is dropped).
    close_model();
}

dbkit::Database TopoTestDatabase::open_direct() const {
    dbkit::ErrorHandler saved = dbkit::Manager::set_error_handler(nullptr);
    dbkit::Database db = db_->open();
    dbkit::Manager::set_error_handler(saved);
    return db;
}
