// UniqueMO: the persistent one-to-one mapping between managed-object instance names (encoded,
// as byte strings) and integer ids, shared by every process that opens the same database.
//
// Storage: table qx_unique_mo (id bigint primary key, moi blob unique), created when missing.
// On SQLite it lives in its own file beside the database file (<database>.objkey), so that its
// short write transactions never wait on, or invalidate, a long transaction that the caller
// holds on the main file; on PostgreSQL it is a table of the same database. A new name gets
// the next free id; two processes asking for the same new name at once get the same id (the
// unique keys decide, and the loser reads the winner's row).
#pragma once

#include "dbkit/dbkit.h"

#include <cstddef>
#include <string>
#include <unordered_map>

class UniqueMO {
public:
    // The six connection texts (as QXDBConnectInfo holds them), the first id to give out, and
    // how many mappings to keep in memory (0: none). The database is opened at once; errors go
    // to the kit's error handler (dbkit::Manager::set_error_handler), which may throw.
    UniqueMO(const std::string& server_type, const std::string& server, const std::string& user,
             const std::string& password, const std::string& database,
             const std::string& properties, int first_id = 0, int cache_size = 1000);

    // The id of the name, made when the name is new. -1 on a database error that the handler
    // let pass.
    int get_unique_id(const dbkit::Blob& moi);
    // The name of the id; an empty blob when the id is unknown (or on an error let pass).
    dbkit::Blob get_moi(int id);

    bool is_valid() const { return db_.is_valid() && ready_; }
    const dbkit::Database& database() const { return db_; }

    static constexpr const char* table_name = "qx_unique_mo";

private:
    bool setup();
    int find_id(const dbkit::Blob& moi, bool& found);
    void remember(int id, const dbkit::Blob& moi);

    dbkit::Database db_;
    dbkit::Connection conn_;
    int first_id_;
    std::size_t cache_size_;
    bool ready_ = false;
    std::unordered_map<std::string, int> id_by_moi_;
    std::unordered_map<int, dbkit::Blob> moi_by_id_;
};
