// Feature, access-rule and ownership checks of the emulator.
#include "mis/mis_guard.h"

#include "guard/ace.h"
#include "guard/ace_rules.h"
#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "vqa/dn_text.h"
#include "vqa/installation.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace mis {

// Null means the type needs no feature at all, and has_feature lets such a request through.
// Cancel-get shares the feature of get, so a session that may start a read may also stop it.
const char* feature_for(MessType type) {
    switch (type) {
    case GET_REQ:
    case CANCEL_GET_REQ:
        return "Get";
    case SET_REQ:
    case ACTION_REQ:
    case CREATE_REQ:
    case DELETE_REQ:
        return "Set";
    default:
        return nullptr;
    }
}

// A type for which feature_for gives null passes whatever the session holds, so a request type
// stays open to everyone until it has a case there. The text must match exactly, case included.
bool has_feature(const std::vector<std::string>& features, MessType type) {
    const char* needed = feature_for(type);
    return !needed || std::find(features.begin(), features.end(), needed) != features.end();
}

// Only actions are looked at more closely. On the metadata repository's name every action counts
// as a read, whatever its type says; elsewhere an action type that does not decode stays
// ACTION_REQ and so needs "Set". In admits a result of GET_REQ also skips the ownership checks.
MessType feature_type(const Message& request, const Asn1Value& oi) {
    if (request.type() != ACTION_REQ) {
        return request.type();
    }
    if (!oi.empty() && dn_equal(oi, mdr_name())) {
        return GET_REQ;
    }
    Oid action;
    if (request.action_type().constructed() || !request.action_type().decode_oid(action)) {
        return ACTION_REQ;
    }
    return action == names::list_fdns || action == names::aet_get || action == names::aet_list
               ? GET_REQ
               : ACTION_REQ;
}

namespace {

// Types without a case are matched as a get. permits is given the request's own type, not the one
// from feature_type, so a read-only action still meets the rules as ACE_OP_ACTION.
int ace_operation(MessType type) {
    switch (type) {
    case SET_REQ:
        return ACE_OP_SET;
    case ACTION_REQ:
        return ACE_OP_ACTION;
    case CREATE_REQ:
        return ACE_OP_CREATE;
    case DELETE_REQ:
        return ACE_OP_DELETE;
    default:
        return ACE_OP_GET;
    }
}

// The key is the raw encoding, so one name encoded in two ways gives two keys. Callers that want
// the same entry again must use the form ManagedObject::oi gives.
std::string key_of(const Asn1Value& name) {
    const DataUnit& e = name.encoding();
    return std::string(reinterpret_cast<const char*>(e.data()), e.length());
}

// True when the name lies at or below the prefix: a prefix of two relative names matches a name of
// two or three that starts with the same two. An empty prefix matches nothing, otherwise it would
// cover every name.
bool is_prefix(const std::vector<Asn1Value>& prefix, const std::vector<Asn1Value>& name) {
    if (prefix.empty() || prefix.size() > name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!dn_rdn_equal(prefix[i], name[i])) {
            return false;
        }
    }
    return true;
}

// Whether a name's last relative name is an application instance's (whatever the class).
bool names_application_instance(const Asn1Value& oi) {
    // Each step checks for an empty list before the next one takes its first or last element, so a
    // malformed name gives false. Only the first attribute of the last relative name is examined.
    std::vector<Asn1Value> rdns, avas, parts;
    Oid id;
    return dn_rdns(oi, rdns) && !rdns.empty() && component_list(rdns.back(), avas) &&
           !avas.empty() && component_list(avas[0], parts) && !parts.empty() &&
           parts[0].decode_oid(id) && id == names::application_instance_id;
}

} // namespace

