// The log purge daemon: start-up, the rule and record events, the discriminator and the purge
// tick.
#include "purge_daemon.h"

#include "toolkit/shutdown.h"
#include "vqa/album.h"
#include "vqa/image.h"
#include "vqa/oid_registry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <thread>

CPurgeDaemon* pPurgeDaemon = nullptr;
// The main loop runs while this is 1. A successful login sets it and a disconnection clears it.
int misConnected = 0;
CPdDatabase* pPdDatabase = nullptr;

namespace {

// Stop signals end the process at once with status 0; no shutdown callbacks are registered.
ShutdownManager shutdown_manager(STOP_NOW);
CPdDatabase pd_database;

// The daemon's texts (its catalogue set is never opened, so these are always the ones shown).
const char* const message_usage = "Usage: qx_logtrim [-help] [-host <server>]";
const char* const message_help_help = "     -help  :  Print help message";
const char* const message_help_host = "     -host  :  MIS server";
const char* const message_no_derivation = "set_derivation failed for qxPurgeLog";
const char* const message_no_derive = "derive failed for qxPurgeLog";
const char* const message_bad_interval = "Invalid QX_PURGE_INTERVAL ";
const char* const message_default_interval = "default 1 minute interval used.";
const char* const message_disconnected = "Platform disconnected...Exiting";

const long minute_ms = 60000;

const char* const purge_class = "qxPurgeLog";
// The rule class belongs in this list too: the list is handed over whole, and without it the
// daemon would stop hearing of rule changes once it listens for records.
const std::vector<std::string> record_classes = {"qxAlarmRecord", "qxInternetAlarmRecord",
                                                 "zavorOzudezAlarmRecord", purge_class};

void say(const std::string& text) {
    std::cout << text << "\n" << std::flush;
}

// The pointer is set during static initialisation, before the daemon is built, because
// CPurgeDaemon::initialize calls through it without a check.
struct StaticInit {
    StaticInit() { pPdDatabase = &pd_database; }
} static_init;

} // namespace

// The platform member has to exist before initialize logs in through it. When the constructor
// returns, the daemon is logged in and has its callbacks and timer; a failed login or a bad
// argument ends the process instead.
CPurgeDaemon::CPurgeDaemon(int* argc, char** argv) : platform_(DataUnit("QX"), DataUnit()) {
    records_.reserve(64);
    initialize(argc, argv);
}

CPurgeDaemon::~CPurgeDaemon() {
    records_.clear();
    // The timer holds a pointer to this object, so it is removed before the lists that timerProc
    // uses are taken down.
    if (timer_)
        purge_timer(timer_);
    timer_ = 0;
    // The lists go without deleting anything through the MIS.
    for (auto& p : purgeList_)
        (void)p.release();
    // Only null pointers are left in the list by now. A CPurgeRecord that was never started would
    // otherwise send a deletion from its destructor and wait for the answer.
    purgeList_.clear();
    rules_.clear();
    activeLogs_.clear();
    platform_.disconnect();
}

std::size_t CPurgeDaemon::hash(const CLogRecord& record) {
    return std::hash<std::string>()(record.getLogRecDN());
}

long CPurgeDaemon::purgeInterval(const char* text, bool& bad) {
    bad = false;
    // An unset variable is not an error: it gives one minute without the warning.
    if (!text)
        return minute_ms;
    // The decimal reading of the text as atoi makes it, without atoi's overflow.
    long minutes = std::strtol(text, nullptr, 10);
    // The cap keeps the product below in range where long has 64 bits: 2147483647 minutes make
    // about 1.3e14 milliseconds.
    minutes = std::min(minutes, static_cast<long>(INT_MAX));
    // "5" gives 300000 and "2x" gives 120000, since reading stops at the first character that is
    // not a digit. "abc", "0" and "-3" all end here, with one minute and the warning.
    if (minutes < 1) {
        bad = true;
        return minute_ms;
    }
    return minutes * minute_ms;
}

