// The log database reader (CPdDatabase): the records of one log, read from the log catalogue
// ("log" and "qxlog") and the log's record tables, once, when a purge rule first names the log.
// It only reads; every deletion goes through the MIS.
#pragma once

#include "log_record.h"

#include "dbkit/dbkit.h"

#include <memory>
#include <string>
#include <unordered_map>

// The daemon's record table: records by name.
using RecordTable = std::unordered_map<std::string, std::unique_ptr<CLogRecord>>;

class CPdDatabase {
public:
    // Opens the log service's database (QXDBConnectInfo service 1) for the MIS host `server`;
    // says on standard output when it cannot be had, and reads nothing from then on.
    void initialize(const std::string& server);
    // Opens a given database instead (tests, benchmarks).
    void initialize(dbkit::Database database);
    bool connected() const { return connected_; }

    // Every record of the log `logId` ("number:5" or "string:\"text\"") into `table`; a record
    // whose name is there already is left as it is.
    void readRecords(RecordTable& table, const std::string& logId);

    // The name of the log's record table of one record type, or empty.
    std::string getInternalLogName(const std::string& logName, const std::string& logIdType,
                                   const std::string& recordType);
    // The log id without its "number:" or "string:" and without quotes.
    static std::string getLogName(const std::string& logId);

    static LogSeverity encodeSeverity(const std::string& text);
    static AckState encodeAckState(const std::string& text);
    static ClearState encodeClearState(const std::string& text);
    // "MM/DD/YYYY HH:MM:SS", or "MM/DD/YY HH:MM:SS" with the year read on a 1970 pivot (70 to
    // 99 are 1970 to 1999, 00 to 69 are 2000 to 2069), as local time; 0 for an empty text.
    static LogTime encodeTime(const std::string& text);
    // Whether a record table name read from the catalogue is a plain identifier.
    static bool validTableName(const std::string& name);

    static const char* const log_table;
    static const char* const qx_log_table;
    static const char* const qx_log_name_column;
    static const char* const qx_log_id_column;
    static const char* const qx_log_record_column;
    static const char* const log_id_column;
    static const char* const log_id_type_column;

private:
    dbkit::Database database_;
    dbkit::Connection connection_;
    bool connected_ = false;
};