MisGuard::MisGuard() {
    const char* path = Installation::getenv(ACE::rules_setting);
    // A setting that is present but empty counts as not set.
    rules_file_ = path && *path ? path : ACE::default_rules_file;
    rules_ = std::make_unique<ACERuleSet>();
    // Each request on the MIS's own objects checks the rules: a notification of the folder
    // says when the file may have changed, so the file is not looked up every time.
    const auto slash = rules_file_.rfind('/');
    // "/a/b/rules" splits into "/a/b/" and "rules", while a bare "rules" gives "." as its folder.
    // Notifications carry only the name within the folder, hence the separate rules_name_.
    rules_folder_ = slash == std::string::npos ? "." : rules_file_.substr(0, slash + 1);
    rules_name_ = slash == std::string::npos ? rules_file_ : rules_file_.substr(slash + 1);
    // It must not block, because rules_may_have_changed reads until nothing is left. If this
    // fails, watch_fd_ stays negative and the file is looked up every time.
    watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch_folder();
}

void MisGuard::watch_folder() {
    if (watch_fd_ < 0) {
        return;
    }
    if (watch_ >= 0) {
        ::inotify_rm_watch(watch_fd_, watch_);
        // Notices still queued for the old watch no longer equal watch_ and are passed over by
        // rules_may_have_changed.
        watch_ = -1;
    }
    // While the folder does not exist, the nearest one above it that does: a folder made there
    // may be the way to the file.
    std::string folder = rules_folder_;
    // For "/a/b/" with only "/a" present, the first try fails with ENOENT, the slash is dropped
    // and "/a" is watched, with watching_above_ set. A relative "a/b/" goes to "a" and then to
    // ".".
    for (;;) {
        watch_ = ::inotify_add_watch(watch_fd_, folder.c_str(),
                                     IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF);
        if (watch_ >= 0) {
            watching_above_ = folder != rules_folder_;
            return;
        }
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        const auto up = folder.rfind('/');
        // Only a missing folder is a reason to climb. Any other error, or running out of parents
        // at "." or "/", ends the search and gives up notifications below.
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "." || folder == "/" ||
            folder.empty()) {
            break;
        }
        folder = up == std::string::npos ? "." : up == 0 ? "/" : folder.substr(0, up);
    }
    ::close(watch_fd_);
    // From here on rules_may_have_changed answers yes each time, which costs a stat per check but
    // misses no change.
    watch_fd_ = -1;
}

MisGuard::~MisGuard() {
    if (watch_fd_ >= 0) {
        ::close(watch_fd_);
    }
}

bool MisGuard::rules_may_have_changed() {
    // Without notifications, before the first look and while the rules are unusable, the file has
    // to be looked at whatever the queue holds.
    if (watch_fd_ < 0 || !looked_ || broken_) {
        return true;
    }
    bool changed = false;
    bool watch_again = false;
    // The kernel writes inotify_event records into this buffer, so it needs their alignment. The
    // size leaves room for a record with the longest file name, without which read would fail.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(watch_fd_, buf, sizeof buf);
        if (n <= 0) {
            // Nothing new (EAGAIN), or the notifications broke: then look every time.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                ::close(watch_fd_);
                watch_fd_ = -1;
                return true;
            }
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            // The step is taken before the branches so that each of them moves on. Records vary in
            // size, since len counts the name with its padding: a 16-byte header with len 16 puts
            // the next record 32 bytes further.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            // An overflow record belongs to no watch, so it must be tested before the wd
            // comparison. Notifications were lost, and the file may be among them.
            if (e->mask & IN_Q_OVERFLOW) {
                changed = true;
            } else if (e->wd != watch_) {
                // A watch given up before (its removal's own notice among them).
            } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder went: watch what is above it now.
                watch_again = true;
            } else if (watching_above_) {
                // A change on the way to the folder: it may exist now.
                watch_again = true;
            } else if (e->len && rules_name_ == e->name) {
                changed = true;
            }
        }
    }
    if (watch_again) {
        // Watch first, then look: a file written in between is seen by the look.
        watch_folder();
        return true;
    }
    return changed;
}

