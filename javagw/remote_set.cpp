/*
 * Carries a set request to the one Java object it names or to the objects of the classes its
 * filter selects. The main thread parses the modifications into `mods` and looks up Java names and
 * types, the worker computes and sends the values through set_one, and the main thread then builds
 * the replies and frees the operation. `mods`, `attr_ids` and the name, type and value lists run
 * in step, so one index means the same modification in each. A `status` equal to `op_type` means
 * no failure so far.
 */
#include "remote_set.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_reply.h"
#include "torq_agent.h"

#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

#include <algorithm>
#include <map>

namespace javagw {

namespace {

const Asn1Value none;


// The naming value of a listed Java object name: its key ("id=1"), or "null" for the single
// object of its class ("qxtest:pkg.Gauge").
std::string naming_of(const std::string& name) {
    // The key starts after the last dot before the equals sign, so dots in the value do not
    // matter: qxtest:pkg.Widget.id=1.5 gives id=1.5. A dot inside the domain does not count
    // either: my.dom:id=1 gives id=1.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return "null";
    const std::size_t eq = name.find('=', colon);
    if (eq == std::string::npos)
        return "null";
    const std::size_t dot = name.rfind('.', eq);
    return name.substr(dot != std::string::npos && dot > colon ? dot + 1 : colon + 1);
}

// The texts of a modification's value; an empty SEQUENCE is an array without elements.
bool texts_of(const Asn1Value& value, ToJava::TextList& texts) {
    texts.clear();
    if (value.tag() == TAG_SEQ && value.constructed() && value.num_comps() == 0)
        return true;
    return Remote::asn_to_str(value, texts);
}

} // namespace

RemoteSet::RemoteSet(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& extra,
                     const AgentRecord& record)
    : Remote(oi_, oc_, extra, none, none, record) {}

// Fills `mods` and `attr_ids` in the order of the request, without merging: an attribute named
// twice gives two entries, which set_one applies one after the other. An empty list, or one value
// that cannot be converted, makes the whole list fail.
bool RemoteSet::make_set_attr_list(const Asn1Value& list) {
    mods.clear();
    attr_ids.clear();
    if (!list || list.num_comps() <= 0)
        return false;
    OidArray ids;
    Asn1ValueArray values;
    I32Array ops;
    {
        ExceptionFrame frame;
        const bool ok = parse_mod_attr_list(list, ids, values, ops);
        frame.close();
        if (!ok)
            return false;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Modification m;
        m.id = ids[i];
        m.op = ops[i];
        if (m.op != MOD_DEFAULT) {
            ExceptionFrame frame;
            const bool ok = texts_of(values[i], m.texts);
            frame.close();
            if (!ok)
                return false;
        }
        m.value = values[i];
        attr_ids.push_back(m.id);
        mods.push_back(std::move(m));
    }
    return true;
}

// Stops at the first modification the class cannot take, with `code` and `refusal` describing it.
// On success names[i] and types[i] belong to mods[i], which set_one relies on.
bool RemoteSet::names_for(const ClassInfo& info, std::vector<std::string>& names,
                          std::vector<std::string>& types, std::int32_t& code, Asn1Value& refusal) {
    names.clear();
    types.clear();
    for (const Modification& m : mods) {
        std::size_t j = 0;
        while (j < info.attr_oids.size() && !(info.attr_oids[j] == m.id))
            ++j;
        if (j >= info.attr_oids.size() || j >= info.attr_names.size() ||
            j >= info.attr_types.size()) {
            code = NO_SUCH_ATTRIBUTE_ERR;
            refusal = Asn1Value();
            refusal.encode_oid(TAG_CONT(0), m.id);
            return false;
        }
        const std::string& type = info.attr_types[j];
        // A Java agent keeps no default values, and a single value has nothing to add or
        // remove: refused rather than sent as a replacement.
        const bool many = m.op == MOD_ADD || m.op == MOD_REMOVE;
        if (m.op < MOD_REPLACE || m.op > MOD_DEFAULT || m.op == MOD_DEFAULT ||
            (many && !is_array_type(type))) {
            code = SET_LIST_ERR;
            invalid_operator_info(m.id, m.op, refusal);
            return false;
        }
        names.push_back(info.attr_names[j]);
        types.push_back(type);
    }
    return true;
}

// Problems with the name, the class or the list fail at once through `error_type`. A refusal that
// carries error information goes through answer_later instead, and call_done sends it.
bool RemoteSet::start_set_req(PendingRequest* req, Asn1Value& modifications) {
    torq_debug.print("RemoteSet: start\n");
    request = req;
    op_type = SET_REQ;
    status = op_type;
    if (req->scoped) {
        scoped = true;
        return start_set_scoped_req(modifications);
    }
    naming_value = get_naming_attribute(oi);
    if (!naming_value.length()) {
        req->error_type = CLASS_INSTANCE_CONFLICT_ERR;
        return false;
    }
    if (MessType code = 0; !find_class_info(code)) {
        req->error_type = code;
        return false;
    }
    if (!make_set_attr_list(modifications)) {
        req->error_type = GET_LIST_ERR;
        return false;
    }
    std::int32_t code = 0;
    Asn1Value refusal;
    if (!names_for(*class_info, java_names, java_types, code, refusal)) {
        // Answered with its parameter from the main loop, as a reply of the worker would be.
        error_info = refusal;
        return answer_later(this, code);
    }
    return create_remote_thread();
}

// Leaves in scope_list the classes that can take every modification. A bad filter or list answers
// the whole request once, through answer_later.
bool RemoteSet::start_set_scoped_req(Asn1Value& modifications) {
    torq_debug.print("RemoteSet: scoped start\n");
    // Refusals are linked error replies of this agent: the walk goes on with the others.
    {
        ExceptionFrame frame;
        const bool ok = get_filter_oids();
        frame.close();
        if (!ok)
            return answer_later(this, INVALID_FILTER_ERR);
    }
    if (!make_set_attr_list(modifications))
        return answer_later(this, GET_LIST_ERR);
    std::int32_t first_code = 0;
    Asn1Value first_refusal;
    for (ScopedClass& selected : selected_classes(*this)) {
        ScopeSetData entry;
        static_cast<ScopedClass&>(entry) = std::move(selected);
        std::int32_t code = 0;
        Asn1Value refusal;
        // Each class sets the attributes by its own Java names and types.
        if (!names_for(*entry.info, entry.java_names, entry.java_types, code, refusal)) {
            torq_debug.print("RemoteSet: %s cannot take the modifications\n",
                             entry.class_name.c_str());
            // Kept in case no class is left. With two classes refusing and a third accepting, the
            // set goes on for the third alone and this refusal is not sent.
            if (!first_code) {
                first_code = code;
                first_refusal = refusal;
            }
            continue;
        }
        scope_list.push_back(std::move(entry));
    }
    if (scope_list.empty()) {
        if (first_code) {
            error_info = first_refusal;
            return answer_later(this, first_code);
        }
        // No class of this agent is selected: no object, no reply; the count goes back.
        return answer_later(this, op_type);
    }
    listing = !request->granted;
    return create_remote_thread();
}

// Works out the new values on this side, then sends them in one call. On false, `code` holds the
// reason and `failed` the index in `mods` of the modification at fault, or -1 when the current
// values could not be read. `sent` may then be partly filled.
bool RemoteSet::set_one(ToJava& bridge, const std::string& object, const DataUnit& naming,
                        const std::vector<std::string>& names,
                        const std::vector<std::string>& types, ToJava::TextLists& sent,
                        std::int32_t& code, std::int32_t& failed) {
    sent.clear();
    failed = -1;
    // The attributes an add or remove works on, each read once.
    std::vector<std::string> read_names, read_types;
    for (std::size_t i = 0; i < mods.size(); ++i) {
        if ((mods[i].op == MOD_ADD || mods[i].op == MOD_REMOVE) &&
            std::find(read_names.begin(), read_names.end(), names[i]) == read_names.end()) {
            read_names.push_back(names[i]);
            read_types.push_back(types[i]);
        }
    }
    ToJava::TextLists current;
    // Replacements need no current value, so a request with nothing else skips this call.
    if (!read_names.empty() &&
        !bridge.call_get(DataUnit(object), naming, read_names, read_types, current)) {
        code = bridge.status;
        return false;
    }
    // Each attribute's value so far: the modifications apply in order, each to the result of
    // the one before on the same attribute, and the agent is given every intermediate value in
    // that order, so that it ends with the last.
    std::map<std::string, ToJava::TextList> value;
    for (std::size_t k = 0; k < read_names.size(); ++k)
        value[read_names[k]] = k < current.size() ? current[k] : ToJava::TextList();
    for (std::size_t i = 0; i < mods.size(); ++i) {
        // With 1 and 2 in the agent, adding 3 and then removing 1 sends 1, 2, 3 followed by 2, 3.
        // A replacement ignores what was there, and an add after it builds on the replacement.
        ToJava::TextList& now = value[names[i]];
        if (mods[i].op != MOD_ADD && mods[i].op != MOD_REMOVE) {
            now = mods[i].texts;
        } else {
            ToJava::TextList result;
            if (!modify_values(types[i], mods[i].op, now, mods[i].texts, result)) {
                code = INVALID_ATTRIBUTE_VALUE_ERR;
                failed = static_cast<std::int32_t>(i);
                return false;
            }
            now = std::move(result);
        }
        sent.push_back(now);
    }
    if (!bridge.call_set(DataUnit(object), names, types, sent)) {
        code = bridge.status;
        failed = bridge.failed_at;
        return false;
    }
    return true;
}

// False, with `info` unchanged, when no single modification is to blame (`failed` is -1) or the
// code is not one that attribute_refusal_info handles.
bool RemoteSet::refusal_info(std::int32_t code, std::int32_t failed, Asn1Value& info) const {
    if (failed < 0 || static_cast<std::size_t>(failed) >= mods.size())
        return false;
    const Modification& m = mods[static_cast<std::size_t>(failed)];
    return attribute_refusal_info(code, m.id, m.value, info);
}

void RemoteSet::external_call(ToJava& bridge) {
    if (scoped) {
        external_scoped_call(bridge);
        return;
    }
    if (status != op_type) // answered from the start already
        return;
    const DataUnit object = connect_to_target(bridge);
    if (object.empty())
        return;
    torq_remote.print("RemoteSet: setting %s\n", object.str().c_str());
    std::int32_t code = 0;
    if (set_one(bridge, object.str(), naming_value, java_names, java_types, java_values, code,
                failed_mod))
        return;
    if (!call_failed(bridge, code))
        torq_remote.print("RemoteSet: %s refused, %d\n", object.str().c_str(), code);
}

// Runs once for a request granted in full, otherwise twice: with `listing` set it only fills
// `objects`, and the second time it sets what the access check left. Results are kept per object,
// so a refusal by one does not stop the others.
void RemoteSet::external_scoped_call(ToJava& bridge) {
    if (status != op_type)
        return;
    if (!connect(bridge))
        return;
    for (ScopeSetData& entry : scope_list) {
        // A flag of its own, not a test for an empty list: a class whose objects were all dropped
        // by the access check must not be listed again in the second pass.
        if (!entry.listed) {
            if (!list_class_objects(*this, bridge, entry.class_name, entry.objects))
                return;
            entry.listed = true;
        }
        if (listing)
            continue;
        // A run again after a lost connection starts this class afresh.
        entry.results.clear();
        for (const std::string& object : entry.objects) {
            ObjectResult r;
            r.name = object;
            if (!set_one(bridge, object, DataUnit(naming_of(object)), entry.java_names,
                         entry.java_types, r.values, r.code, r.failed)) {
                // A lost connection or a timeout concerns the whole operation, not this object, so
                // the walk ends. A retry may already have run the whole call again, which is why
                // nothing follows call_failed.
                if (r.code == ToJava::CONNECTION_LOST || r.code == ToJava::CALL_TIMED_OUT) {
                    call_failed(bridge, r.code);
                    return;
                }
                torq_remote.print("RemoteSet: %s refused, %d\n", object.c_str(), r.code);
                // Zero marks success in scoped_call_done, so a failure without a code needs
                // another one.
                if (r.code == 0)
                    r.code = PROCESSING_FAILURE_ERR;
                r.values.clear();
            }
            entry.results.push_back(std::move(r));
        }
    }
}

// Builds the reply from the values sent, without reading the object again. The caller owns the
// message; null means that some step failed, and the frame keeps the failure record here.
Message* RemoteSet::set_reply(const Asn1Value& reply_oc, const Asn1Value& instance,
                              const std::vector<std::string>& types,
                              const ToJava::TextLists& values) {
    ExceptionFrame frame;
    Asn1ValueArray converted;
    Asn1Value list;
    Message* reply = nullptr;
    if (echo_values(types, values, converted) && make_resp_list(attr_ids, converted, list)) {
        reply = Message::new_message(SET_RES);
        if (reply) {
            reply->set_oc(reply_oc);
            reply->set_oi(instance);
            reply->set_attr_list(list);
        }
    }
    frame.close();
    return reply;
}

// The operation owns the reply through set_resp and frees the one before it first. One call uses
// up one count of the request, so scoped_call_done adds its counts beforehand.
void RemoteSet::hand_reply(Message* reply) {
    Message::delete_message(set_resp);
    set_resp = reply;
    set_count = 1;
    request->set_done(this);
}

void RemoteSet::call_done() {
    if (scoped) {
        scoped_call_done();
        return;
    }
    torq_debug.print("RemoteSet: done, status %d\n", status);
    // A refusal found at the start has already put its information in error_info, and refusal_info
    // leaves that alone when it returns false.
    if (status != op_type) {
        // A refusal of one attribute names it (and its value).
        refusal_info(status, failed_mod, error_info);
        send_error_mess(status);
    } else if (Message* reply = set_reply(class_info->class_value ? class_info->class_value : oc,
                                          oi, java_types, java_values)) {
        error_info = Asn1Value();
        hand_reply(reply);
    } else {
        torq_debug.print("RemoteSet::call_done error building reply\n");
        send_error_mess(PROCESSING_FAILURE_ERR);
    }
    delete this;
}

// Runs after each trip to the worker. A failed trip gives one error for the whole request, a
// listing trip leads to the access check and a second trip, and otherwise the results are answered
// one by one.
void RemoteSet::scoped_call_done() {
    torq_debug.print("RemoteSet: scoped done, status %d\n", status);
    if (status != op_type) {
        send_error_mess(status);
        delete this;
        return;
    }
    const DataUnit agent_name = TORQ::get_agent_from_oi(oi);
    if (!agent_name.length()) {
        send_error_mess(PROCESSING_FAILURE_ERR);
        delete this;
        return;
    }
    if (listing) {
        // The objects are listed: only those the manager may set go on to be set.
        std::size_t kept_total = 0;
        for (ScopeSetData& entry : scope_list) {
            // java_to_dn names an object by the naming attribute of class_info, so this has to
            // change with the class.
            class_info = entry.info;
            std::vector<std::string> kept;
            for (const std::string& object : entry.objects) {
                const Asn1Value instance = java_to_dn(object);
                if (instance && may_reach(request, entry.oc, instance))
                    kept.push_back(object);
                else
                    torq_debug.print("RemoteSet: %s passed over\n", object.c_str());
            }
            entry.objects = std::move(kept);
            kept_total += entry.objects.size();
        }
        // Cleared before the thread starts, as the worker reads it.
        listing = false;
        if (kept_total == 0) {
            req_done(request, nullptr);
            delete this;
            return;
        }
        if (!create_remote_thread()) {
            send_error_mess(PROCESSING_FAILURE_ERR);
            delete this;
        }
        return;
    }
    // Every object's reply is counted before the first goes out; this operation's own count
    // keeps the request open until the last.
    std::int32_t replies = 0;
    // Two classes with 2 and 1 results add 3 counts. With the operation's own that makes 4, and
    // the last req_done gives back the fourth.
    for (const ScopeSetData& entry : scope_list)
        replies += static_cast<std::int32_t>(entry.results.size());
    request->outstanding.fetch_add(replies);
    for (ScopeSetData& entry : scope_list) {
        class_info = entry.info;
        for (const ObjectResult& r : entry.results) {
            const Asn1Value instance = java_to_dn(r.name);
            Message* reply = nullptr;
            if (instance && r.code == 0) {
                error_info = Asn1Value();
                reply = set_reply(entry.oc, instance, entry.java_types, r.values);
            } else if (instance) {
                // error_reply_of resets error_info, so it must come first; refusal_info then
                // replaces the general information when one attribute is to blame.
                const MessType type = error_reply_of(r.code, error_info);
                refusal_info(r.code, r.failed, error_info);
                reply = Message::new_message(type);
                if (reply) {
                    reply->set_oc(entry.oc);
                    reply->set_oi(instance);
                }
            }
            // A count was added for this object too, so it is given back even without a reply;
            // otherwise the request would stay open.
            if (!reply) {
                torq_debug.print("RemoteSet::scope_done error building reply\n");
                req_done(request, nullptr);
                continue;
            }
            hand_reply(reply);
        }
    }
    error_info = Asn1Value();
    req_done(request, nullptr);
    delete this;
}

} // namespace javagw
