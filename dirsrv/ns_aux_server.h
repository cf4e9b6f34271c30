// The access-control engine's view of the name server: a CMIS get sent on the engine's behalf
// and the message behind a raw event; no local class knowledge and no filter of its own.
#pragma once

#include "guard/aux_server_utils.h"

class NsAuxServer final : public AuxServerUtils {
public:
    int check_filter(const Asn1Value&, const Asn1Value&, const void*) override { return 1; }
    Asn1Value determine_class(const Asn1Value&, const void*) override { return {}; }
    bool aux_get_req(MessageSAP* sap, const Asn1Value& instance, const MessScope& scope,
                     const Callback& callback, const Asn1Value& object_class,
                     const Asn1Value& attribute_ids, const Asn1Value& filter,
                     const Asn1Value& access_control, const MessSync& sync, long& invoke_id,
                     const unsigned long timeout, const char& flag) override;
    Message* extract_message(void* raw_event) override;
    int aux_check_create_filter(const Message*, const Asn1Value&) override;
    int aux_check_event_filter(const Message*, const Asn1Value&) override;
};