void CPurgeDaemon::initialize(int* argc, char** argv) {
    const int n = argc ? *argc : 0;
    // The loop has no step of its own: -host moves it on by two, and every other argument ends the
    // process.
    for (int i = 1; i < n;) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "-help") {
            say(message_usage);
            say(message_help_help);
            say(message_help_host);
            std::exit(0);
        }
        // A -host with no value after it is treated like an unknown argument, which also keeps the
        // read of argv[i + 1] inside the array.
        if (arg != "-host" || i + 1 >= n) {
            say(message_usage);
            std::exit(0);
        }
        server_ = argv[i + 1] ? argv[i + 1] : "";
        i += 2;
    }
    initServer();
    // A lock of failed logins ends: the daemon waits it out and logs in again.
    while (!platform_.connect(DataUnit(server_), DataUnit("qx_alarmd"))) {
        const std::string why = platform_.get_error_string();
        std::cerr << why << "\n" << std::flush;
        const std::string::size_type at = why.find("try again in ");
        // The search text is 13 characters long, so the number starts right after it: "try again
        // in 30 seconds" gives 30. Without the phrase, or with no number behind it, the wait is 0
        // and the daemon gives up.
        const long wait = at == std::string::npos ? 0 : std::atol(why.c_str() + at + 13);
        if (wait <= 0)
            std::exit(0);
        // One sleep lasts at most 600 seconds. If the lock runs longer, the next login fails with
        // a new message and the wait is worked out again.
        std::this_thread::sleep_for(std::chrono::seconds(std::min(wait, 600L)));
    }
    // This is set before the disconnect callback is registered, so it cannot overwrite the 0 of a
    // disconnection reported through that callback.
    misConnected = 1;
    platform_.when(DataUnit(Platform::OBJECT_CREATED), objectCreateCB, this);
    platform_.when(DataUnit(Platform::OBJECT_DESTROYED), objectDeleteCB, this);
    platform_.when(DataUnit(Platform::ATTR_CHANGED), objectModifyCB, this);
    platform_.when(DataUnit(Platform::DISCONNECTED), disconnectCB, this);
    // These steps depend on their order. Making a log active reads its records, so the database
    // and the rules must come first, and the discriminator is chosen by whether there are rules.
    pPdDatabase->initialize(server_);
    initRules();
    initActiveLogs();
    initTimer();
    replaceDiscriminator();
}

void CPurgeDaemon::initServer() {
    // The -host argument wins, then a QX_SERVER that is not empty, then the name of this machine.
    if (!server_.empty())
        return;
    if (const char* s = std::getenv("QX_SERVER"); s && *s) {
        server_ = s;
        return;
    }
    // The buffer is zeroed and its last byte is never offered to gethostname, so the name is
    // terminated even if it is cut short. If the call fails, the server name stays empty.
    char host[257] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        server_ = host;
}

void CPurgeDaemon::initRules() {
    Album album(DataUnit("purgeAlbum"), Platform::def_platform);
    // The server's name goes into a quoted text of the derivation: one with a quote or a
    // backslash cannot be written there and derives nothing.
    const bool plain = server_.find_first_of("\"\\") == std::string::npos;
    const std::string derivation = "/systemId=name:\"" + server_ +
                                   "\"/LV(1)/CMISFilter(item:equality:{objectClass, qxPurgeLog})";
    // Both failures in this function leave the rule list empty but do not end the daemon, which
    // goes on and can still receive rules through events.
    if (!plain || !album.set_derivation(DataUnit(derivation))) {
        album.reset_error();
        say(message_no_derivation);
        return;
    }
    album.set_prop(DataUnit("TRACKMODE"), DataUnit("TRACK"));
    album.set_prop(DataUnit("AUTOIMAGE"), DataUnit("YES"));
    if (!album.derive()) {
        album.reset_error();
        say(message_no_derive);
        return;
    }
    for (AlbumImage* image = album.first_image(); image; image = image->next_image()) {
        // The class is matched as a part of the name, so one with a prefix in front of qxPurgeLog
        // is taken as well.
        if (image->get_class().str().find(purge_class) == std::string::npos)
            continue;
        rules_.push_back(std::make_unique<CPurgeRule>(*image));
    }
}

void CPurgeDaemon::initActiveLogs() {
    activeLogs_.clear();
    // Two rules on the same log give one active log with a count of 2, and its records are read
    // from the database only for the first.
    for (const auto& rule : rules_)
        addLogToActiveList(rule->getLogId());
}

