/*
 * Reads attributes of objects inside a Java agent and answers with them. The start methods work
 * out which attributes to read, as parallel lists of identifiers, names and types, the external
 * methods fetch the texts through the bridge, and the done methods convert them and hand on the
 * replies. attr_mode links the stages: 1 stands for an empty attribute list, 2 for a list with
 * entries, and 0 adds the class attributes to the reply. A scoped get keeps its lists and results
 * per class, and must raise the request's outstanding count before it hands on the first reply.
 */
#include "remote_get.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_scope.h"
#include "torq_agent.h"

#include "toolkit/mpa_utils.h"
#include "vqa/except.h"
#include "vqa/message.h"

#include <algorithm>
#include <utility>

namespace javagw {

// `extra` is the fifth argument of the base here, while the action, create and delete operations
// pass theirs third.
RemoteGet::RemoteGet(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& extra,
                     const AgentRecord& record)
    : Remote(oi_, oc_, Asn1Value(), Asn1Value(), extra, record) {}

// Gives the last key with its value from a Java object name, or the text "null" when there is
// none. In "dom:a.id=x.y" the '=' is at 8 and the last dot before it at 5, so the result is
// "id=x.y".
std::string RemoteGet::naming_value_of(const std::string& name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return "null";
    // The key begins after the last dot before its '=', so dots in its value stay in it.
    const std::size_t eq = name.find('=', colon);
    const std::size_t dot = eq != std::string::npos ? name.rfind('.', eq) : std::string::npos;
    // A dot before the colon belongs to the domain. In "my.dom:id=1" the dot at 2 lies before the
    // colon at 6, so the result is "null".
    if (dot == std::string::npos || dot < colon)
        return "null";
    return name.substr(dot + 1);
}

// Appends to the three lists and sets attr_mode. Callers pass empty lists and use them only after
// a true result, since a failure halfway leaves the entries read so far.
bool RemoteGet::make_get_attr_list(const Asn1Value& list, const ClassInfo& info,
                                   std::vector<Oid>& ids, std::vector<std::string>& names,
                                   std::vector<std::string>& types) {
    const int n = list.num_comps();
    if (n < 0)
        return raise_except<ResourceLimX>();
    if (n == 0) {
        attr_mode = 1;
        torq_debug.print("RemoteGet: an empty attribute list\n");
        return true;
    }
    attr_mode = 2;
    // Room for the attributes of the class once; a longer list (repeats) grows as it goes.
    const std::size_t room = std::min(static_cast<std::size_t>(n), info.attr_oids.size());
    // n comes from the request, so the reservation is capped by the class: 1000 identifiers
    // against 12 attributes reserve room for 12.
    ids.reserve(ids.size() + room);
    names.reserve(names.size() + room);
    types.reserve(types.size() + room);
    Asn1Value c;
    for (int i = 0; i < n; ++i) {
        // next_component steps on from c and writes the following component over it. A list that
        // ends before the announced count is an error, not a shorter list.
        if (!(i == 0 ? list.first_component(c) : list.next_component(c, c)) || !c)
            return raise_except<ResourceLimX>();
        Oid id;
        if (c.constructed() || !c.decode_oid(id))
            return raise_except<ResourceLimX>();
        // An attribute the class does not have is left out of the reply, as the agent objects
        // leave out theirs; the lists stay parallel.
        const auto at = std::find(info.attr_oids.begin(), info.attr_oids.end(), id);
        if (at == info.attr_oids.end())
            continue;
        // One index serves the class's identifiers, names and types, so those lists must be
        // parallel.
        const std::size_t j = static_cast<std::size_t>(at - info.attr_oids.begin());
        ids.push_back(std::move(id));
        names.push_back(info.attr_names[j]);
        types.push_back(info.attr_types[j]);
    }
    return true;
}

bool RemoteGet::start_get_req(PendingRequest* req, Asn1Value& list) {
    request = req;
    op_type = status = GET_REQ;
    // The scope is read from the request message, and only if there is one. A kind other than 0
    // selects the scoped path.
    if (req->request && req->request->scope().kind != 0) {
        scoped = true;
        return start_get_scoped_req(list);
    }
    if (MessType code = 0; !find_class_info(code)) {
        req->error_type = code;
        return false;
    }
    // A bad list is reported with its own code in error_type. The operation is not deleted on this
    // path, nor on the other false returns of the plain form.
    if (list) {
        ExceptionFrame frame;
        const bool ok = make_get_attr_list(list, *class_info, attr_ids, java_names, java_types);
        frame.close();
        if (!ok) {
            req->error_type = GET_LIST_ERR;
            return false;
        }
    } else {
        // Without a list the whole class is read, and attr_mode keeps the value it had. At 0 it
        // makes the reply carry the class attributes as well.
        attr_ids = class_info->attr_oids;
        java_names = class_info->attr_names;
        java_types = class_info->attr_types;
    }
    naming_value = naming_attribute();
    if (naming_value.empty()) {
        req->error_type = CLASS_INSTANCE_CONFLICT_ERR;
        return false;
    }
    return create_remote_thread();
}

bool RemoteGet::start_get_scoped_req(const Asn1Value& list) {
    torq_debug.print("RemoteGet: a scoped get on the objects of %s\n", domain.str().c_str());
    {
        ExceptionFrame frame;
        const bool ok = get_filter_oids();
        frame.close();
        if (!ok) {
            // Answered here: the operation never reaches a worker.
            const bool sent = send_error_mess(203);
            // Once the error is sent the operation ends itself and returns true. If sending fails
            // it stays alive and returns false, so the result is kept in a local that outlives the
            // delete.
            if (sent)
                delete this;
            return sent;
        }
    }
    // Checked once before the classes are walked, so an unreadable list fails the request even
    // when no class is selected.
    if (list) {
        const int n = list.num_comps();
        if (n < 0) {
            request->error_type = GET_LIST_ERR;
            return false;
        }
        if (n == 0)
            attr_mode = 1;
    }
    for (const std::string& name : supported_classes()) {
        const ClassInfo* info = ClassInfo::get_class_info(name);
        if (!info) {
            // A class without metadata is passed over and the other classes are still read.
            torq_debug.print("RemoteGet: the class %s is not in the cache\n", name.c_str());
            continue;
        }
        if (!in_filter_list(info->class_oid))
            continue;
        ScopeGetData data;
        data.class_name = name;
        if (list) {
            ExceptionFrame frame;
            // Run per class, because the same identifier can have another Java name and type in
            // each. One unreadable list ends the start for the whole agent.
            const bool ok =
                make_get_attr_list(list, *info, data.attr_ids, data.java_names, data.java_types);
            frame.close();
            if (!ok) {
                request->error_type = GET_LIST_ERR;
                return false;
            }
        } else {
            data.attr_ids = info->attr_oids;
            data.java_names = info->attr_names;
            data.java_types = info->attr_types;
        }
        scope_list.push_back(std::move(data));
    }
    if (scope_list.empty()) {
        // Nothing of this agent is selected: its part of the request ends without a reply.
        torq_debug.print("RemoteGet: no class of %s is selected\n", domain.str().c_str());
        // Completes this part of the request with no new reply. The return after the delete must
        // not touch a member.
        request->get_done(this);
        delete this;
        return true;
    }
    return create_remote_thread();
}

void RemoteGet::external_call(ToJava& bridge) {
    if (scoped) {
        external_scoped_call(bridge);
        return;
    }
    // The traces' texts are made only while their channel is on: every get passes here.
    if (torq_remote.is_on())
        torq_remote.print("RemoteGet: reading an object of %s\n", domain.str().c_str());
    const DataUnit object = get_torq_oi(class_info ? DataUnit(class_info->java_name) : DataUnit());
    // A name that cannot be formed ends the read before a connection is made.
    if (object.empty()) {
        status = CLASS_INSTANCE_CONFLICT_ERR;
        return;
    }
    if (torq_remote.is_on())
        torq_remote.print("RemoteGet: %s\n", object.str().c_str());
    if (!connect(bridge))
        return;
    // Values are matched to types and identifiers by index, so texts from before this call must
    // not remain.
    java_values.clear();
    if (bridge.call_get(object, naming_value, java_names, java_types, java_values)) {
        status = op_type;
        return;
    }
    call_failed(bridge, bridge.status);
}

// Lists the objects of each selected class and reads them one by one. Unlike actions and deletes
// it does not resume at a position, since reading an object again changes nothing.
void RemoteGet::external_scoped_call(ToJava& bridge) {
    if (!connect(bridge))
        return;
    for (ScopeGetData& data : scope_list) {
        // A run again after a lost connection starts afresh.
        data.results.clear();
        ToJava::TextList names;
        if (!list_class_objects(*this, bridge, data.class_name, names))
            return;
        for (const std::string& name : names) {
            // An object without a key is still read, with the text "null" passed as its key.
            const std::string key = naming_value_of(name);
            if (key == "null")
                torq_remote.print("Warning singleton object %s\n", name.c_str());
            ScopeGetVals vals;
            vals.object_name = name;
            // For an empty attribute list the bridge call is skipped and the object is recorded
            // without values, since its reply needs just the class and the name.
            if (attr_mode != 1 && !bridge.call_get(DataUnit(name), DataUnit(key), data.java_names,
                                                   data.java_types, vals.java_values)) {
                // A lost connection or a timeout ends the whole run. Another failure concerns one
                // object, which is left out: if the third of five is refused, four results remain.
                if (bridge.status == ToJava::CONNECTION_LOST ||
                    bridge.status == ToJava::CALL_TIMED_OUT) {
                    call_failed(bridge, bridge.status);
                    return;
                }
                torq_remote.print("Warning ignoring %s\n", name.c_str());
                continue;
            }
            data.results.push_back(std::move(vals));
        }
    }
    status = op_type;
}

// Joins identifiers and converted values by index into the reply's attribute list. `out` is
// written only on success, so a failure leaves the caller's value as it was.
bool RemoteGet::make_get_resp_list(const std::vector<Oid>& ids, const Asn1ValueArray& values,
                                   Asn1Value& out) {
    ExceptionFrame frame;
    Asn1Value list, ava;
    bool ok = list.start_construct(TAG_CONT(6));
    // The class attributes are not among those fetched from the agent, so they are added from the
    // metadata, and only in mode 0. The second is added only if the class has a value for it.
    if (ok && attr_mode == 0 && class_info) {
        ok = make_ava(MPAGlobals::object_class_oid, class_info->class_value, ava) &&
             list.add_component(ava);
        if (ok && class_info->nb_value)
            ok = make_ava(MPAGlobals::nb_oid, class_info->nb_value, ava) && list.add_component(ava);
    }
    for (std::size_t i = 0; ok && i < ids.size() && i < values.size(); ++i) {
        // An empty entry marks an attribute the agent gave no value for. It is skipped here rather
        // than removed earlier, so the lists stay in step.
        if (values[i].empty())
            continue;
        ok = make_ava(ids[i], values[i], ava) && list.add_component(ava);
    }
    frame.close();
    if (!ok)
        return raise_except<ResourceLimX>();
    out = std::move(list);
    return true;
}

bool RemoteGet::build_reply_list(const std::vector<Oid>& ids, const std::vector<std::string>& types,
                                 const ToJava::TextLists& values, std::string_view key) {
    // Clears the list too, so that no values of an object converted before remain.
    if (attr_mode == 1) {
        attr_list = Asn1Value();
        return true;
    }
    Asn1ValueArray converted;
    // Sized to the shorter list, so types and values can both be indexed. Entries start empty, and
    // one that is not encoded below is left out of the reply.
    converted.resize(std::min(types.size(), values.size()));
    for (std::size_t i = 0; i < converted.size(); ++i) {
        // The naming attribute is the object's key, which the agent keeps in the name.
        if (values[i].empty() && class_info && !class_info->attr_oids.empty() && i < ids.size() &&
            ids[i] == class_info->attr_oids.front()) {
            // The agent gave no text for the class's first attribute, so the caller's key stands
            // in for it.
            if (!converted[i].encode_string(TAG_GRAPHSTR, key))
                return false;
            continue;
        }
        if (values[i].empty()) {
            // The bridge gives the empty string as no text; any other single value without a
            // text is one the agent has not got, which stays out of the reply.
            if (types[i] == "JavaString") {
                if (!converted[i].encode_string(TAG_GRAPHSTR, ""))
                    return false;
                continue;
            }
            // An array without texts goes on to the conversion as one without elements. Other
            // types leave converted[i] empty, which make_get_resp_list skips.
            if (!types[i].ends_with("Array"))
                continue;
        }
        // One value that cannot be converted fails the whole object: a plain get answers with a
        // processing failure, and a scoped get hands on no reply for that object.
        if (!str_to_asn(types[i], values[i], converted[i])) {
            torq_debug.print("RemoteGet: a value of %s cannot be converted\n", types[i].c_str());
            return false;
        }
    }
    return make_get_resp_list(ids, converted, attr_list);
}

void RemoteGet::call_done() {
    if (scoped) {
        scoped_call_done();
        return;
    }
    if (status != op_type) {
        send_error_mess(status);
        delete this;
        return;
    }
    torq_remote.print("RemoteGet: converting the values read\n");
    bool ok;
    {
        ExceptionFrame frame;
        ok = build_reply_list(attr_ids, java_types, java_values, naming_value.view());
        frame.close();
    }
    // The message is made after the list is ready, so a failed conversion has no message to free.
    Message* reply = ok ? Message::new_message(GET_RES) : nullptr;
    if (!reply) {
        send_error_mess(PROCESSING_FAILURE_ERR);
        delete this;
        return;
    }
    reply->set_oc(class_info->class_value);
    // The operation ends with this reply, which takes its name and list; a get on one object
    // is never linked, so its completion does not compare the reply's name with the object's.
    reply->set_oi(std::move(oi));
    if (attr_mode != 1)
        reply->set_attr_list(std::move(attr_list));
    Message::delete_message(get_resp);
    get_resp = reply;
    get_count = 1;
    request->get_done(this);
    delete this;
}

void RemoteGet::scoped_call_done() {
    torq_debug.print("RemoteGet: the objects of %s are read\n", domain.str().c_str());
    if (status != op_type) {
        // The one error reply stands for this operation's own count; the objects read before
        // the failure were never counted.
        send_error_mess(status);
        delete this;
        return;
    }
    // With 3 results in one class and 2 in another, 5 is added to the outstanding count. The five
    // objects take those down again, and the last req_done takes the operation's own one.
    std::size_t replies = 0;
    for (const ScopeGetData& data : scope_list)
        replies += data.results.size();
    // Every reply handed on counts one down: raised first, so that the request cannot end
    // before the last of them.
    request->outstanding.fetch_add(static_cast<std::int32_t>(replies));
    // Copied because it is still needed after `delete this`, when the member is gone.
    PendingRequest* req = request;
    for (const ScopeGetData& data : scope_list) {
        // Looked up again because the conversions read class_info, which must match the class
        // whose objects follow. If it is null, those objects are counted down without a reply.
        class_info = ClassInfo::get_class_info(data.class_name);
        for (const ScopeGetVals& vals : data.results) {
            Message* reply = nullptr;
            Asn1Value instance;
            if (class_info) {
                ExceptionFrame frame;
                instance = java_to_dn(vals.object_name);
                if (instance && build_reply_list(data.attr_ids, data.java_types, vals.java_values,
                                                 naming_value_of(vals.object_name)))
                    reply = Message::new_message(GET_RES);
                frame.close();
            }
            if (!reply) {
                torq_remote.print("Error encoding attributes for %s\n", vals.object_name.c_str());
                // The count was raised for this object as well, so it must come down without a
                // reply, or the request would not end.
                req_done(req, nullptr);
                continue;
            }
            reply->set_oc(class_info->class_value);
            reply->set_oi(instance);
            if (attr_mode != 1)
                reply->set_attr_list(attr_list);
            // Frees whatever get_resp still holds from the previous object before the next reply
            // takes its place.
            Message::delete_message(get_resp);
            get_resp = reply;
            get_count = 1;
            req->get_done(this);
        }
    }
    // This operation's own count, last.
    delete this;
    // The request may end in this call, so the operation is deleted first and only the local
    // pointer is used.
    req_done(req, nullptr);
}

// Ends the operation along the failure path: call_done sees a status other than op_type, sends the
// error and deletes the operation, in the scoped form too. The caller must not use it afterwards.
void RemoteGet::discarded() {
    status = PROCESSING_FAILURE_ERR;
    call_done();
}

} // namespace javagw
