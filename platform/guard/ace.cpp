// The access-control engine: rules from the domain's rules file, the class of an object learnt
// through the daemon's auxiliary server when a rule needs it, and the prepared deny reply.
#include "guard/ace.h"

#include "evloop/evloop.h"
#include "vqa/debug.h"
#include "vqa/except.h"
#include "vqa/installation.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

// Decides whether a request may proceed. The check_access forms bring it into one record, decide
// matches that against the current rule set, and deny turns a refusal into a verdict with a
// prepared reply. A class the request does not tell is learnt on demand from the cache, the
// adapter or a get sent to the MIS. That last step runs the dispatcher inside the check, so other
// callbacks, including an event that replaces the rules and clears the cache, can run before it
// returns.
Debug ace_debug("ace", false);
Debug ace_error("ace_error", true);

namespace {

const Oid object_class_attr("2.9.3.2.7.65");
// Sent as the object class of the lookup get. ace_class_of in ace_rules.cpp treats the same
// identifier as no class, so the two constants must stay equal.
const Oid any_class_oid("2.9.3.4.3.42");

// One class lookup waiting for its reply. The waiter owns it on its stack and takes it out of
// the table before it returns, so a reply that comes later finds nothing and is ignored.
struct ClassFetch {
    // The reply callback receives only an id, so it takes the adapter that can unpack the reply
    // from here.
    AuxServerUtils* aux = nullptr;
    bool done = false;
    Oid cls;
};
// Keyed by number rather than by address: a late reply then misses the table instead of pointing
// into a stack frame that has gone.
std::map<std::uintptr_t, ClassFetch*> class_fetches;
std::uintptr_t next_fetch_id = 1;

// The client data is the timed_out flag on fetch_class's stack, so the timer must not outlive that
// call.
void fetch_timed_out_cb(void* client, void*) {
    *static_cast<bool*>(client) = true;
}

// The class a get reply tells: its class field, else its objectClass attribute.
Oid class_of_reply(const Message& reply) {
    // Empty when the field is absent, constructed, undecodable or any_class_oid; the attribute
    // list is searched then.
    Oid cls = ace_class_of(reply.oc());
    if (!cls.empty())
        return cls;
    const Asn1Value& list = reply.attr_list();
    Asn1Value attr;
    if (!list.constructed() || !list.first_component(attr))
        return cls;
    while (!attr.empty()) {
        Asn1Value id, value;
        Oid id_oid;
        // An entry is an identifier followed by its value. One that is malformed or names another
        // attribute is passed over, not treated as a failure.
        if (attr.first_component(id) && !id.empty() && id.decode_oid(id_oid) &&
            id_oid == object_class_attr && attr.next_component(id, value)) {
            if (value.constructed()) { // an explicitly tagged choice
                Asn1Value inner;
                if (value.first_component(inner))
                    return ace_class_of(inner);
                return cls;
            }
            return ace_class_of(value);
        }
        if (!list.next_component(attr, attr))
            break;
    }
    return cls;
}

long timeout_from_setting() {
    const char* text = Installation::getenv(ACE::aux_timeout_setting);
    if (!text)
        return ACE::default_aux_timeout_ms;
    long seconds = 0;
    std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
    // The whole text must be a number from 0 to 86400: "30" gives 30000 ms, while "30s", " 30" and
    // an empty text fall back to the default. Zero is valid and makes fetch_class dispatch once
    // without a timer.
    if (ec != std::errc() || end != s.data() + s.size() || seconds < 0 || seconds > 86400) {
        ace_error.print("%s: \"%s\" is not a number of seconds; using %ld\n",
                        ACE::aux_timeout_setting, text, ACE::default_aux_timeout_ms / 1000);
        return ACE::default_aux_timeout_ms;
    }
    return seconds * 1000;
}

std::string rules_file_from_setting() {
    const char* path = Installation::getenv(ACE::rules_setting);
    return path && *path ? path : ACE::default_rules_file;
}

} // namespace

// With no access point and no adapter, learn_class can only return an empty class.
ACE::ACE() : domain_("", nullptr) {}

ACE::ACE(const ACEDomain& domain, AuxServerUtils& aux)
    : ACE(domain, aux, rules_file_from_setting()) {}