void CPurgeDaemon::initRecordTable(const std::string& logId) {
    pPdDatabase->readRecords(records_, logId);
}

void CPurgeDaemon::initTimer() {
    // A second call leaves the running timer alone, as two of them would double the passes.
    if (timer_)
        return;
    bool bad = false;
    intervalMs_ = purgeInterval(std::getenv("QX_PURGE_INTERVAL"), bad);
    if (bad)
        std::cout << message_bad_interval << message_default_interval << "\n" << std::flush;
    timer_ = post_timer(intervalMs_, intervalMs_, timerCB, this);
}

void CPurgeDaemon::timerCB(void* client, void*) {
    static_cast<CPurgeDaemon*>(client)->timerProc(nullptr);
}

void CPurgeDaemon::timerProc(void*) {
    // One line a pass in the daemon's log, so that an operator sees it working and what it did.
    if (rules_.empty()) {
        std::cout << "qx_logtrim: purge pass: no purge rules, nothing to do" << std::endl;
        return;
    }
    // The deletions of an earlier tick are still waiting for the MIS.
    if (!purgeList_.empty())
        return;
    // The time is fixed once for the pass, so every record is judged against the same moment
    // however long the pass takes.
    now_ = std::time(nullptr);
    // doPurge only adds names to the purge list and leaves this table alone, so walking it is
    // sound. Records leave the table later, when their deletion events arrive.
    for (auto& [name, record] : records_)
        doPurge(record.get());
    // The test is the one doPurge applies, so the line reports the rules that really took part in
    // the pass.
    const std::size_t on = std::count_if(rules_.begin(), rules_.end(), [](const auto& r) {
        return r->getPurgeState() == 0 && r->decoded();
    });
    // The line is written before the first deletion goes out, so its last figure counts the
    // records matched, not the answers received.
    std::cout << "qx_logtrim: purge pass: " << rules_.size()
              << (rules_.size() == 1 ? " rule (" : " rules (") << on << " on), " << records_.size()
              << " records held, " << purgeList_.size() << " matched and sent for deletion"
              << std::endl;
    // In the order the MIS keeps the records, so that consecutive deletions change the same
    // pages of its tables: in the table's own order each one changed pages of its own.
    std::stable_sort(purgeList_.begin(), purgeList_.end(),
                     [](const auto& a, const auto& b) { return purgeOrder(a->name(), b->name()); });
    // The deletions wait for the MIS in nested passes; the list stays full meanwhile so that a
    // tick inside them does nothing.
    deletePurgeList();
    // The list is emptied only when the deletions are over, since an empty list is what lets the
    // next tick start a pass.
    purgeList_.clear();
}