// Cheapest test first: pending notifications, then stat, and only a different time or size leads
// to reading and parsing. The outcome is left in rules_ and broken_, which permits consults.
void MisGuard::reload() {
    if (!rules_may_have_changed()) {
        return;
    }
    looked_ = true;
    struct stat st {};
    if (::stat(rules_file_.c_str(), &st) != 0) {
        // Only a file that does not exist opens everything; another stat error takes the else
        // branch and refuses. Clearing have_file_ makes a file that comes back be read even if its
        // time and size are the old ones.
        if (errno == ENOENT) {
            // No rules file: the open default, as for the daemons.
            have_file_ = false;
            broken_ = false;
            rules_ = std::make_unique<ACERuleSet>();
        } else {
            broken_ = true;
        }
        return;
    }
    // A file that failed to parse keeps broken_ set here and is not parsed again until its time or
    // size differs, so its error is not printed for every request.
    if (have_file_ && st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec &&
        st.st_size == size_) {
        return;
    }
    have_file_ = true;
    mtime_ = st.st_mtim;
    size_ = st.st_size;
    // Set before the file is examined, so that each early return below leaves requests refused. It
    // is cleared only once the new rules are in place.
    broken_ = true;
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(ACE_MAX_RULES_FILE)) {
        std::cerr << "qx_mgmtsrv: access rules " << rules_file_
                  << ": not a regular file of at most " << ACE_MAX_RULES_FILE
                  << " bytes; every change is refused\n";
        return;
    }
    std::ifstream in(rules_file_, std::ios::binary);
    std::string text;
    char piece[16384];
    while (text.size() <= ACE_MAX_RULES_FILE && in.read(piece, sizeof piece).gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    std::string error;
    auto parsed = in.bad() ? std::nullopt : ACERuleSet::parse(text, rules_file_, error);
    if (!parsed) {
        std::cerr << "qx_mgmtsrv: access rules: " << (error.empty() ? rules_file_ : error)
                  << "; every request on the MIS's objects is refused\n";
        return;
    }
    // The old set is replaced only by a complete new one.
    rules_ = std::make_unique<ACERuleSet>(std::move(*parsed));
    broken_ = false;
}

bool MisGuard::permits(const std::string& user, const std::string& application, MessType type,
                       const Oid& cls, const Asn1Value& oi, bool read_again) {
    // Within one request later objects can pass false, so that all of them are judged by the same
    // rules.
    if (read_again) {
        reload();
    }
    if (broken_) {
        return false;
    }
    // No rules at all means no restriction; the query is not even built.
    if (rules_->empty()) {
        return true;
    }
    ACEQuery q;
    q.initiator = ACEInitiator{user, application};
    q.operation = ace_operation(type);
    q.instance = ace_instance_text(oi);
    bool unknown = false;
    const ACERule* rule = rules_->match(
        q, [&cls] { return cls; }, unknown);
    // An undecided match refuses, rather than being taken for "no rule applies", which would
    // permit.
    if (unknown) {
        return false;
    }
    return !rule || rule->permit;
}

// Checks run from general to specific, and the first refusal sets `why`. The rules are asked
// before the early return for reads, so reads obey them too.
bool MisGuard::admits(const Requester& who, const MoTree& tree, const Message& request,
                      const ManagedObject* object, const Oid& cls, const Asn1Value& oi,
                      bool read_again, std::string& why) {
    const MessType type = feature_type(request, oi);
    if (!has_feature(who.features, type)) {
        // feature_for cannot give null here, because has_feature accepts the types without a
        // feature.
        why = who.user + " lacks the feature \"" + feature_for(type) + "\" of the request";
        return false;
    }
    if (!permits(who.user, who.application, request.type(), cls, oi, read_again)) {
        why = "the access rules refuse " + who.user + " this request on " + oi2fdn(oi);
        return false;
    }
    if (type == GET_REQ) {
        return true;
    }
    if (object && cls == names::application_instance_class && !(object->oi() == who.app_oi)) {
        why = who.user + " may not change another session's application instance";
        return false;
    }
    if (type == CREATE_REQ && names_application_instance(oi)) {
        // Only logins make them: one made beforehand would be the instance of a later session.
        why = who.user + " may not create an application instance";
        return false;
    }
    if (cls == names::cmip_agent_class) {
        // Another user's entry is theirs while they are logged in; a stale one left by an
        // adapter that has gone may be cleared by whoever the access rules let. Only its owner
        // sets it: the MIS proves itself at the entry's port with the owner's session, so
        // another user's set could only leave the entry routing nowhere.
        const std::string* o = object ? owner(object->oi()) : nullptr;
        // A set by another user is refused even when the owner is logged out; a delete is refused
        // only while the owner is present. An entry without a recorded owner passes this test.
        if (o && *o != who.user && (type == SET_REQ || who.present(*o))) {
            why = who.user + " may not change the agent entry of another user";
            return false;
        }
        Asn1Value dns = type == CREATE_REQ ? managed_dns_in(request.attr_list(), false)
                        : type == SET_REQ  ? managed_dns_in(request.mod_list(), true)
                                           : Asn1Value();
        // On a create there is no object yet, so the requested name stands for the entry. An empty
        // value claims nothing and needs no check.
        if (!dns.empty() && !may_claim(tree, object ? object->oi() : oi, dns, who.user, why)) {
            why = "agent entry refused: " + why;
            return false;
        }
    }
    return true;
}

