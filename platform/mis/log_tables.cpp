// The log database the MIS's logging writes: catalogue rows for the logs, one table per log and
// record type, and one row per record kept equal to the record object.
#include "mis/log_tables.h"

#include "dbkit/dbkit.h"
#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "storeapi/qx_db_connect_info.h"
#include "vqa/dn_text.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <utility>

namespace mis {

namespace {

// Keyed by the constant's address: the texts are this file's own, and every tree event asks.
const Oid& oid_of(const char* text) {
    static std::map<const char*, Oid> cache;
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.emplace(text, *Oid::parse(text)).first;
    return it->second;
}

const char* const log_class = "2.9.3.2.3.6";
const char* const event_time = "2.9.3.2.7.13";
const char* const ack_state = "1.3.6.1.4.1.32473.2.2.2.16.7.1";
const char* const ack_time = "1.3.6.1.4.1.32473.2.2.2.16.7.2";
const char* const clear_state = "1.3.6.1.4.1.32473.2.2.2.16.7.5";
const char* const clear_time = "1.3.6.1.4.1.32473.2.2.2.16.7.6";

// A log's or record's SimpleNameType: a number or a text.
struct SimpleName {
    bool number = false;
    std::int32_t n = 0;
    std::string text;
};

bool read_simple_name(const Asn1Value& v, SimpleName& out) {
    if (v.tag() == TAG_INT && v.decode_int(out.n)) {
        out.number = true;
        out.text = std::to_string(out.n);
        return true;
    }
    if (!v.constructed() && v.decode_string(out.text)) {
        out.number = false;
        return true;
    }
    return false;
}

// The log id and, for a record, the record id of an object's name; false for other objects.
bool log_names(const std::vector<Asn1Value>& rdns, std::optional<SimpleName>& log_id,
               std::optional<SimpleName>& record_id) {
    // The first AVA's identifier and value, read in place: every tree event asks.
    Asn1Value ava, id, value;
    for (const auto& rdn : rdns) {
        Oid attr;
        SimpleName name;
        if (!rdn.first_component(ava) || ava.empty() || !ava.first_component(id) || id.empty() ||
            !ava.next_component(id, value) || value.empty() || !id.decode_oid(attr) ||
            !read_simple_name(value, name))
            continue;
        if (attr == names::log_id) {
            log_id = name;
            record_id.reset();
        } else if (attr == names::log_record_id && log_id) {
            record_id = name;
        }
    }
    return log_id.has_value();
}

} // namespace

const char* log_record_type(const Oid& cls) {
    if (cls == oid_of("1.3.6.1.4.1.32473.2.2.2.16.3.1"))
        return "qxAlm";
    if (cls == oid_of("1.3.6.1.4.1.32473.2.2.2.16.3.2"))
        return "qxInt";
    if (cls == oid_of("1.3.6.1.4.1.32473.2.2.2.16.3.3"))
        return "NrvCt";
    return "_blob";
}

std::string log_time_text(const Asn1Value* v) {
    // A GeneralizedTime, or the [0] choice that holds one; [1] (none) and anything else: empty.
    if (!v || v->constructed() || !(v->tag() == TAG_GENTIME || v->tag() == TAG_CONT(0)))
        return {};
    std::string t;
    if (!v->decode_string(t) || t.size() < 14)
        return {};
    for (std::size_t i = 0; i < 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return {};
    return t.substr(4, 2) + "/" + t.substr(6, 2) + "/" + t.substr(0, 4) + " " + t.substr(8, 2) +
           ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
}

namespace {
bool small_number(const Asn1Value* v, std::int32_t& n) {
    return v && !v->constructed() && (v->decode_enum(n) || v->decode_int(n));
}
} // namespace

std::string log_severity_text(const Asn1Value* v) {
    static const char* const texts[] = {"indeterminate", "critical", "major",
                                        "minor",         "warning",  "cleared"};
    std::int32_t n = -1;
    if (!small_number(v, n) || n < 0 || n > 5)
        return {};
    return texts[n];
}

std::string log_ack_text(const Asn1Value* v) {
    std::int32_t n = -1;
    if (!small_number(v, n))
        return {};
    return n == 0 ? "unAcked" : n == 1 ? "acked" : "";
}

std::string log_clear_text(const Asn1Value* v) {
    std::int32_t n = -1;
    if (!small_number(v, n))
        return {};
    return n == 0 ? "unCleared" : n == 1 ? "cleared" : "";
}

struct LogTables::Db {
    dbkit::Database db;
    dbkit::Connection conn;
    // A record's row, bound into each record table's two statements.
    std::int32_t record_id = 0;
    std::string texts[6];
    // Those statements by table name, made at the table's first record: each run after reads
    // the values above and runs what the connection keeps prepared, with no text rendered.
    struct RecordStatements {
        dbkit::Deleter clear;
        dbkit::Inserter insert;
    };
    std::map<std::string, RecordStatements> statements;

    RecordStatements& record_statements(const std::string& table_name) {
        auto it = statements.find(table_name);
        if (it != statements.end())
            return it->second;
        dbkit::Table table = db.table(table_name);
        RecordStatements made;
        made.clear = dbkit::Deleter(table);
        made.clear.where(table["logRecordId"] == dbkit::bind(record_id));
        made.insert = dbkit::Inserter(table);
        made.insert.set("logRecordId", dbkit::bind(record_id));
        const char* const columns[6] = {"eventTime", "perceivedSeverity", "ackState",
                                        "ackTime",   "clearState",        "clearTime"};
        for (int i = 0; i < 6; ++i)
            made.insert.set(columns[i], dbkit::bind(texts[i]));
        return statements.emplace(table_name, std::move(made)).first->second;
    }
};

LogTables::LogTables(Logger log) : log_(std::move(log)) {}
LogTables::~LogTables() = default;

bool LogTables::open() {
    if (db_)
        return true;
    if (tried_)
        return false;
    tried_ = true;
    try {
        QXDBConnectInfo info(QXDBConnectInfo::LOG_DB);
        dbkit::BackendKind kind = dbkit::BackendKind::sqlite;
        if (dbkit::backend_for_server_type(info.server_type(), kind) &&
            kind == dbkit::BackendKind::sqlite) {
            std::error_code ec;
            std::filesystem::create_directories(
                std::filesystem::path(info.database()).parent_path(), ec);
        }
        const auto& t = info.texts();
        auto db = std::make_unique<Db>();
        // Committed once a pass, before the pass's replies and events leave: often.
        std::string properties = t[5];
        if (kind == dbkit::BackendKind::sqlite)
            properties += properties.empty() ? "synchronous=normal" : " synchronous=normal";
        db->db = dbkit::Manager::database(t[0], t[1], t[2], t[3], t[4], properties);
        if (!db->db.is_valid()) {
            log_("log database: " + db->db.status().message());
            return false;
        }
        db->db.set_error_handler(
            [log = log_](const dbkit::Status& s) { log("log database: " + s.message()); });
        db->db.auto_commit(false);
        db->conn = db->db.connection();
        if (!db->conn.is_valid()) {
            log_("log database: " + db->conn.status().message());
            return false;
        }
        // A record's row is replaced or deleted by its number: with SQLite's default 2 MiB of
        // cache a large log's pages are read again from the file each time.
        // Each checkpoint ends with syncs of the file: one every 10,000 pages of log (about 40
        // MiB) in place of SQLite's 1,000 syncs a tenth as often and copies a page changed
        // several times in between once.
        if (kind == dbkit::BackendKind::sqlite) {
            (void)db->conn.execute_sql("PRAGMA cache_size = -65536");
            (void)db->conn.execute_sql("PRAGMA wal_autocheckpoint = 10000");
        }
        if (!db->db.table_exists("log", db->conn)) {
            dbkit::Schema s;
            s.add("logid", dbkit::ColumnType::text)
                .add("logidtype", dbkit::ColumnType::text)
                .add("qxlogid", dbkit::ColumnType::integer);
            if (auto st = db->db.create_table("log", s, db->conn); !st.is_valid()) {
                log_("log database: " + st.message());
                return false;
            }
        }
        if (!db->db.table_exists("qxlog", db->conn)) {
            dbkit::Schema s;
            s.add("qxlogid", dbkit::ColumnType::integer)
                .add("qxlogname", dbkit::ColumnType::text)
                .add("qxlogrecordtype", dbkit::ColumnType::text);
            if (auto st = db->db.create_table("qxlog", s, db->conn); !st.is_valid()) {
                log_("log database: " + st.message());
                return false;
            }
        }
        if (!db->conn.commit().is_valid())
            return false;
        db_ = std::move(db);
        return true;
    } catch (const std::exception& e) {
        log_(std::string("log database: ") + e.what());
        return false;
    }
}

std::optional<int> LogTables::log_key(const std::string& id, const std::string& type, bool create) {
    if (auto known = keys_.find({id, type}); known != keys_.end())
        return known->second;
    std::optional<int> key = find_log_key(id, type, create);
    if (key)
        keys_[{id, type}] = *key;
    return key;
}

std::optional<int> LogTables::find_log_key(const std::string& id, const std::string& type,
                                           bool create) {
    dbkit::Table log = db_->db.table("log");
    dbkit::Selector sel = db_->db.selector();
    sel << log["qxlogid"];
    sel.where(log["logid"] == id && log["logidtype"] == type);
    dbkit::Reader r = sel.reader(db_->conn);
    std::int32_t key = 0;
    if (r()) {
        r >> key;
        return key;
    }
    if (!wrote(r.is_valid()) || !create)
        return std::nullopt;
    dbkit::Selector top = db_->db.selector();
    top << dbkit::max(log["qxlogid"]);
    dbkit::Reader m = top.reader(db_->conn);
    std::optional<std::int32_t> last;
    if (m())
        m >> last;
    if (!wrote(m.is_valid()))
        return std::nullopt;
    key = last.value_or(0) + 1;
    dbkit::Inserter ins = log.inserter();
    ins.set("logid", id).set("logidtype", type).set("qxlogid", key);
    if (!wrote(ins.execute(db_->conn).is_valid()))
        return std::nullopt;
    return key;
}

std::string LogTables::record_table(int key, const std::string& record_type, bool create) {
    if (auto known = tables_.find({key, record_type}); known != tables_.end())
        return known->second;
    std::string name = find_record_table(key, record_type, create);
    if (!name.empty())
        tables_[{key, record_type}] = name;
    return name;
}

std::string LogTables::find_record_table(int key, const std::string& record_type, bool create) {
    dbkit::Table qxlog = db_->db.table("qxlog");
    dbkit::Selector sel = db_->db.selector();
    sel << qxlog["qxlogname"];
    sel.where(qxlog["qxlogid"] == key && qxlog["qxlogrecordtype"] == record_type);
    dbkit::Reader r = sel.reader(db_->conn);
    std::string name;
    if (r()) {
        r >> name;
        return name;
    }
    if (!wrote(r.is_valid()) || !create)
        return {};
    std::string prefix = record_type == "_blob" ? "blob" : record_type;
    for (auto& c : prefix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name = prefix + "_" + std::to_string(key);
    if (!db_->db.table_exists(name, db_->conn)) {
        dbkit::Schema s;
        s.add("logRecordId", dbkit::ColumnType::integer);
        for (const char* c :
             {"eventTime", "perceivedSeverity", "ackState", "ackTime", "clearState", "clearTime"})
            s.add(c, dbkit::ColumnType::text);
        s.primary_key = {"logRecordId"};
        if (!wrote(db_->db.create_table(name, s, db_->conn).is_valid()))
            return {};
    }
    dbkit::Inserter ins = qxlog.inserter();
    ins.set("qxlogid", key).set("qxlogname", name).set("qxlogrecordtype", record_type);
    if (!wrote(ins.execute(db_->conn).is_valid()))
        return {};
    return name;
}

void LogTables::drop_log(const std::string& id, const std::string& type) {
    auto key = log_key(id, type, false);
    if (!key)
        return;
    keys_.erase({id, type});
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (it->first.first != *key) {
            ++it;
            continue;
        }
        db_->statements.erase(it->second);
        it = tables_.erase(it);
    }
    dbkit::Table qxlog = db_->db.table("qxlog");
    dbkit::Selector sel = db_->db.selector();
    sel << qxlog["qxlogname"];
    sel.where(qxlog["qxlogid"] == *key);
    dbkit::Reader r = sel.reader(db_->conn);
    while (r()) {
        std::string name;
        r >> name;
        // Names this code made itself; the kit quotes them as identifiers.
        wrote(db_->db.drop_table(name, db_->conn).is_valid());
    }
    wrote(r.is_valid());
    wrote(dbkit::Deleter(qxlog).where(qxlog["qxlogid"] == *key).execute(db_->conn).is_valid());
    dbkit::Table log = db_->db.table("log");
    wrote(dbkit::Deleter(log).where(log["qxlogid"] == *key).execute(db_->conn).is_valid());
}

bool LogTables::wrote(bool ok) {
    refused_ = refused_ || !ok;
    return ok;
}

void LogTables::on_tree_event(const MoEvent& event, const MoTree& tree) {
    std::optional<SimpleName> log_id, record_id;
    // The object's own names, parsed when it was made, while it is there to ask.
    std::vector<Asn1Value> parsed;
    if (!event.object && !dn_rdns(event.oi, parsed))
        return;
    if (!log_names(event.object ? event.object->rdns() : parsed, log_id, record_id))
        return;
    const bool deletion = event.event_type == object_deletion_oid;
    const bool is_log = !record_id && event.cls == oid_of(log_class);
    if (!is_log && !record_id)
        return;
    if (record_id && !record_id->number)
        return; // record tables are keyed by record numbers
    if (!open())
        return;
    const std::string type = log_id->number ? "number" : "string";
    if (is_log) {
        if (deletion)
            drop_log(log_id->text, type);
        else
            (void)log_key(log_id->text, type, true);
        return;
    }
    auto key = log_key(log_id->text, type, !deletion);
    if (!key)
        return;
    const std::string table_name = record_table(*key, log_record_type(event.cls), !deletion);
    if (table_name.empty())
        return;
    Db::RecordStatements& st = db_->record_statements(table_name);
    db_->record_id = record_id->n;
    if (!wrote(st.clear.execute(db_->conn).is_valid()) || deletion)
        return;
    const ManagedObject* mo = event.object ? event.object : tree.find(event.oi);
    if (!mo)
        return;
    std::string* texts = db_->texts;
    texts[0] = log_time_text(mo->find(oid_of(event_time)));
    texts[1] = log_severity_text(mo->find(names::perceived_severity));
    texts[2] = log_ack_text(mo->find(oid_of(ack_state)));
    texts[3] = log_time_text(mo->find(oid_of(ack_time)));
    texts[4] = log_clear_text(mo->find(oid_of(clear_state)));
    texts[5] = log_time_text(mo->find(oid_of(clear_time)));
    if (auto res = st.insert.execute(db_->conn); !wrote(res.is_valid()))
        log_("log database: " + res.status().message());
}

bool LogTables::commit() {
    if (!db_)
        return true;
    // Called even with no transaction open: a statement the engine rolled back, or a begin it
    // refused, leaves none, and the pass is lost all the same.
    const bool refused = std::exchange(refused_, false);
    if (!refused && db_->conn.commit().is_valid())
        return true;
    // The rows of the pass are gone with the transaction, and so may be the catalogue rows the
    // lookups remember.
    (void)db_->conn.rollback();
    keys_.clear();
    tables_.clear();
    db_->statements.clear();
    log_("log database: a pass's changes could not be committed");
    return false;
}

} // namespace mis
