// The access-control engine: ACE on a domain decides whether a request may proceed, by the
// rules of the domain's rules file, and acts on the MIS's access-control events. It reaches the
// daemon it runs in through that daemon's AuxServerUtils adapter (to learn the class of an
// object it must judge, through a CMIS get sent on its behalf).
#pragma once

#include "guard/ace_rules.h"
#include "guard/aux_server_utils.h"
#include "qxutil/qx_exception.h"
#include "vqa/asn1_value.h"
#include "vqa/message.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MessageSAP;

// Operation codes of the engine.
enum ACEOperation {
    ACE_OP_ACTION = 0,
    ACE_OP_CREATE = 1,
    ACE_OP_DELETE = 2,
    ACE_OP_GET = 3,
    ACE_OP_SET = 4,
};

// Verdicts of 4 or more permit the operation.
inline constexpr int ACE_PERMIT_THRESHOLD = 4;
inline constexpr int ACE_DENIED = 0;
// Permitted for the whole request: no check per object.
inline constexpr int ACE_GRANTED = 4;
// Permitted, but each object the request reaches is to be checked on its own.
inline constexpr int ACE_GRANTED_CHECK_EACH = 5;

// The access-denied error reply the engine prepares.
inline constexpr MessType ACE_ACCESS_DENIED_ERR = 16;

struct ACEContext {
    std::vector<Asn1Value> items;
};
using ACEComponentList = std::vector<Asn1Value>;

struct ACEGlobals {
    static inline const ACEComponentList null_oc_component_list{};
    static inline const ACEContext null_ace_context{};
};

// One request to check, in the order the engine takes its parts.
struct ACEReqData {
    Asn1Value access_control;
    Asn1Value oc;
    Asn1Value oi;
    int operation = ACE_OP_GET;
    MessScope scope;
    Asn1Value filter;
    const void* reserved1 = nullptr;
    const ACEComponentList* oc_components = &ACEGlobals::null_oc_component_list;
    const void* reserved2 = nullptr;
    ACEContext context;
    int flag = 1;
};

struct ACEResult {
    ACEResult() = default;
    // Not explicit: stand-in engines answer ACEResult{verdict}.
    ACEResult(int v) : verdict(v) {}
    ACEResult(int v, MessagePtr deny) : verdict(v), deny_message(std::move(deny)) {}

    int verdict = ACE_DENIED;
    // For a verdict below 4: the access-denied reply, ready for the caller to give the
    // request's invoke id and swapped addresses and send. Null otherwise.
    MessagePtr deny_message;

    bool permitted() const { return verdict >= ACE_PERMIT_THRESHOLD; }
    // Hands the deny reply over (for MessageSAP::send, which takes raw pointers).
    Message* take_deny_message() { return deny_message.release(); }
};

// What the engine throws when it cannot decide.
class ACEException : public QXException {
public:
    using QXException::QXException;
};

// An access-control domain: its name and the raw access point of the MIS connection, on which
// the engine's CMIS gets go out.
class ACEDomain {
public:
    ACEDomain(const char* name, MessageSAP* raw_sap) : name_(name ? name : ""), sap_(raw_sap) {}

    const std::string& name() const { return name_; }
    MessageSAP* sap() const { return sap_; }

private:
    std::string name_;
    MessageSAP* sap_;
};

class ACE {
public:
    // The setting naming the rules file, and the file used when the setting is absent.
    static constexpr const char* rules_setting = "QX_ACCESS_RULES";
    static constexpr const char* default_rules_file = "/etc/opt/DOVEvozu/qx/conf/access_rules";
    // The setting for how long a class lookup through the auxiliary server may wait (seconds).
    static constexpr const char* aux_timeout_setting = "QX_ACCESS_AUX_TIMEOUT";
    static constexpr long default_aux_timeout_ms = 30000;

    // An engine on the domain, with the rules file the setting names.
    ACE(const ACEDomain& domain, AuxServerUtils& aux);
    // The same with the rules file given.
    ACE(const ACEDomain& domain, AuxServerUtils& aux, std::string rules_file);
    virtual ~ACE();
    ACE(const ACE&) = delete;
    ACE& operator=(const ACE&) = delete;

    // The whole-request check of a request message as it arrived. The second argument is
    // reserved (null). Never throws for a bad message: that is a refusal.
    ACEResult check_access(Message* request, const void* reserved,
                           const ACEComponentList& oc_components, const ACEContext& context,
                           int flag);
    // The check of one operation on one object. Throws ACEException when the record cannot be
    // judged (an unknown operation code).
    virtual ACEResult check_access(const ACEReqData& request);

    // Acts on an access-control event: the rules file is read again.
    static void lo_process_ace_event(ACE* engine, Message* event);
    // The RAW_EVENT callback form: client is the engine, call data the event's handle.
    static void hi_process_ace_event(void* client, void* call_data);

    // Reads the rules file again; false when it exists and cannot be used (every request is
    // then refused until a good file is read).
    bool reload_rules();
    // Why the rules are unusable, "<file>:<line>: <reason>"; empty while they are usable.
    const std::string& rules_error() const { return rules_error_; }
    const std::string& rules_file() const { return rules_file_; }
    // True when the rules came from a file (false: no file, the open default).
    bool rules_from_file() const { return from_file_; }
    const ACERuleSet& rules() const { return *rules_; }

    const ACEDomain& domain() const { return domain_; }
    long aux_timeout_ms() const { return aux_timeout_ms_; }
    void set_aux_timeout_ms(long ms) { aux_timeout_ms_ = ms; }

protected:
    // A bare engine with the open default, no domain and no auxiliary server: for stand-ins
    // that override check_access.
    ACE();

private:
    static void aux_reply_cb(void* client, void* call_data);

    ACEResult decide(const ACEReqData& request, bool whole_request);
    Oid learn_class(const Asn1Value& instance, const Asn1Value& access_control);
    Oid fetch_class(const Asn1Value& instance, const Asn1Value& access_control);
    ACEResult deny(const ACEReqData& request, const std::string& reason) const;

    ACEDomain domain_;
    AuxServerUtils* aux_ = nullptr;
    std::string rules_file_;
    // Shared so that a check keeps its rules while an event, run by the dispatcher during a
    // class lookup, replaces them.
    std::shared_ptr<const ACERuleSet> rules_ = std::make_shared<const ACERuleSet>();
    bool from_file_ = false;
    bool broken_ = false;
    std::string rules_error_;
    long aux_timeout_ms_ = default_aux_timeout_ms;
    // Classes learnt through the auxiliary server, by the instance's encoding; bounded.
    std::map<DataUnit, Oid> class_cache_;
};

inline constexpr std::size_t ACE_CLASS_CACHE_SIZE = 4096;

// The engine's debug channel ("ace", off) and its error channel ("ace_error", on).
class Debug;
extern Debug ace_debug;
extern Debug ace_error;
