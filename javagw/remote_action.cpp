/*
 * Carries an action to a Java agent in stages. The start methods check the request, convert its
 * information and look up the Java method, external_call makes the call through the bridge, and
 * call_done turns the outcome into replies. The stages share the operation's own fields, where
 * status equal to op_type means that no failure has been recorded. A scoped request takes the same
 * path with a list of classes, and while it is not yet granted its first pass lists objects
 * without calling them. Completion deletes the operation, so a caller must not touch it after
 * call_done.
 */
#include "remote_action.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_reply.h"
#include "torq_agent.h"

#include "torq/to_java.h"
#include "vqa/except.h"
#include "vqa/message.h"

#include <algorithm>
#include <cstdio>

namespace javagw {

RemoteAction::RemoteAction(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& extra,
                           const AgentRecord& record)
    : Remote(oi_, oc_, extra, Asn1Value(), Asn1Value(), record) {}

bool RemoteAction::find_method(const ClassInfo& info, const Oid& action, std::string& method,
                               std::string& in_type, std::string& out_type) {
    // The four lists are parallel, so an index counts only when it exists in each of them. With
    // lengths 3, 3, 2 and 3, n is 2, and an action found just at index 2 is treated as not
    // defined.
    const std::size_t n = std::min({info.action_oids.size(), info.action_names.size(),
                                    info.action_info_types.size(),
                                    info.action_reply_types.size()});
    for (std::size_t k = 0; k < n; ++k) {
        if (info.action_oids[k] == action) {
            method = info.action_names[k];
            in_type = info.action_info_types[k];
            out_type = info.action_reply_types[k];
            return true;
        }
    }
    // The outputs may be the caller's own fields, so they are emptied rather than left with values
    // from before the search.
    method.clear();
    in_type.clear();
    out_type.clear();
    return false;
}

bool RemoteAction::read_action_type(const Asn1Value& type) {
    // An object identifier is a primitive value, so a missing, constructed or undecodable type is
    // recorded as a processing failure and stops the start.
    if (!type || type.constructed() || !type.decode_oid(action_type))
        return QX_FAIL_TEXT(ProcessFailX, "type.decode_oid(ar->action_type)");
    return true;
}

// The class comes first because the method lookup needs its metadata. The refusals for class,
// values and naming value put their code in error_type before they raise, so the code is in place
// when false goes back.
bool RemoteAction::start_action_req(PendingRequest* req, Asn1Value& type, Asn1Value& info) {
    torq_debug.print("RemoteAction: start\n");
    request = req;
    op_type = status = ACTION_REQ;
    if (req->scoped) {
        scoped = true;
        return start_action_scoped_req(info, type);
    }
    if (MessType code = 0; !find_class_info(code)) {
        req->error_type = code;
        return raise_except<NoSuchX>("no class metadata for the object");
    }
    if (!read_action_type(type))
        return false;
    // An action the class does not define still goes to the agent, which refuses the empty
    // method name (204).
    find_method(*class_info, action_type, method_name, info_type, reply_type);
    torq_remote.print("RemoteAction: %s with %s\n", action_type.dotted().c_str(),
                      info.dump().c_str());
    if (!asn_to_str(info, info_values)) {
        req->error_type = remote_err::invalid_attribute_value;
        return raise_except<InvalidX>("the action information cannot be converted");
    }
    if (torq_remote.is_on()) {
        std::printf("Action Values\n");
        for (const std::string& v : info_values)
            std::printf("%s\n", v.c_str());
    }
    // Checked before the thread is asked for, so an instance without a key is refused without a
    // call to the agent.
    naming_value = get_naming_attribute(oi);
    if (naming_value.empty()) {
        req->error_type = remote_err::class_instance_conflict;
        return raise_except<InvalidX>("the object instance has no naming value");
    }
    return create_remote_thread();
}

// Takes the information before the type, the reverse of start_action_req, and both are of the same
// class, so the compiler does not catch a swap.
bool RemoteAction::start_action_scoped_req(const Asn1Value& info, const Asn1Value& type) {
    torq_debug.print("RemoteAction: scoped start\n");
    {
        // Answered as this agent's linked invalidFilter, as the scoped set is.
        ExceptionFrame frame;
        const bool ok = get_filter_oids();
        frame.close();
        if (!ok)
            return answer_later(this, remote_err::invalid_filter);
    }
    if (!read_action_type(type))
        return false;
    if (!asn_to_str(info, info_values)) {
        request->error_type = remote_err::invalid_attribute_value;
        return raise_except<InvalidX>("the action information cannot be converted");
    }
    std::vector<ActionData> defining, others;
    for (ScopedClass& selected : selected_classes(*this)) {
        ActionData entry;
        // Moves just the ScopedClass part across. The method and type fields stay empty until
        // find_method fills them, and entry.info must be in place before that lookup.
        static_cast<ScopedClass&>(entry) = std::move(selected);
        if (find_method(*entry.info, action_type, entry.method_name, entry.info_type,
                        entry.reply_type))
            defining.push_back(std::move(entry));
        else
            others.push_back(std::move(entry));
    }
    // Each class calls its own method. Classes without the action take part only when no
    // selected class has it: the agent then refuses the empty method name.
    scope_list = defining.empty() ? std::move(others) : std::move(defining);
    // Without the grant this pass ends after the listing, and external_scoped_call makes no action
    // call.
    if (!request->granted)
        pass = ScopePass::list;
    return create_remote_thread();
}

void RemoteAction::external_call(ToJava& bridge) {
    if (scoped) {
        external_scoped_call(bridge);
        return;
    }
    // The Java name is formed before connecting, so an instance that yields none is reported
    // without using the connection.
    const DataUnit name = get_torq_oi(DataUnit(class_info->java_name));
    if (name.empty()) {
        status = remote_err::class_instance_conflict;
        return;
    }
    torq_remote.print("RemoteAction: %s on %s\n", method_name.c_str(), name.str().c_str());
    if (!connect(bridge))
        return;
    // Emptied so that the reply is built from this call's texts alone.
    reply_values.clear();
    if (bridge.call_action(name, DataUnit(method_name), info_values, DataUnit(info_type),
                           DataUnit(reply_type), reply_values))
        return;
    if (!call_failed(bridge, bridge.status))
        torq_remote.print("RemoteAction: the agent refused: %d\n", bridge.status);
}

void RemoteAction::external_scoped_call(ToJava& bridge) {
    if (!connect(bridge) || !list_scoped_objects(*this, bridge, pass, scope_list))
        return;
    if (pass != ScopePass::list)
        call_listed(bridge);
}

void RemoteAction::call_listed(ToJava& bridge) {
    for (ActionData& entry : scope_list) {
        // Resizing keeps the replies already collected. If the third of five calls is lost,
        // entry.next is 2: the next run keeps slots 0 and 1 and begins with object 2.
        entry.replies.resize(entry.objects.size());
        // Resumes after a reconnection where the lost call was.
        for (; entry.next < entry.objects.size(); ++entry.next) {
            const std::string& name = entry.objects[entry.next];
            std::vector<std::string>& result = entry.replies[entry.next];
            result.clear();
            if (!bridge.call_action(DataUnit(name), DataUnit(entry.method_name), info_values,
                                    DataUnit(entry.info_type), DataUnit(entry.reply_type),
                                    result)) {
                // A true result leaves the loop with entry.next still on this object, so it is the
                // first one called again. Otherwise the failure concerns this object and the rest
                // are still called.
                if (call_failed(bridge, bridge.status))
                    return;
                torq_debug.print("RemoteAction: %s failed: %d\n", name.c_str(), bridge.status);
            }
            torq_debug.print("RemoteAction: %s answered %s\n", name.c_str(),
                             result.empty() ? "nothing" : result.front().c_str());
        }
    }
}

// The checks are chained through ok, so the later steps are skipped after the first failure and
// the message is deleted before null is returned. A message that is returned belongs to the
// caller.
Message* RemoteAction::build_reply(const Asn1Value& cls, const Asn1Value& instance,
                                   const std::string& type, const std::vector<std::string>& texts) {
    Message* ar = Message::new_message(ACTION_RES);
    if (!ar) {
        QX_FAIL_TEXT(ProcessFailX, "ar");
        return nullptr;
    }
    Asn1Value value, at;
    bool ok = str_to_asn(type, texts, value);
    if (ok)
        torq_remote.print("RemoteAction: reply %s\n", value.dump().c_str());
    ok = ok && (at.encode_oid(TAG_CONT(2), action_type) ||
                QX_FAIL_TEXT(ProcessFailX, "ar->action_type"));
    ok = ok && (cls || QX_FAIL_TEXT(ProcessFailX, "ar->oc"));
    ok = ok && (instance || QX_FAIL_TEXT(ProcessFailX, "ar->oi"));
    if (!ok) {
        Message::delete_message(ar);
        return nullptr;
    }
    ar->set_oc(cls);
    ar->set_oi(instance);
    ar->set_action_type(at);
    ar->set_action_reply(value);
    return ar;
}

void RemoteAction::call_done() {
    if (scoped) {
        scoped_call_done();
        return;
    }
    torq_debug.print("RemoteAction: done, status %d\n", status);
    if (status != op_type) {
        send_error_mess(status);
        delete this;
        return;
    }
    ExceptionGuard guard;
    // The object's own class, whatever class (the catch-all one, say) the request named.
    Message* reply =
        build_reply(class_info && class_info->class_value ? class_info->class_value : oc, oi,
                    reply_type, reply_values);
    guard.end();
    if (reply) {
        // Frees a reply held from before, so the operation owns one at a time. action_done is
        // given the operation and must run before the delete below.
        Message::delete_message(action_resp);
        action_resp = reply;
        request->action_done(this);
    } else {
        send_error_mess(PROCESSING_FAILURE_ERR);
    }
    delete this;
}

void RemoteAction::scoped_call_done() {
    torq_debug.print("RemoteAction: scoped done, status %d\n", status);
    // False means the operation is not finished here: it must stay alive, with its lists, and is
    // not deleted.
    if (!scoped_pass_done(*this, pass, scope_list))
        return;
    std::vector<Message*> replies;
    for (const ActionData& entry : scope_list) {
        // Bounded by both lists because call_listed sizes replies when it reaches a class. A class
        // with four objects and no slots yet gives no reply instead of a read past the end.
        for (std::size_t k = 0; k < entry.objects.size() && k < entry.replies.size(); ++k) {
            class_info = entry.info;
            ExceptionGuard guard;
            const Asn1Value instance = java_to_dn(entry.objects[k]);
            // Each object's reply is converted with its own class's reply type.
            if (Message* ar = build_reply(entry.oc, instance, entry.reply_type, entry.replies[k]))
                replies.push_back(ar);
            else
                torq_remote.print("RemoteAction: no reply for %s\n", entry.objects[k].c_str());
        }
    }
    // The member pointers tell the shared helper which reply slot, counter and completion method
    // belong to an action.
    hand_on_replies(*this, replies, &LogicalOi::action_resp, &LogicalOi::action_count,
                    &PendingRequest::action_done);
    delete this;
}

} // namespace javagw
