// The log purge daemon (CPurgeDaemon): connects to the MIS as "qx_alarmd", follows the purge
// rules the MIS holds and the records of the logs they name, and on a periodic timer deletes
// through the MIS every record that an applied rule matches.
#pragma once

#include "log_record.h"
#include "pd_database.h"
#include "purge_rule.h"

#include "evloop/evloop.h"
#include "vqa/platform.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CurrentEvent;

class CPurgeDaemon {
public:
    // Reads the options, connects and loads rules and records; exits the process (status 0)
    // for -help, a wrong argument or a failed connection.
    CPurgeDaemon(int* argc, char** argv);
    ~CPurgeDaemon();
    CPurgeDaemon(const CPurgeDaemon&) = delete;
    CPurgeDaemon& operator=(const CPurgeDaemon&) = delete;

    static std::size_t hash(const CLogRecord& record);

    static void timerCB(void* client, void* call_data);
    static void objectCreateCB(void* client, void* call_data);
    static void objectDeleteCB(void* client, void* call_data);
    static void objectModifyCB(void* client, void* call_data);
    static void disconnectCB(void* client, void* call_data);

    // The purge tick.
    void timerProc(void*);
    void doPurge(CLogRecord* record);

    void objectCreateCB(CurrentEvent& event);
    void objectDeleteCB(CurrentEvent& event);
    void objectModifyCB(CurrentEvent& event);
    void disconnectCB();

    // What the daemon holds, for tests and diagnostics.
    const RecordTable& records() const { return records_; }
    const std::list<std::unique_ptr<CPurgeRule>>& rules() const { return rules_; }
    const std::vector<CActiveLog>& activeLogs() const { return activeLogs_; }
    int discriminatorState() const { return discriminatorState_; }
    const std::string& server() const { return server_; }
    long intervalMs() const { return intervalMs_; }

    // The order of a tick's deletions: shorter names first, then by text, which puts the
    // records of one log in the order of their numbers.
    static bool purgeOrder(const std::string& a, const std::string& b);

    // The purge interval a QX_PURGE_INTERVAL text gives (null: unset), and whether it was bad.
    static long purgeInterval(const char* text, bool& bad);

private:
    void initialize(int* argc, char** argv);
    void initServer();
    void initRules();
    void initActiveLogs();
    void initRecordTable(const std::string& logId);
    void initTimer();
    void deletePurgeList();

    bool discardRecord(const std::string& name) const;
    static bool discardPurge(const std::string& name);
    static std::string getObjectClass(CurrentEvent& event);
    void addLogToActiveList(const std::string& id);
    void removeLogFromActiveList(const std::string& id);
    void replaceDiscriminator();
    void setPurgeEventsDiscriminator();
    void setLogRecordEventsDiscriminator();
    bool setDiscriminator(const char* special, const std::vector<std::string>& classes);
    std::unique_ptr<CPurgeRule> ruleFromEvent(CurrentEvent& event);
    std::list<std::unique_ptr<CPurgeRule>>::iterator findRule(const std::string& name);

    void recordCreated(CurrentEvent& event);
    void recordDeleted(CurrentEvent& event);
    void recordChanged(CurrentEvent& event);

    std::string server_;
    Platform platform_;
    TimerHandle timer_ = 0;
    long intervalMs_ = 0;
    LogTime now_ = 0;
    RecordTable records_;
    std::vector<CActiveLog> activeLogs_;
    std::list<std::unique_ptr<CPurgeRule>> rules_;
    std::vector<std::unique_ptr<CPurgeRecord>> purgeList_;
    int discriminatorState_ = 0;
};

// Process-wide state of the daemon.
extern CPurgeDaemon* pPurgeDaemon;
extern int misConnected;
extern CPdDatabase* pPdDatabase;

// The program: start-up, detach, the loop while connected; the exit status.
int logtrim_main(int argc, char** argv);