// Keeps a pointer to the adapter, which must therefore outlive the engine. Unusable rules do not
// make construction fail: the engine then refuses requests, and rules_error() tells why.
ACE::ACE(const ACEDomain& domain, AuxServerUtils& aux, std::string rules_file)
    : domain_(domain), aux_(&aux), rules_file_(std::move(rules_file)),
      aux_timeout_ms_(timeout_from_setting()) {
    reload_rules();
}

ACE::~ACE() = default;

bool ACE::reload_rules() {
    // Cleared whatever the outcome below, so an access-control event also makes classes be learnt
    // afresh.
    class_cache_.clear();
    // The previous rules are not kept on failure. The empty set alone would permit everything; it
    // is broken_ that makes decide refuse before it matches.
    auto closed = [this](std::string why) {
        rules_ = std::make_shared<const ACERuleSet>();
        from_file_ = true;
        broken_ = true;
        rules_error_ = std::move(why);
        ace_error.print("access control: %s; every request is refused\n", rules_error_.c_str());
        return false;
    };
    struct stat st {};
    // Only an empty path or ENOENT counts as having no rules. Any other stat error, such as EACCES
    // on a directory of the path, means rules may exist, so the engine closes instead of opening.
    if (rules_file_.empty() || ::stat(rules_file_.c_str(), &st) != 0) {
        if (!rules_file_.empty() && errno != ENOENT)
            return closed(rules_file_ + ": " + std::strerror(errno));
        // No rules file: the open default, so that a new installation runs as it is.
        rules_ = std::make_shared<const ACERuleSet>();
        from_file_ = false;
        broken_ = false;
        rules_error_.clear();
        ace_debug.print("access control: no rules file %s; everything is permitted\n",
                        rules_file_.c_str());
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return closed(rules_file_ + ": not a regular file");
    std::ifstream in(rules_file_, std::ios::binary);
    if (!in)
        return closed(rules_file_ + ": cannot be opened: " + std::strerror(errno));
    // Read in pieces up to one byte past the limit: the file may grow while it is read.
    std::string text;
    char piece[16384];
    // The byte count ends the loop, not the stream state, because the last short piece sets
    // failbit although its bytes are good. A 20000-byte file within the limit comes as 16384, then
    // 3616, then 0 bytes.
    while (text.size() <= ACE_MAX_RULES_FILE && in.read(piece, sizeof piece).gcount() > 0)
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return closed(rules_file_ + ": cannot be read");
    // Refused rather than cut: a shortened text could lose its last rules and still parse.
    if (text.size() > ACE_MAX_RULES_FILE)
        return closed(rules_file_ + ": longer than " + std::to_string(ACE_MAX_RULES_FILE) +
                      " bytes");
    std::string error;
    auto parsed = ACERuleSet::parse(text, rules_file_, error);
    if (!parsed)
        return closed(error);
    rules_ = std::make_shared<const ACERuleSet>(std::move(*parsed));
    from_file_ = true;
    broken_ = false;
    rules_error_.clear();
    ace_debug.print("access control: %zu rules read from %s\n", rules_->rules().size(),
                    rules_file_.c_str());
    return true;
}

ACEResult ACE::check_access(Message* request, const void*, const ACEComponentList& oc_components,
                            const ACEContext& context, int flag) {
    ACEReqData data;
    if (!request)
        return deny(data, "no request to check");
    data.access_control = request->access_control();
    data.oc = request->oc();
    data.oi = request->oi();
    data.scope = request->form() == FORM_SCOPED ? request->scope() : MessScope();
    data.filter = request->filter();
    data.oc_components = &oc_components;
    data.context = context;
    data.flag = flag;
    switch (request->type()) {
    // Returned before decide is reached, so reports pass even while the rules are unusable.
    case EVENT_REP:
        // Reports the MIS hands the daemon (alarm records) are not requests of an initiator.
        return ACEResult{ACE_GRANTED, nullptr};
    case GET_REQ:
    // Cancelling a get is judged as a get.
    case CANCEL_GET_REQ:
        data.operation = ACE_OP_GET;
        break;
    case SET_REQ:
        data.operation = ACE_OP_SET;
        break;
    case ACTION_REQ:
        data.operation = ACE_OP_ACTION;
        break;
    case CREATE_REQ:
        data.operation = ACE_OP_CREATE;
        break;
    case DELETE_REQ:
        data.operation = ACE_OP_DELETE;
        break;
    default:
        // No operation code; it only shows in the trace and in the reply's operation parameter.
        data.operation = -1;
        return deny(data, "message type " + std::to_string(request->type()) + " is not a request");
    }
    return decide(data, true);
}

// Judges a single object, so a permission here is ACE_GRANTED and never ACE_GRANTED_CHECK_EACH.
// The operation code is tested first, so an unknown one throws even while the rules are unusable.
ACEResult ACE::check_access(const ACEReqData& request) {
    if (request.operation < ACE_OP_ACTION || request.operation > ACE_OP_SET)
        throw ACEException("access control: unknown operation code " +
                           std::to_string(request.operation));
    return decide(request, false);
}

ACEResult ACE::decide(const ACEReqData& request, bool whole_request) {
    if (broken_)
        return deny(request, "the access-control rules are unusable");
    // Matching can run the dispatcher and replace rules_; this copy keeps the set alive while
    // `rule` is still read below.
    std::shared_ptr<const ACERuleSet> rules = rules_;
    ACEQuery q;
    q.operation = request.operation;
    // Without rules nothing is matched: the texts would be built for the trace alone.
    if (!rules->empty() || ace_debug) {
        q.initiator = ace_initiator_of(request.access_control);
        q.instance = ace_instance_text(request.oi);
    }
    bool unknown_class = false;
    // A null result permits: a refusal takes a deny rule, a class that could not be learnt or
    // unusable rules. The callback uses the class in the request first and looks it up only when
    // that is empty.
    const ACERule* rule = rules->match(
        q,
        [&] {
            Oid cls = ace_class_of(request.oc);
            return cls.empty() ? learn_class(request.oi, request.access_control) : cls;
        },
        unknown_class);
    // Tested before the matched rule, since a verdict reached without the class cannot be relied
    // on.
    if (unknown_class)
        return deny(request, "the class of " + (q.instance.empty() ? "the object" : q.instance) +
                                 " could not be learnt");
    if (rule && !rule->permit)
        return deny(request, "denied by the rule on line " + std::to_string(rule->line));
    // A scoped request reaches objects the base object's verdict says nothing about: while any
    // rule can deny, each of them is to be checked.
    int verdict = whole_request && request.scope.kind != 0 && rules->has_deny()
                      ? ACE_GRANTED_CHECK_EACH
                      : ACE_GRANTED;
    ace_debug.print("access control: op %d on %s permitted (%d)\n", request.operation,
                    q.instance.c_str(), verdict);
    return ACEResult{verdict, nullptr};
}

ACEResult ACE::deny(const ACEReqData& request, const std::string& reason) const {
    ace_debug.print("access control: op %d refused: %s\n", request.operation, reason.c_str());
    ACEResult result;
    // The verdict does not depend on the message: if none can be created the request is still
    // refused, and the caller finds a null deny_message.
    result.verdict = ACE_DENIED;
    result.deny_message.reset(Message::new_message(ACE_ACCESS_DENIED_ERR));
    if (result.deny_message) {
        Message& m = *result.deny_message;
        // The parameters are, by position, the class, the instance, the operation code and the
        // reason.
        m.set_err_param(0, request.oc);
        m.set_err_param(1, request.oi);
        Asn1Value op, why;
        op.encode_int(request.operation);
        why.encode_string(TAG_GRAPHSTR, reason);
        m.set_err_param(2, op);
        m.set_err_param(3, why);
    }
    return result;
}

// Tries the cache, then the adapter, then a get to the MIS. An empty result means the class stays
// unknown, and decide refuses if a rule needed it.
Oid ACE::learn_class(const Asn1Value& instance, const Asn1Value& access_control) {
    if (instance.empty() || !aux_)
        return Oid();
    auto cached = class_cache_.find(instance.encoding());
    if (cached != class_cache_.end())
        return cached->second;
    Oid cls;
    {
        // Whatever the adapter leaves pending is its own affair, not the caller's.
        ExceptionFrame frame;
        cls = ace_class_of(aux_->determine_class(instance, this));
    }
    if (cls.empty())
        cls = fetch_class(instance, access_control);
    // Only successes are stored, so a failed lookup is tried again next time. No iterator is held
    // across fetch_class, because an event run there may clear the map.
    if (!cls.empty()) {
        // Emptied as a whole when full: a new class that finds 4096 entries becomes the only one.
        if (class_cache_.size() >= ACE_CLASS_CACHE_SIZE)
            class_cache_.clear();
        class_cache_.emplace(instance.encoding(), cls);
    }
    return cls;
}

// Asks the MIS for the object's class and waits in a nested dispatcher loop until the reply or the
// timeout. Checks started from that loop may come here again; each has its own id and record.
Oid ACE::fetch_class(const Asn1Value& instance, const Asn1Value&) {
    if (!domain_.sap())
        return Oid();
    ClassFetch fetch;
    fetch.aux = aux_;
    std::uintptr_t id = next_fetch_id++;
    // Registered before sending, because the reply may be delivered during the send itself.
    class_fetches[id] = &fetch;
    // Erases the entry on every way out, exceptions included. Declared after `fetch`, it is
    // destroyed first, so the table never holds a dead record.
    struct Unregister {
        std::uintptr_t id;
        ~Unregister() { class_fetches.erase(id); }
    } unregister{id};

    Asn1Value any_class, ids, attr, no_filter, no_access_control;
    any_class.encode_oid(TAG_CONT(0), any_class_oid);
    // Asks for the one attribute class_of_reply looks for.
    ids.start_construct(TAG_SET);
    attr.encode_oid(TAG_OID, object_class_attr);
    ids.add_component(attr);
    long invoke_id = 0;
    const char flag = 0;
    bool sent;
    {
        ExceptionFrame frame;
        // The id travels as the callback's client data and is what ties the reply to this wait;
        // invoke_id is not used afterwards.
        sent = aux_->aux_get_req(domain_.sap(), instance, MessScope(0, 0),
                                 Callback(&ACE::aux_reply_cb, reinterpret_cast<void*>(id)),
                                 any_class, ids, no_filter, no_access_control, MessSync(0),
                                 invoke_id, static_cast<unsigned long>(aux_timeout_ms_), flag);
    }
    if (!sent) {
        ace_error.print("access control: the class lookup of %s could not be sent\n",
                        ace_instance_text(instance).c_str());
        return Oid();
    }
    if (!fetch.done) {
        bool timed_out = false;
        if (aux_timeout_ms_ <= 0) {
            dispatch_recursive(0);
        } else {
            TimerHandle timer = post_timer(aux_timeout_ms_, 0, fetch_timed_out_cb, &timed_out);
            while (!fetch.done && !timed_out)
                dispatch_recursive(1);
            // A timer left pending would later write to timed_out after this frame has gone.
            if (!timed_out)
                purge_timer(timer);
        }
        if (!fetch.done)
            ace_error.print("access control: no answer to the class lookup of %s\n",
                            ace_instance_text(instance).c_str());
    }
    return fetch.cls;
}

void ACE::aux_reply_cb(void* client, void* call_data) {
    auto it = class_fetches.find(reinterpret_cast<std::uintptr_t>(client));
    if (it == class_fetches.end())
        return; // its wait is over; the access point keeps and frees the reply
    ClassFetch& fetch = *it->second;
    MessagePtr reply;
    {
        ExceptionFrame frame;
        reply.reset(fetch.aux->extract_message(call_data));
    }
    // Any other reply, such as an error, leaves the class empty.
    if (reply && reply->type() == GET_RES)
        fetch.cls = class_of_reply(*reply);
    // Set even when nothing could be unpacked, so the waiter stops at once instead of running into
    // its timeout.
    fetch.done = true;
}

// Only the event's type matters, not its content. The event stays the caller's, and a failed
// reload shows in rules_error().
void ACE::lo_process_ace_event(ACE* engine, Message* event) {
    if (!engine || !event)
        return;
    if (event->type() != EVENT_REP) {
        ace_error.print("access control: message type %d is not an event report; ignored\n",
                        static_cast<int>(event->type()));
        return;
    }
    ace_debug.print("access control: event; reading %s again\n", engine->rules_file_.c_str());
    engine->reload_rules();
}

// Owns the unpacked event and frees it on return. If unpacking fails, the null event is ignored by
// lo_process_ace_event.
void ACE::hi_process_ace_event(void* client, void* call_data) {
    auto* engine = static_cast<ACE*>(client);
    if (!engine || !engine->aux_)
        return;
    MessagePtr event;
    {
        ExceptionFrame frame;
        event.reset(engine->aux_->extract_message(call_data));
    }
    lo_process_ace_event(engine, event.get());
}
