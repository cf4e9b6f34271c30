// What the emulator checks before it acts for a session: the feature each operation needs, the
// access rules on its own objects, who may change which agent-table entry and application
// instance, and which event reports it takes from whom.
#pragma once

#include "mis/cmis_request.h"
#include "mis/mo_tree.h"
#include "vqa/message.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ACERuleSet;

namespace mis {

// The feature a request type needs: "Get" for get and cancel-get, "Set" for set, action,
// create and delete.
const char* feature_for(MessType type);
bool has_feature(const std::vector<std::string>& features, MessType type);
// The type whose feature `request` on `oi` needs: the actions that only read (the metadata
// repository's, the FDN table's list, the name server's get and list) count as gets.
MessType feature_type(const Message& request, const Asn1Value& oi);

// The feature of the MIS's alarm manager: the one user besides the MIS that reports alarm
// counts.
inline const char* const alarm_manager_feature = "AlarmManager";

// A session as the checks of one object see it.
struct Requester {
    const std::string& user;
    const std::string& application;
    const std::vector<std::string>& features;
    const Asn1Value& app_oi; // the session's own application instance
    // Whether a user has a session: an agent entry is its owner's while the owner is logged in.
    std::function<bool(const std::string& user)> present;
};

class MisGuard {
public:
    MisGuard();
    ~MisGuard();

    // The access rules (the file of the setting QX_ACCESS_RULES, as the daemons read it, read
    // again when it changes) on one of the emulator's own objects. A file that exists and
    // cannot be used refuses everything.
    // `read_again`: look whether the file changed first (once per request is enough).
    bool permits(const std::string& user, const std::string& application, MessType type,
                 const Oid& cls, const Asn1Value& oi, bool read_again = true);

    // Whether `who` may do `request` on one of the MIS's own objects, `object` (null for one a
    // create makes, of class `cls` at `oi`): the feature, the access rules, another session's
    // application instance, the entry of another user who is logged in and the names other
    // users' entries serve. Every object a scope reaches is judged so, as the base is. False
    // with `why`.
    bool admits(const Requester& who, const MoTree& tree, const Message& request,
                const ManagedObject* object, const Oid& cls, const Asn1Value& oi, bool read_again,
                std::string& why);

    // Agent-table entries belong to the user that created them: while that user is logged in,
    // only that user changes or deletes one, and no entry may claim names at or below another
    // user's names. Entries are kept by their own name ([2], as ManagedObject::oi gives it).
    void set_owner(const Asn1Value& entry, const std::string& user);
    void forget(const Asn1Value& entry);
    const std::string* owner(const Asn1Value& entry) const;
    // The same by the bytes of the entry's name, as its oi() encodes it.
    const std::string* owner_of_key(std::string_view entry_name) const;
    // `names`: a managedDNs value. False with `why` when one of them lies at or below a name
    // of an entry of another user.
    bool may_claim(const MoTree& tree, const Asn1Value& entry, const Asn1Value& names,
                   const std::string& user, std::string& why) const;

private:
    void reload();
    // Whether the rules file may have changed since it was last read: a change notification
    // on its folder names it, or one above the folder while it is missing (no notifications:
    // always).
    bool rules_may_have_changed();
    void watch_folder();
    std::string rules_file_;
    std::string rules_folder_; // with its last slash
    std::string rules_name_;   // the file's name in its folder
    int watch_fd_ = -1;        // notifications, non-blocking
    int watch_ = -1;           // the watch of the folder, or of the nearest one above it
    bool watching_above_ = false;
    bool looked_ = false;    // the file was looked at once
    std::unique_ptr<ACERuleSet> rules_;
    bool broken_ = false;
    bool have_file_ = false;
    std::timespec mtime_{};
    off_t size_ = -1;
    std::map<std::string, std::string, std::less<>> owners_; // entry name bytes -> user
};

// Records the owner of an agent entry a request created (a deleted one is forgotten at its
// deletion event, however it was deleted).
void note_agent_entry(const Message& request, const std::vector<CmisReply>& replies,
                      const std::string& user, MisGuard& guard, const MoTree& tree);

// The managedDNs value in a create's attribute list or a set's modifications; empty if none.
Asn1Value managed_dns_in(const Asn1Value& list, bool modifications);

} // namespace mis
