// NetmapdAuxServer: the topology server's adapter for the access-control engine (the class of
// a topology name, a CMIS get on the engine's behalf, the message behind an event handle).
#pragma once

#include "guard/aux_server_utils.h"

class NetmapdAuxServer final : public AuxServerUtils {
public:
    int check_filter(const Asn1Value& filter, const Asn1Value& value, const void* context) override;
    Asn1Value determine_class(const Asn1Value& instance, const void* context) override;
    bool aux_get_req(MessageSAP* sap, const Asn1Value& instance, const MessScope& scope,
                     const Callback& callback, const Asn1Value& object_class,
                     const Asn1Value& attribute_ids, const Asn1Value& filter,
                     const Asn1Value& access_control, const MessSync& sync, long& invoke_id,
                     const unsigned long timeout, const char& flag) override;
    Message* extract_message(void* handle) override;
    int aux_check_create_filter(const Message* request, const Asn1Value& filter) override;
    int aux_check_event_filter(const Message* request, const Asn1Value& filter) override;
};
