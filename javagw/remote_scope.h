// What the scoped delete and action share: the listing of a class's objects in the agent, the
// access check of each Java object the operation reaches, and the hand-over of one reply per
// object with the request's count kept right.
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

// Worker: the Java object names of `java_class` in the operation's domain into `names`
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