void MisGuard::set_owner(const Asn1Value& entry, const std::string& user) {
    owners_[key_of(entry)] = user;
}

void MisGuard::forget(const Asn1Value& entry) {
    owners_.erase(key_of(entry));
}

const std::string* MisGuard::owner(const Asn1Value& entry) const {
    return owner_of_key(key_of(entry));
}

// The map's transparent comparison lets a string_view be looked up without a copy. The pointer
// refers into owners_ and is valid only until the entry is forgotten.
const std::string* MisGuard::owner_of_key(std::string_view entry_name) const {
    auto it = owners_.find(entry_name);
    return it == owners_.end() ? nullptr : &it->second;
}

bool MisGuard::may_claim(const MoTree& tree, const Asn1Value& entry, const Asn1Value& names,
                         const std::string& user, std::string& why) const {
    // The entry being changed is left out, or it would conflict with the names it already serves.
    std::string self = key_of(entry);
    for (const ManagedObject* mo : tree.of_class(names::cmip_agent_class)) {
        Asn1Value other = mo->oi();
        if (key_of(other) == self) {
            continue;
        }
        const std::string* o = owner(other);
        // Names may overlap among one user's own entries. An entry with no recorded owner is
        // compared like another user's.
        if (o && *o == user) {
            continue;
        }
        const Asn1Value* theirs = mo->find(names::managed_dns);
        if (!theirs) {
            continue;
        }
        for (const auto& claimed : component_list(names)) {
            std::vector<Asn1Value> want;
            if (!dn_rdns(claimed, want)) {
                continue;
            }
            for (const auto& held : component_list(*theirs)) {
                std::vector<Asn1Value> have;
                // Only claims at or below a held name conflict: with A/B held, A/B/C is refused,
                // while A is not.
                if (dn_rdns(held, have) && is_prefix(have, want)) {
                    why = "the names are served by the agent entry " + oi2fdn(other) +
                          " of another user";
                    return false;
                }
            }
        }
    }
    return true;
}

Asn1Value managed_dns_in(const Asn1Value& list, bool modifications) {
    for (const auto& item : component_list(list)) {
        // For a set of [operator, id, value] the id is found at index 1 and the value taken from
        // index 2; without the operator they are at 0 and 1. A create looks at index 0 only. The
        // loop bound keeps parts[i + 1] in range.
        auto parts = component_list(item);
        // create: SEQUENCE { id, value }; set: SEQUENCE { [2] operator OPTIONAL, id, value }
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Oid id;
            if (decode_id(parts[i], id) && id == names::managed_dns) {
                return parts[i + 1];
            }
            if (!modifications) {
                break;
            }
        }
    }
    return {};
}

// Must run after the create has taken effect, since the object is looked up in the tree. The owner
// is stored under the object's own name, the form admits and may_claim look up later, not under
// the request's spelling.
void note_agent_entry(const Message& request, const std::vector<CmisReply>& replies,
                      const std::string& user, MisGuard& guard, const MoTree& tree) {
    if (replies.empty()) {
        return;
    }
    const CmisReply& r = replies.front();
    if (request.type() == CREATE_REQ && r.type == CREATE_RES) {
        Asn1Value oi = r.oi.empty() ? request.oi() : r.oi;
        const ManagedObject* mo = tree.find(oi);
        if (mo && mo->cls() == names::cmip_agent_class) {
            guard.set_owner(mo->oi(), user);
        }
    }
}

} // namespace mis
