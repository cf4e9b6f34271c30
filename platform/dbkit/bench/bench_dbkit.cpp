// Inserting rows in one transaction through one prepared inserter: SQLite always, PostgreSQL
// when QX_TEST_PG_CONNINFO names a server.
#include "dbkit/dbkit.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Times bulk inserts: each iteration executes the requested number of inserts on one connection
// and commits them as one transaction, then empties the table off the clock so that the next
// iteration starts from the same state. The row values reach the inserter through local variables
// bound once before the loop, which then only assigns them and executes. Both benchmarks share
// this code and differ in the database they open.
void insert_rows(benchmark::State& state, dbkit::Database db) {
    if (!db.is_valid()) {
        state.SkipWithError(db.status().message().c_str());
        return;
    }
    // Must come before connection(), which copies the setting into the connection it makes; set
    // later, each insert would commit by itself.
    db.auto_commit(false);
    dbkit::Connection conn = db.connection();
    const std::string table = "bench_rows_" + std::to_string(::getpid());
    dbkit::Schema schema;
    schema.add("id", dbkit::ColumnType::bigint)
        .add("n", dbkit::ColumnType::integer)
        .add("name", dbkit::ColumnType::text)
        .add("data", dbkit::ColumnType::blob);
    db.drop_table(table, conn);
    conn.rollback();
    db.create_table(table, schema, conn);
    conn.commit();
    dbkit::Table t = db.table(table);
    std::uint32_t id = 0;
    std::int32_t n = 0;
    std::string name;
    dbkit::Blob data(std::string_view("\x30\x0a\x31\x08\x30\x06\x06\x04\x2b\x06", 10));
    dbkit::Inserter ins = t.inserter();
    ins.set("id", dbkit::bind(id))
        .set("n", dbkit::bind(n))
        .set("name", dbkit::bind(name))
        .set("data", dbkit::bind(data));
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            id = i;
            n = static_cast<std::int32_t>(i * 3);
            name = "node-" + std::to_string(i);
            if (!ins.execute(conn).is_valid()) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        conn.commit();
        // The commit above belongs to the measured cost; the delete and its commit do not.
        state.PauseTiming();
        dbkit::Deleter del = t.deleter();
        del.execute(conn);
        conn.commit();
        state.ResumeTiming();
    }
    // Five iterations of 1000 rows count as 5000 items, which makes the reported rate one of rows,
    // not of transactions.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
    db.drop_table(table, conn);
    conn.commit();
}

void BM_SqliteInsert(benchmark::State& state) {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("qx-bench-" + std::to_string(::getpid())))
            .string();
    // SQLite creates the file but not its directory.
    std::filesystem::create_directories(dir);
    // The database is a temporary that is gone when this statement ends, so the file is no longer
    // in use when its directory is removed.
    insert_rows(state, dbkit::Manager::database("sqlite", "", "", "", dir + "/bench.db"));
    std::filesystem::remove_all(dir);
}

void BM_PostgresInsert(benchmark::State& state) {
    const char* conninfo = std::getenv("QX_TEST_PG_CONNINFO");
    if (!conninfo || !*conninfo) {
        state.SkipWithError("QX_TEST_PG_CONNINFO not set");
        return;
    }
    insert_rows(state, dbkit::Manager::database("postgres", "", "", "", "", conninfo));
}

} // namespace

BENCHMARK(BM_SqliteInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
