// The MIS's logging into the log database: every log and every record of a log, as the tree
// reports their creation, change and deletion, written to the catalogue tables "log" and
// "qxlog" and to one record table per log and record type. The database is the log service's
// (QXDBConnectInfo service 1: SQLite under the runtime directory by default), opened on the
// first log event; when it cannot be opened the emulator runs on without it. What a pass of the
// loop wrote is committed once, before any byte of the pass's replies and events leaves; a pass
// with a write refused is rolled back whole, and the changes it held are answered as failed.
//
//   log(logid text, logidtype text "number"|"string", qxlogid integer)
//   qxlog(qxlogid integer, qxlogname text, qxlogrecordtype text "qxAlm"|"qxInt"|"NrvCt"|"_blob")
//   <qxlogname>(logRecordId integer, eventTime, perceivedSeverity, ackState, ackTime,
//               clearState, clearTime text)
//
// Times are written "MM/DD/YYYY HH:MM:SS" with the digits of the record's GeneralizedTime
// (a full year, so that records from 2000 on read back as what they are); a time the record
// lacks is the empty text.
#pragma once

#include "mis/mo_tree.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mis {

// The record table type of a record class: "qxAlm", "qxInt", "NrvCt", or "_blob" for any other.
const char* log_record_type(const Oid& cls);

// The texts a record's row holds for its attribute values.
std::string log_time_text(const Asn1Value* gentime_or_choice);
std::string log_severity_text(const Asn1Value* severity);
std::string log_ack_text(const Asn1Value* state);
std::string log_clear_text(const Asn1Value* state);

class LogTables {
public:
    using Logger = std::function<void(const std::string&)>;
    explicit LogTables(Logger log);
    ~LogTables();
    LogTables(const LogTables&) = delete;
    LogTables& operator=(const LogTables&) = delete;

    // Follows one change the tree reports; objects other than logs and their records are
    // passed over. The tree still holds a deleted object while it reports the deletion.
    void on_tree_event(const MoEvent& event, const MoTree& tree);
    // Commits what the events since the last commit wrote (one transaction); false when any of
    // it was not kept (a write or the commit refused), and then none of it is.
    bool commit();

private:
    struct Db;
    bool open();
    std::optional<int> log_key(const std::string& id, const std::string& type, bool create);
    std::optional<int> find_log_key(const std::string& id, const std::string& type, bool create);
    std::string record_table(int key, const std::string& record_type, bool create);
    std::string find_record_table(int key, const std::string& record_type, bool create);
    void drop_log(const std::string& id, const std::string& type);
    // Notes a write of the pass; a refused one fails the pass's commit.
    bool wrote(bool ok);

    Logger log_;
    bool tried_ = false;
    bool refused_ = false; // a write since the last commit was refused
    std::unique_ptr<Db> db_;
    // The catalogue rows found or made, so that a record's change reads neither table.
    std::map<std::pair<std::string, std::string>, int> keys_;    // (log id, id type) -> key
    std::map<std::pair<int, std::string>, std::string> tables_; // (key, record type) -> table
};

} // namespace mis
