// AuxServerUtils: what the access-control engine asks of the daemon it runs in (the class of a
// name, filter checks, a CMIS get sent on the engine's behalf, the message behind an event
// handle). Each daemon derives its one adapter from it.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/callback.h"
#include "vqa/message.h"

class MessageSAP;

class AuxServerUtils {
public:
    // The slot order is fixed: daemons' adapters override all six in this order.
    virtual int check_filter(const Asn1Value& filter, const Asn1Value& value,
                             const void* context) = 0;
    // The object class of an instance in the [0] global form, or the empty value.
    virtual Asn1Value determine_class(const Asn1Value& instance, const void* context) = 0;
    // Sends one CMIS get; the reply goes to `callback`. True when the access point took it.
    virtual bool aux_get_req(MessageSAP* sap, const Asn1Value& instance, const MessScope& scope,
                             const Callback& callback, const Asn1Value& object_class,
                             const Asn1Value& attribute_ids, const Asn1Value& filter,
                             const Asn1Value& access_control, const MessSync& sync, long& invoke_id,
                             const unsigned long timeout, const char& flag) = 0;
    // The message behind an event or reply handle the engine was given; the caller owns it.
    virtual Message* extract_message(void* handle) = 0;
    virtual int aux_check_create_filter(const Message* request, const Asn1Value& filter) = 0;
    virtual int aux_check_event_filter(const Message* request, const Asn1Value& filter) = 0;

protected:
    // No virtual destructor, deliberately: the interface has none. Protected so that nobody
    // deletes an adapter through this base; derived adapters should be `final`.
    AuxServerUtils() = default;
    ~AuxServerUtils() = default;
    AuxServerUtils(const AuxServerUtils&) = default;
    AuxServerUtils& operator=(const AuxServerUtils&) = default;
};
