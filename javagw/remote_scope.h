// What the scoped operations share: the classes the filter selects, the listing of their
// objects in the agent, the access check of each Java object the operation reaches, and the
// hand-over of one reply per object with the request's count kept right.
//
// A scoped operation that the access-control engine did not grant as a whole runs in two passes
// on the agent's worker: the first lists the objects of the selected classes, the main thread
// then checks each object's access and drops the refused ones, and the second pass acts on the
// objects left. Granted as a whole, it lists and acts in one pass.
#pragma once

#include "torq_remote.h"

#include "vqa/asn1_value.h"
#include "vqa/message.h"

#include <string>
#include <vector>

namespace javagw {

class ClassInfo;

// Error reply types the remote operations answer with.
namespace remote_err {
inline constexpr MessType invalid_filter = 18;
inline constexpr MessType invalid_attribute_value = 20;
inline constexpr MessType class_instance_conflict = 33;
} // namespace remote_err

// The passes of a scoped operation.
enum class ScopePass { list_and_act, list, act };

// One selected class of a scoped operation and its objects in the agent.
struct ScopedClass {
    std::string class_name; // Java class name
    Asn1Value oc;           // the class value of its replies
    ClassInfo* info = nullptr;
    std::vector<std::string> objects; // listed, then acted on (or tried)
    std::size_t next = 0;             // the first object not tried yet
};

// Pointers to the ScopedClass part of each of `entries`.
template <class Entry> std::vector<ScopedClass*> pointers(std::vector<Entry>& entries) {
    std::vector<ScopedClass*> out;
    out.reserve(entries.size());
    for (ScopedClass& entry : entries)
        out.push_back(&entry);
    return out;
}

// The classes of the agent's supported classes that `op`'s filter selects, in that order.
std::vector<ScopedClass> selected_classes(const Remote& op);

// Worker: lists the objects of each class of `classes` not listed yet, unless `pass` is the
// second one. False when the caller is to stop (as for list_class_objects).
bool list_scoped_objects(Remote& op, ToJava& bridge, ScopePass pass,
                         const std::vector<ScopedClass*>& classes);
template <class Entry>
bool list_scoped_objects(Remote& op, ToJava& bridge, ScopePass pass, std::vector<Entry>& classes) {
    return list_scoped_objects(op, bridge, pass, pointers(classes));
}

// Main thread, after a pass on the worker: true when the replies are to be built now. False
// when `op` is taken care of: answered with an error and freed, or, after the listing pass
// with objects left that the request may reach, handed back to the worker for the second.
bool scoped_pass_done(Remote& op, ScopePass& pass, const std::vector<ScopedClass*>& classes);
template <class Entry>
bool scoped_pass_done(Remote& op, ScopePass& pass, std::vector<Entry>& classes) {
    return scoped_pass_done(op, pass, pointers(classes));
}

// Worker (for every scoped operation): the Java object names of `java_class` in the operation's domain into `names`
// (emptied first). False when the caller is to stop: the bridge failed (`op.status` holds
// why), or the connection was lost and `retry_connect` has run the whole call again.
bool list_class_objects(Remote& op, ToJava& bridge, const std::string& java_class,
                        std::vector<std::string>& names);

// Main thread: keeps of `names` (objects of the class `info`, value `oc`) those the request
// may reach; a name whose instance cannot be formed is dropped too.
void keep_permitted(Remote& op, ClassInfo* info, const Asn1Value& oc,
                    std::vector<std::string>& names);

// Main thread: hands each of `replies` (owned, may be empty) to the request through `done`,
// one count of the request each: the operation's own count serves the first, the others are
// added first. Without replies the operation's own count is given back.
void hand_on_replies(Remote& op, std::vector<Message*>& replies, Message* LogicalOi::*slot,
                     std::uint32_t LogicalOi::*count,
                     void (PendingRequest::*done)(LogicalOi*));

} // namespace javagw
