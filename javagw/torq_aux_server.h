// TorqAuxServer: the gateway's adapter for the access-control engine. It reads objects for the
// engine with CMIS gets to the MIS, names no class for a name and lets every filter pass.
#pragma once

#include "guard/aux_server_utils.h"

namespace javagw {

class TorqAuxServer final : public AuxServerUtils {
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

// The one adapter, made by start-up and destroyed when the MIS goes away.
extern TorqAuxServer* torq_aux_server;

} // namespace javagw
