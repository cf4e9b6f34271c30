// Between the wire's messages and the tree's requests and replies.
#pragma once

#include "mis/cmis_request.h"
#include "vqa/message.h"

namespace mis {

// The request a message carries.
CmisRequest request_from_message(const Message &message);

// The message of a reply to `request`: its invoke id, the addresses swapped (`from` as the
// source when it is given), the current time on responses.
MessagePtr message_from_reply(const CmisReply &reply, const Message &request,
                              const Address *from = nullptr);

} // namespace mis
