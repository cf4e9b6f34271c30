// Reading a log's records from the log database.
#include "pd_database.h"

#include "storeapi/qx_db_connect_info.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

// These names build the catalogue query in getInternalLogName, where the two tables are joined on
// qxlogid.
const char* const CPdDatabase::log_table = "log";
const char* const CPdDatabase::qx_log_table = "qxlog";
const char* const CPdDatabase::qx_log_name_column = "qxlogname";
const char* const CPdDatabase::qx_log_id_column = "qxlogid";
const char* const CPdDatabase::qx_log_record_column = "qxlogrecordtype";
const char* const CPdDatabase::log_id_column = "logid";
const char* const CPdDatabase::log_id_type_column = "logidtype";

namespace {
const char* const message_no_database = "Couldn't connect to the database";
const char* const message_no_table = " Table does not exist!";
} // namespace

void CPdDatabase::initialize(const std::string& server) {
    // A failure while the connection texts are gathered or the database is opened ends in the
    // catch, which leaves an empty database. The call after the block then reports it in the same
    // way as a database that opened badly.
    try {
        QXDBConnectInfo info(server, QXDBConnectInfo::LOG_DB);
        const auto& t = info.texts();
        database_ = dbkit::Manager::database(t[0], t[1], t[2], t[3], t[4], t[5]);
        // The status line goes out on success too (then it is empty); the kit never puts the
        // password in it.
        std::cerr << (database_.is_valid() ? std::string() : database_.status().message()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        database_ = dbkit::Database();
    }
    initialize(database_);
}

void CPdDatabase::initialize(dbkit::Database database) {
    database_ = std::move(database);
    // The flag is cleared first, so a second initialize that fails also stops reads that worked
    // before. It becomes true only when both the database and its connection are valid.
    connected_ = false;
    if (database_.is_valid())
        connection_ = database_.connection();
    if (!database_.is_valid() || !connection_.is_valid()) {
        std::cout << message_no_database << "\n" << std::flush;
        return;
    }
    connected_ = true;
}

std::string CPdDatabase::getLogName(const std::string& logId) {
    // The cut is at the first colon, so string:"a:b" gives a:b and number:5 gives 5. Quotes are
    // taken off the two ends only; one inside the text stays.
    std::string s = logId;
    if (auto colon = s.find(':'); colon != std::string::npos)
        s.erase(0, colon + 1);
    while (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    while (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}

std::string CPdDatabase::getInternalLogName(const std::string& logName,
                                            const std::string& logIdType,
                                            const std::string& recordType) {
    dbkit::Table log = database_.table(log_table);
    dbkit::Table qxlog = database_.table(qx_log_table);
    dbkit::Selector sel = database_.selector();
    sel << qxlog[qx_log_name_column];
    // The id type is compared as well as the name because number:5 and string:"5" both come down
    // to the name 5 and are different logs.
    sel.where(log[qx_log_id_column] == qxlog[qx_log_id_column] && log[log_id_column] == logName &&
              log[log_id_type_column] == logIdType && qxlog[qx_log_record_column] == recordType);
    sel.limit(1);
    dbkit::Reader r = sel.reader(connection_);
    // The name stays empty when no row matches, and readRecords takes that to mean the log has no
    // table for this record type.
    std::string name;
    if (r())
        r >> name;
    return name;
}

bool CPdDatabase::validTableName(const std::string& name) {
    // A name such as qx_alm5 passes, while 5alm fails on its first character and a;b on its
    // second. The casts to unsigned char are needed because the character tests are undefined for
    // negative values.
    if (name.empty() || name.size() > 63 ||
        !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_'))
            return false;
    return true;
}

void CPdDatabase::readRecords(RecordTable& table, const std::string& logId) {
    // Without a connection the table is left as it was, and the daemon then knows only the records
    // that events bring.
    if (!connected_)
        return;
    const std::string logName = getLogName(logId);
    // Any id that does not begin with "number:" is looked up as a string, including one with no
    // prefix.
    const std::string logIdType = logId.rfind("number:", 0) == 0 ? "number" : "string";
    std::vector<std::string> names;
    for (const char* type : {"qxAlm", "qxInt", "NrvCt", "_blob"})
        names.push_back(getInternalLogName(logName, logIdType, type));
    for (const auto& name : names) {
        // A record type the log has no records of has no table yet: nothing is missing.
        if (name.empty())
            continue;
        // The name comes from the database: only a plain identifier reaches a statement.
        if (!validTableName(name) || !database_.table_exists(name, connection_)) {
            // Only this record type is passed over; the log's other tables are still read.
            std::cout << name << message_no_table << "\n" << std::flush;
            continue;
        }
        dbkit::Table t = database_.table(name);
        dbkit::Selector sel = database_.selector();
        // The order of these columns must match the order in which the row is read into variables
        // below, since values are taken by position.
        for (const char* c : {"logRecordId", "eventTime", "perceivedSeverity", "ackState",
                              "ackTime", "clearState", "clearTime"})
            sel << t[c];
        dbkit::Reader r = sel.reader(connection_);
        // The time is taken once for each table, so all its rows without an event time get the
        // same one.
        const LogTime now = std::time(nullptr);
        while (r()) {
            std::int32_t id = 0;
            std::string eventTime, severity, ackState, ackTime, clearState, clearTime;
            r >> id >> eventTime >> severity >> ackState >> ackTime >> clearState >> clearTime;
            // The key must be spelled as the MIS spells the object's name, because later events
            // look the record up by that name. Id 17 of log number:5 gives
            // logId=number:5/logRecordId=number:17.
            std::string recordName = "logId=" + logId + "/logRecordId=number:" + std::to_string(id);
            if (table.count(recordName))
                continue;
            LogTime when = encodeTime(eventTime);
            // A row without its event time is as new as the reading, as a record from an event
            // without one is: it is not purged for an age it may not have.
            if (when == 0)
                when = now;
            table.emplace(recordName, std::make_unique<CLogRecord>(
                                          recordName, when, encodeSeverity(severity),
                                          encodeAckState(ackState), encodeTime(ackTime),
                                          encodeClearState(clearState), encodeTime(clearTime)));
        }
    }
}

LogSeverity CPdDatabase::encodeSeverity(const std::string& text) {
    // The place of a text in this array is its LogSeverity value, so the order must follow the
    // enum: "minor" stands at 3. The comparison is exact, and an empty or unknown text gives
    // `other`.
    static const char* const texts[] = {"indeterminate", "critical", "major",
                                        "minor",         "warning",  "cleared"};
    for (int i = 0; i < 6; ++i)
        if (text == texts[i])
            return static_cast<LogSeverity>(i);
    return LogSeverity::other;
}

AckState CPdDatabase::encodeAckState(const std::string& text) {
    // The spelling must match to the letter. Anything else, an empty column included, becomes
    // `other`.
    return text == "unAcked" ? AckState::unacknowledged
           : text == "acked" ? AckState::acknowledged
                             : AckState::other;
}

ClearState CPdDatabase::encodeClearState(const std::string& text) {
    return text == "unCleared" ? ClearState::uncleared
           : text == "cleared" ? ClearState::cleared
                               : ClearState::other;
}

LogTime CPdDatabase::encodeTime(const std::string& text) {
    if (text.empty())
        return 0;
    // Month, day and year, then hour, minute and second, at fixed places; a four-digit year
    // moves the time two places on.
    const bool full_year = text.size() >= 19 && std::isdigit(static_cast<unsigned char>(text[8])) &&
                           std::isdigit(static_cast<unsigned char>(text[9]));
    // In 03/05/2024 10:20:30 places 8 and 9 are digits, so the year has four digits and the time
    // begins at 11. In 03/05/24 10:20:30 place 8 is a space, so the year has two and the time
    // begins at 9.
    const std::size_t year_digits = full_year ? 4 : 2;
    const std::size_t time_at = 6 + year_digits + 1;
    // The time takes eight characters, so the text needs at least 17 with a short year and 19 with
    // a full one. A shorter text counts as having no time.
    if (text.size() < time_at + 8)
        return 0;
    auto num = [&](std::size_t at, std::size_t n) { return std::atoi(text.substr(at, n).c_str()); };
    std::tm tm{};
    int year = num(6, year_digits);
    // A short year of 24 becomes 2024 and one of 85 becomes 1985.
    if (!full_year)
        year += year < 70 ? 2000 : 1900;
    tm.tm_year = year - 1900;
    tm.tm_mon = num(0, 2) - 1;
    tm.tm_mday = num(3, 2);
    tm.tm_hour = num(time_at, 2);
    tm.tm_min = num(time_at + 3, 2);
    tm.tm_sec = num(time_at + 6, 2);
    // As in CLogRecord::getTime, the local zone decides on summer time, so times from the database
    // and from events can be compared.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<LogTime>(t);
}
