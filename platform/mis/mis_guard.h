// What the emulator checks before it acts for a session: the feature each operation needs, the
// access rules on its own objects, who may change which agent-table entry and application
// instance, and which event reports it takes from whom.
#pragma once

#include "mis/cmis_request.h"
#include "mis/mo_tree.h"
#include "vqa/message.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ACERuleSet;

namespace mis {

// The feature a request type needs: "Get" for get and cancel-get, "Set" for set, action,
// create and delete.
const char* feature_for(MessType type);
bool has_feature(const std::vector<std::string>& features, MessType type);

// The feature of the MIS's alarm manager: the one user besides the MIS that reports alarm
// counts.
inline const char* const alarm_manager_feature = "AlarmManager";

class MisGuard {
public:
    MisGuard();
    ~MisGuard();

    // The access rules (the file of the setting QX_ACCESS_RULES, as the daemons read it, read
    // again when it changes) on one of the emulator's own objects. A file that exists and
    // cannot be used refuses everything.
    bool permits(const std::string& user, const std::string& application, MessType type,
                 const Oid& cls, const Asn1Value& oi);

    // Agent-table entries belong to the user that created them: only that user changes or
    // deletes one, and no entry may claim names at or below another user's names.
    void set_owner(const Asn1Value& entry, const std::string& user);
    void forget(const Asn1Value& entry);
    const std::string* owner(const Asn1Value& entry) const;
    bool may_change(const Asn1Value& entry, const std::string& user) const;
    // `names`: a managedDNs value. False with `why` when one of them lies at or below a name
    // of an entry of another user.
    bool may_claim(const MoTree& tree, const Asn1Value& entry, const Asn1Value& names,
                   const std::string& user, std::string& why) const;

private:
    void reload();
    std::string rules_file_;
    std::unique_ptr<ACERuleSet> rules_;
    bool broken_ = false;
    bool have_file_ = false;
    std::timespec mtime_{};
    off_t size_ = -1;
    std::map<std::string, std::string> owners_; // entry name bytes -> user
};

// Records the owner of an agent entry a request created, and forgets a deleted one.
void note_agent_entry(const Message& request, const std::vector<CmisReply>& replies,
                      const std::string& user, MisGuard& guard, const MoTree& tree);

// The managedDNs value in a create's attribute list or a set's modifications; empty if none.
Asn1Value managed_dns_in(const Asn1Value& list, bool modifications);

} // namespace mis