bool CPurgeDaemon::purgeOrder(const std::string& a, const std::string& b) {
    // A shorter name goes first, so within one log record number:9 comes before number:10; plain
    // text order would put them the other way round. Names of equal length are compared as text.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

void CPurgeDaemon::deletePurgeList() {
    // Several deletions are kept outstanding, so that the pass is bound by the MIS's work rather
    // than by one round trip per record. Each still has the time-out of a waited deletion.
    constexpr std::size_t window = 32;
    const auto limit = std::chrono::duration<double>(Platform::wait_seconds(VQA_DEFAULT_TIMEOUT));
    using Clock = std::chrono::steady_clock;
    // Wakes the waits below, so that a deletion the MIS never answers is given up in time.
    struct Tick {
        TimerHandle handle = post_timer(1000, 1000, [](void*, void*) {}, nullptr);
        // The destructor removes the wake-up timer on every way out of the function.
        ~Tick() { purge_timer(handle); }
    } tick;
    // Deletions are added at the back as they start, so the front is always the oldest and the
    // time-out test needs to look at no other. The pointers stay good because the purge list is
    // not changed while this runs.
    std::deque<std::pair<CPurgeRecord*, Clock::time_point>> running;
    std::size_t next = 0;
    bool sending = true;
    while (true) {
        // The window is filled again on every round. With 100 records, 32 go out at once and each
        // answer then makes room for one more.
        while (sending && next < purgeList_.size() && running.size() < window) {
            CPurgeRecord& record = *purgeList_[next++];
            if (!record.start()) {
                sending = false; // the session is gone: the rest waits for the next tick
                break;
            }
            running.emplace_back(&record, Clock::now());
        }
        // An answered deletion is finished here whatever the answer was, which frees its place in
        // the window and its image.
        std::erase_if(running, [](const auto& r) {
            if (r.first->pending())
                return false;
            r.first->finish();
            return true;
        });
        // The loop ends when nothing is outstanding and there is either nothing left to send or no
        // session to send it through.
        if (running.empty() && (!sending || next == purgeList_.size()))
            return;
        // A deletion that has run out of time is dropped, and the loop goes round again without
        // waiting, so others that are also late go at once. The record is still in the table and
        // can be matched again by a later pass.
        if (!running.empty() && Clock::now() - running.front().second > limit) {
            running.front().first->finish();
            running.pop_front();
            continue;
        }
        // Other callbacks run inside this call, so the records and rules can change under the
        // loop. That does no harm here because each CPurgeRecord holds its own copy of the name.
        dispatch_recursive(1);
    }
}

void CPurgeDaemon::doPurge(CLogRecord* record) {
    for (auto& rule : rules_) {
        // The rule needs the time of this pass before `matches` is called, since it judges the
        // record by the time it was last given.
        rule->setCurrentTime(now_);
        if (rule->getPurgeState() != 0 || !rule->decoded())
            continue;
        if (rule->matches(record)) {
            // Once, however many rules match: a second deletion could only fail.
            purgeList_.push_back(std::make_unique<CPurgeRecord>(record->getLogRecDN()));
            return;
        }
    }
}

std::string CPurgeDaemon::getObjectClass(CurrentEvent& event) {
    Oid cls;
    const Asn1Value& v = event.get_class();
    // An unreadable class gives an empty name. The callers then treat the event as one about a
    // record, and discardRecord decides by the object's name.
    if (v.constructed() || !v.decode_oid(cls))
        return {};
    std::string name;
    // A class the registry does not know goes by its dotted OID, which equals none of the names
    // the callers compare with.
    if (!OidNameRegistry::find_name_by_oid(cls, name))
        name = cls.dotted();
    // Dropping everything up to the last colon lets a name with a prefix compare equal to the
    // plain class names used here.
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name.erase(0, colon + 1);
    return name;
}

bool CPurgeDaemon::discardPurge(const std::string& name) {
    // True means the event is to be ignored: a rule's name must contain purgeID and must not
    // contain /systemId.
    return name.find("purgeID") == std::string::npos || name.find("/systemId") != std::string::npos;
}

bool CPurgeDaemon::discardRecord(const std::string& name) const {
    auto at = name.find("/logRecordId");
    if (at == std::string::npos)
        return true;
    // logId=number:5/logRecordId=number:17 is cut to logId=number:5 and then to number:5, the form
    // in which rules name their logs. The result is true, meaning ignore, when no active log has
    // that id.
    std::string logId = name.substr(0, at);
    if (auto eq = logId.rfind('='); eq != std::string::npos)
        logId.erase(0, eq + 1);
    return std::find(activeLogs_.begin(), activeLogs_.end(), CActiveLog(logId)) ==
           activeLogs_.end();
}

void CPurgeDaemon::addLogToActiveList(const std::string& id) {
    // A rule without a log names none: it makes nothing active.
    if (id.empty())
        return;
    auto it = std::find(activeLogs_.begin(), activeLogs_.end(), CActiveLog(id));
    // A log that is already active only gains a user. Its records are in the table and events keep
    // them current, so the database is not read again.
    if (it != activeLogs_.end()) {
        ++it->count;
        return;
    }
    // A new entry starts with a count of 1, which stands for the rule that brought it here.
    activeLogs_.emplace_back(id);
    initRecordTable(id);
}

void CPurgeDaemon::removeLogFromActiveList(const std::string& id) {
    auto it = std::find(activeLogs_.begin(), activeLogs_.end(), CActiveLog(id));
    // An id that is not in the list is ignored. That covers a rule without a log, which
    // addLogToActiveList never entered.
    if (it == activeLogs_.end())
        return;
    // The count falls by one for each rule that goes, and the log stays active until the last rule
    // naming it is gone.
    if (--it->count <= 0)
        activeLogs_.erase(it);
}

bool CPurgeDaemon::setDiscriminator(const char* special, const std::vector<std::string>& classes) {
    Image app(platform_.get_prop(DataUnit("APPLICATION_OBJNAME")), DataUnit(),
              Platform::def_platform);
    // The three steps run in order and the first failure ends the attempt. Its text is printed
    // before reset_error is called, because the message belongs to the error being reset.
    if (!app.set(DataUnit("qxSpecialEvents"), DataUnit(special), REPLACE)) {
        say(app.get_error_string());
        app.reset_error();
        return false;
    }
    if (!app.store()) {
        say(app.get_error_string());
        app.reset_error();
        return false;
    }
    if (!platform_.replace_discriminator_classes(classes, {})) {
        say(platform_.get_error_string());
        platform_.reset_error();
        return false;
    }
    return true;
}

void CPurgeDaemon::setPurgeEventsDiscriminator() {
    // The state moves only on success, so after a failure the next call of replaceDiscriminator
    // tries again.
    if (setDiscriminator("{}", {purge_class}))
        discriminatorState_ = 1;
}

void CPurgeDaemon::setLogRecordEventsDiscriminator() {
    if (setDiscriminator("{logRecordEvent}", record_classes))
        discriminatorState_ = 2;
}

void CPurgeDaemon::replaceDiscriminator() {
    // State 1 asks for rule events alone and state 2 for rule and record events. The first rule
    // moves the daemon from 1 to 2, the removal of the last one moves it back, and other changes
    // send nothing.
    if (rules_.empty() && discriminatorState_ != 1)
        setPurgeEventsDiscriminator();
    else if (!rules_.empty() && discriminatorState_ != 2)
        setLogRecordEventsDiscriminator();
}

std::unique_ptr<CPurgeRule> CPurgeDaemon::ruleFromEvent(CurrentEvent& event) {
    // The image belongs to this function and goes when it returns, so the rule has to take what it
    // needs in its constructor. Without an image the result is null and the callers drop the
    // event.
    std::unique_ptr<Image> image(event.get_image(1));
    if (!image)
        return nullptr;
    (void)image->boot();
    return std::make_unique<CPurgeRule>(*image);
}

std::list<std::unique_ptr<CPurgeRule>>::iterator CPurgeDaemon::findRule(const std::string& name) {
    return std::find_if(rules_.begin(), rules_.end(),
                        [&](const auto& r) { return r->getName() == name; });
}

void CPurgeDaemon::objectCreateCB(void* client, void* call_data) {
    // The static callbacks turn the raw call data into an event and pass it to the member of the
    // same name on the daemon given as `client`. An event that is not valid goes no further.
    CurrentEvent event(call_data);
    if (event.valid())
        static_cast<CPurgeDaemon*>(client)->objectCreateCB(event);
}

void CPurgeDaemon::objectDeleteCB(void* client, void* call_data) {
    CurrentEvent event(call_data);
    if (event.valid())
        static_cast<CPurgeDaemon*>(client)->objectDeleteCB(event);
}

void CPurgeDaemon::objectModifyCB(void* client, void* call_data) {
    CurrentEvent event(call_data);
    if (event.valid())
        static_cast<CPurgeDaemon*>(client)->objectModifyCB(event);
}

void CPurgeDaemon::disconnectCB(void* client, void*) {
    static_cast<CPurgeDaemon*>(client)->disconnectCB();
}

void CPurgeDaemon::disconnectCB() {
    say(message_disconnected);
    // Only the flag changes here. The main loop sees it after the dispatcher returns and deletes
    // the daemon then, so the object is not destroyed inside its own callback.
    misConnected = 0;
}

void CPurgeDaemon::objectCreateCB(CurrentEvent& event) {
    const std::string cls = getObjectClass(event);
    // Events are sorted by class: a rule is handled here, a log object is ignored, and anything
    // else is tried as a record.
    if (cls == purge_class) {
        if (discardPurge(event.get_objname().str()))
            return;
        auto rule = ruleFromEvent(event);
        if (!rule)
            return;
        // A rule already held (its creation seen in the album too) is not taken twice.
        const std::string logId = rule->getLogId();
        // The old rule gives up its claim on its log before the new one makes its own, so the
        // count stays at one for each rule even if the log has changed.
        if (auto it = findRule(rule->getName()); it != rules_.end()) {
            removeLogFromActiveList((*it)->getLogId());
            rules_.erase(it);
        }
        rules_.push_back(std::move(rule));
        // The log id was copied earlier because `rule` is null after the move into the list.
        addLogToActiveList(logId);
        replaceDiscriminator();
        return;
    }
    if (cls == "log")
        return;
    recordCreated(event);
}

void CPurgeDaemon::objectDeleteCB(CurrentEvent& event) {
    const std::string cls = getObjectClass(event);
    if (cls == purge_class) {
        if (discardPurge(event.get_objname().str()))
            return;
        auto it = findRule(event.get_objname().str());
        if (it == rules_.end())
            return;
        // The rule is taken out of the list before the entry is erased, since its log id is still
        // needed to lower the count.
        std::unique_ptr<CPurgeRule> rule = std::move(*it);
        rules_.erase(it);
        removeLogFromActiveList(rule->getLogId());
        rule.reset();
        // The rule has left the list by now, so if it was the last one this goes back to rule
        // events only.
        replaceDiscriminator();
        return;
    }
    if (cls == "log")
        return;
    recordDeleted(event);
}

void CPurgeDaemon::objectModifyCB(CurrentEvent& event) {
    const std::string cls = getObjectClass(event);
    if (cls == purge_class) {
        if (discardPurge(event.get_objname().str()))
            return;
        auto changed = ruleFromEvent(event);
        if (!changed)
            return;
        // A change to a rule that is not held is ignored; such a rule comes in only through the
        // album or a creation event.
        auto it = findRule(changed->getName());
        if (it == rules_.end())
            return;
        // The logs are compared before the new rule is copied over the old one, because the copy
        // loses the old log id. When the log is the same, the counts stay and nothing is read
        // again.
        if ((*it)->getLogId() != changed->getLogId()) {
            removeLogFromActiveList((*it)->getLogId());
            addLogToActiveList(changed->getLogId());
        }
        **it = *changed;
        replaceDiscriminator();
        return;
    }
    if (cls == "log")
        return;
    recordChanged(event);
}

void CPurgeDaemon::recordCreated(CurrentEvent& event) {
    // With no rules there is nothing to match a record against, so none is kept.
    if (rules_.empty())
        return;
    const std::string name = event.get_objname().str();
    if (discardRecord(name))
        return;
    auto record = std::make_unique<CLogRecord>();
    record->decodeAttributes(event);
    // One record per name: a second creation replaces the first.
    records_[record->getLogRecDN()] = std::move(record);
}

void CPurgeDaemon::recordDeleted(CurrentEvent& event) {
    const std::string name = event.get_objname().str();
    if (discardRecord(name))
        return;
    // This is how a purged record leaves the table: the MIS reports the deletion and the name is
    // erased. A name that is not there is no error.
    records_.erase(name);
}

void CPurgeDaemon::recordChanged(CurrentEvent& event) {
    const std::string name = event.get_objname().str();
    if (discardRecord(name))
        return;
    auto it = records_.find(name);
    if (it == records_.end())
        return;
    // The change is applied to a copy, so attributes the event does not mention keep their values.
    // The assignment then destroys the old record, so no pointer to it may be kept across events.
    auto copy = std::make_unique<CLogRecord>(*it->second);
    copy->decodeChangedAttributes(event);
    it->second = std::move(copy);
}

int logtrim_main(int argc, char** argv) {
    // The daemon is built before the process detaches, so the usage text and login errors are
    // written while it is still attached to where it was started. The global pointer is set only
    // once start-up is complete.
    pPurgeDaemon = new CPurgeDaemon(&argc, argv);
    detach_process("QX_PURGE_LOG_FILE", "qx_logtrim.log");
    // Each round lets the dispatcher deliver timers and events. After a disconnection the loop
    // ends and the daemon is deleted, which stops its timer and drops its lists.
    while (misConnected == 1)
        dispatch_recursive(1);
    delete pPurgeDaemon;
    pPurgeDaemon = nullptr;
    return 0;
}
