// The cost of the unit of work: one commit of N new types, or of a settings list of N names,
// next to the same rows written by a plain loop of one prepared insert on the same connection.
// Arguments: backend (0 SQLite, 1 PostgreSQL through QX_TEST_PG_CONNINFO), N.
#include "../tests/model_fixture.h"

#include "model/topo_db.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One fresh database per backend in turn; switching backend closes the model.
TopoTestDatabase* database_for(benchmark::State& state) {
    static std::unique_ptr<TopoTestDatabase> db;
    static int current = -1;
    const int b = static_cast<int>(state.range(0));
    // `current` starts at -1, which matches no backend, so the first call opens a database. Later
    // calls with the same backend reuse it.
    if (b != current) {
        // Closes the old database before the next one is constructed; assigning from make_unique
        // alone would have both alive at once.
        db.reset();
        current = b;
        db = std::make_unique<TopoTestDatabase>();
        std::string reason;
        if (!db->open(b ? TopoBackend::postgres : TopoBackend::sqlite, reason)) {
            // Forgets the failed backend so that the next call tries to open it again instead of
            // returning a null database as current.
            db.reset();
            current = -1;
            state.SkipWithError(reason.c_str());
            return nullptr;
        }
        TopoDB::get_instance(); // opened outside the timed loops
    }
    return db.get();
}

// Not reset between rounds or benchmarks, so type names do not repeat within a process. The
// underscore after the number keeps t1_10 and t11_0 apart.
int round_counter = 0;

void BM_CommitNewTypes(benchmark::State& state) {
    if (!database_for(state))
        return;
    const int n = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const std::string prefix = "t" + std::to_string(++round_counter) + "_";
        // The timed part covers building the objects as well as committing them.
        TopoTransaction::begin();
        for (int i = 0; i < n; ++i)
            TopoType::create_instance(prefix + std::to_string(i), {})->set_default_layer("layer");
        TopoTransaction::commit();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainTypeInserts(benchmark::State& state) {
    if (!database_for(state))
        return;
    const int n = static_cast<int>(state.range(1));
    TopoDB* db = TopoDB::get_instance();
    std::uint32_t id = 0;
    std::string name, layer = "layer";
    std::int16_t level = 0;
    std::int32_t method = 0;
    // The variables are bound once and the loop only assigns new values before each execute, so
    // they must outlive the inserter. `level` feeds both level columns.
    dbkit::Inserter ins = db->_topo_type_table.inserter();
    ins.set("id", dbkit::bind(id))
        .set("type_name", dbkit::bind(name))
        .set("default_layer", dbkit::bind(layer))
        .set("max_topo_level", dbkit::bind(level))
        .set("max_visible_level", dbkit::bind(level))
        .set("draw_method", dbkit::bind(method));
    for (auto _ : state) {
        const std::string prefix = "p" + std::to_string(++round_counter) + "_";
        for (int i = 0; i < n; ++i) {
            // Advances the counter held by the TopoDB and not a local one, so ids go on rising
            // from one round and one run to the next.
            id = ++db->_last_type_id;
            name = prefix + std::to_string(i);
            ins.execute(db->_connection);
        }
        // One commit for n rows, matching the single commit per round in BM_CommitNewTypes.
        db->commit_transaction();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_CommitStatusNames(benchmark::State& state) {
    if (!database_for(state))
        return;
    const int n = static_cast<int>(state.range(1));
    // Makes sure the settings object exists before timing starts. A throwing lookup is taken to
    // mean it has not been created, and the creation is committed in a transaction of its own.
    if (!TopoNodeDB::_tndb) {
        try {
            TopoNodeDB::find_instance();
        } catch (...) {
            TopoTransaction::begin();
            TopoNodeDB::create_instance();
            TopoTransaction::commit();
        }
    }
    // Built once outside the timed loop, so the rounds measure only storing the list.
    TopoNodeDB::NameList names;
    for (int i = 0; i < n; ++i)
        names.push_back("status " + std::to_string(i));
    for (auto _ : state) {
        TopoTransaction::begin();
        TopoNodeDB::find_instance()->set_all_status(names);
        TopoTransaction::commit();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainStatusInserts(benchmark::State& state) {
    if (!database_for(state))
        return;
    const int n = static_cast<int>(state.range(1));
    TopoDB* db = TopoDB::get_instance();
    dbkit::Table table = db->_database.table("db_all_status");
    std::int32_t zero = 0;
    std::string status;
    dbkit::Inserter ins = table.inserter();
    ins.set("id", dbkit::bind(zero)).set("status", dbkit::bind(status));
    dbkit::Deleter del = table.deleter();
    del.where(table["id"] == dbkit::bind(zero));
    for (auto _ : state) {
        // Clears the previous round's rows first, so the table does not grow: with n = 1000 each
        // round ends with 1000 rows under id 0.
        del.execute(db->_connection);
        for (int i = 0; i < n; ++i) {
            status = "status " + std::to_string(i);
            ins.execute(db->_connection);
        }
        db->commit_transaction();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* b) {
    // Gives four cases per benchmark. With the backend in the outer loop, both sizes run on one
    // database before database_for has to switch.
    for (int backend : {0, 1})
        for (int n : {1000, 10000})
            b->Args({backend, n});
    // The fixed count of 3 makes the item total predictable: 3000 for n = 1000.
    b->ArgNames({"pg", "n"})->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_CommitNewTypes)->Apply(sizes);
BENCHMARK(BM_PlainTypeInserts)->Apply(sizes);
BENCHMARK(BM_CommitStatusNames)->Apply(sizes);
BENCHMARK(BM_PlainStatusInserts)->Apply(sizes);

} // namespace
