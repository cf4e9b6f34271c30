#include "mis/mo_store.h"

#include "dbkit/dbkit.h"
#include "mis/mis_guard.h"
#include "mis/mis_names.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

namespace mis {

namespace {

bool value_of(const dbkit::Blob &b, Asn1Value &out) {
    return Asn1Value::from_encoding(DataUnit(b.data(), b.size()), out);
}

void put_bytes(std::vector<std::uint8_t> &out, const DataUnit &bytes) {
    out.insert(out.end(), bytes.data(), bytes.data() + bytes.length());
}

// The attribute list as a SEQUENCE OF SEQUENCE { id, value }, its bytes written at once: every
// changed object is encoded at each write, and adding the pairs to a value one by one copied
// the list again at each attribute.
dbkit::Blob attributes_blob(const std::vector<MoAttribute> &attrs) {
    std::vector<std::uint8_t> body, pair;
    for (const auto &a : attrs) {
        pair.clear();
        pair.push_back(0x06); // OBJECT IDENTIFIER
        asn1_put_length(pair, a.id.octets().length());
        put_bytes(pair, a.id.octets());
        put_bytes(pair, a.value.encoding());
        body.push_back(0x30); // SEQUENCE
        asn1_put_length(body, pair.size());
        body.insert(body.end(), pair.begin(), pair.end());
    }
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 6);
    out.push_back(0x30);
    asn1_put_length(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return dbkit::Blob(std::move(out));
}

bool decode_attributes(const Asn1Value &list, std::vector<MoAttribute> &out) {
    Asn1Value pair;
    if (!list.first_component(pair)) {
        return list.num_comps() == 0;
    }
    while (!pair.empty()) {
        Asn1Value id, value;
        Oid oid;
        if (!pair.first_component(id) || !id.decode_oid(oid) || !pair.next_component(id, value) ||
            value.empty()) {
            return false;
        }
        out.push_back({oid, value});
        if (!list.next_component(pair, pair)) {
            return false;
        }
    }
    return true;
}

} // namespace

struct MoStore::Db {
    dbkit::Database db;
    dbkit::Connection conn;
    // A write's two statements, made once with the values bound below: each run reads them
    // and runs the statement the connection keeps prepared, with no text rendered.
    struct Row {
        std::int32_t seq = 0;
        std::int32_t depth = 0;
        std::string cls;
        dbkit::Blob oi;
        std::string owner;
        dbkit::Blob attrs;
    } row;
    dbkit::Blob name; // whose rows the deletion takes
    dbkit::Inserter insert;
    dbkit::Deleter remove;

    void make_statements() {
        dbkit::Table t = db.table("mis_object");
        insert = dbkit::Inserter(t);
        insert.set("seq", dbkit::bind(row.seq))
            .set("depth", dbkit::bind(row.depth))
            .set("cls", dbkit::bind(row.cls))
            .set("oi", dbkit::bind(row.oi))
            .set("owner", dbkit::bind(row.owner))
            .set("attrs", dbkit::bind(row.attrs));
        remove = dbkit::Deleter(t);
        remove.where(t["oi"] == dbkit::bind(name));
    }
};

MoStore::MoStore(std::string path, Logger log) : path_(std::move(path)), log_(std::move(log)) {}
MoStore::~MoStore() = default;

bool MoStore::open() {
    if (db_) {
        return true;
    }
    if (tried_ || path_.empty()) {
        return false;
    }
    tried_ = true;
    auto fail = [this](const std::string &why) {
        error_ = path_ + ": " + why;
        log_("object database: " + why);
        return false;
    };
    try {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
        auto db = std::make_unique<Db>();
        // Changes are committed before their confirmations leave, so often.
        db->db = dbkit::Manager::database("sqlite", "", "", "", path_, "synchronous=normal");
        if (!db->db.is_valid()) {
            return fail(db->db.status().message());
        }
        db->db.set_error_handler(
            [log = log_](const dbkit::Status &s) { log("object database: " + s.message()); });
        db->db.auto_commit(false);
        db->conn = db->db.connection();
        if (!db->conn.is_valid()) {
            return fail(db->conn.status().message());
        }
        // Every change reads and writes the table's and the index's pages: with SQLite's
        // default 2 MiB of cache a large table's pages are read again from the file each time.
        (void)db->conn.execute_sql("PRAGMA cache_size = -65536");
        // Each checkpoint ends with syncs of the file: one every 10,000 pages of log (about 40
        // MiB) in place of SQLite's 1,000 syncs a tenth as often and copies a page changed
        // several times in between once.
        (void)db->conn.execute_sql("PRAGMA wal_autocheckpoint = 10000");
        // Every page of the table and its index is read once here: a truncated or overwritten
        // file would otherwise load as fewer objects and refuse inserts later.
        {
            dbkit::Table check = db->db.table("pragma_quick_check");
            dbkit::Selector sel = db->db.selector();
            sel << check["quick_check"];
            dbkit::Reader r = sel.reader(db->conn);
            std::string verdict;
            if (!r.is_valid()) {
                return fail("cannot be read: " + r.status().message());
            }
            if (r()) {
                r >> verdict;
            }
            if (verdict != "ok") {
                return fail("damaged: " + verdict);
            }
        }
        if (!db->db.table_exists("mis_object", db->conn)) {
            dbkit::Schema s;
            s.add("seq", dbkit::ColumnType::integer)
                .add("depth", dbkit::ColumnType::integer)
                .add("cls", dbkit::ColumnType::text)
                .add("oi", dbkit::ColumnType::blob)
                .add("owner", dbkit::ColumnType::text)
                .add("attrs", dbkit::ColumnType::blob);
            s.primary_key = {"seq"};
            if (auto st = db->db.create_table("mis_object", s, db->conn); !st.is_valid()) {
                return fail(st.message());
            }
        }
        // Every changed object's row is replaced by its name: without the index each
        // replacement reads the whole table.
        if (auto st = db->conn.execute_sql(
                "CREATE INDEX IF NOT EXISTS mis_object_oi ON mis_object (oi)");
            !st.is_valid()) {
            return fail(st.message());
        }
        if (auto st = db->conn.commit(); !st.is_valid()) {
            return fail(st.message());
        }
        db->make_statements();
        db_ = std::move(db);
        return true;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

bool MoStore::kept(const ManagedObject &mo) const {
    if (standing_.count(&mo)) {
        return mo.cls() == names::fdn_table_class;
    }
    // Application instances stand for sessions, which a restart ends.
    return !(mo.cls() == names::application_instance_class);
}

std::size_t MoStore::restore(MoTree &tree, MisGuard &guard) {
    for (const ManagedObject *mo : tree.all()) {
        standing_.insert(mo);
    }
    if (!open()) {
        return 0;
    }
    dbkit::Table t = db_->db.table("mis_object");
    dbkit::Selector sel = db_->db.selector();
    sel << t["seq"] << t["cls"] << t["oi"] << t["owner"] << t["attrs"];
    sel.order_by(t["depth"]).order_by(t["seq"]);
    dbkit::Reader r = sel.reader(db_->conn);
    if (!r.is_valid()) {
        error_ = path_ + ": cannot be read: " + r.status().message();
        db_.reset();
        return 0;
    }
    std::size_t restored = 0;
    std::vector<std::int32_t> dropped;
    while (r()) {
        std::int32_t seq = 0;
        std::string cls_text, owner;
        dbkit::Blob oi_bytes, attr_bytes;
        r >> seq >> cls_text >> oi_bytes >> owner >> attr_bytes;
        next_seq_ = std::max(next_seq_, seq);
        Asn1Value oi, list;
        std::vector<MoAttribute> attrs;
        auto cls = Oid::parse(cls_text);
        if (!cls || !value_of(oi_bytes, oi) || !value_of(attr_bytes, list) ||
            !decode_attributes(list, attrs)) {
            log_("object database: an unreadable object is dropped");
            dropped.push_back(seq);
            continue;
        }
        if (ManagedObject *mo = tree.find(oi); mo && standing_.count(mo)) {
            for (const auto &a : attrs) {
                mo->put(a.id, a.value);
            }
            continue;
        }
        if (!tree.add(*cls, oi, std::move(attrs))) {
            // A subordinate of a deleted object, or the same name twice.
            dropped.push_back(seq);
            continue;
        }
        if (!owner.empty()) {
            guard.set_owner(oi, owner);
        }
        ++restored;
    }
    if (!r.is_valid()) {
        error_ = path_ + ": cannot be read: " + r.status().message();
        db_.reset();
        return 0;
    }
    bool cleaned = true;
    for (std::int32_t seq : dropped) {
        cleaned = dbkit::Deleter(t).where(t["seq"] == seq).execute(db_->conn).is_valid() && cleaned;
    }
    rows_known_ = db_->conn.commit().is_valid() && cleaned;
    return restored;
}

bool MoStore::flush(const MoTree &tree, const MisGuard &guard) {
    if (dirty_.empty()) {
        return true;
    }
    if (!open()) {
        return path_.empty();
    }
    std::map<std::string, bool> names;
    names.swap(dirty_);
    Db::Row &row = db_->row;
    bool ok = true;
    for (const auto &[bytes, created] : names) {
        const Asn1Value oi{DataUnit(bytes)};
        // A name created since the last write has no row: deleting it would only look.
        if (!(created && rows_known_)) {
            db_->name.assign(bytes.data(), bytes.size());
            if (!db_->remove.execute(db_->conn).is_valid()) {
                ok = false;
                break;
            }
        }
        const ManagedObject *mo = tree.find(oi);
        if (!mo || !kept(*mo)) {
            continue;
        }
        const Asn1Value name = mo->oi();
        const std::string *owner = guard.owner(name);
        row.seq = ++next_seq_;
        row.depth = static_cast<std::int32_t>(mo->rdns().size());
        row.cls = mo->cls().dotted();
        row.oi.assign(name.encoding().data(), name.encoding().length());
        row.owner = owner ? *owner : std::string();
        row.attrs = attributes_blob(mo->attributes());
        if (!db_->insert.execute(db_->conn).is_valid()) {
            ok = false;
            break;
        }
    }
    if (!ok || !db_->conn.commit().is_valid()) {
        (void)db_->conn.rollback();
        for (auto &[bytes, created] : names) { // tried again on the next pass
            dirty_.insert_or_assign(bytes, created);
        }
        return false;
    }
    return true;
}

} // namespace mis
