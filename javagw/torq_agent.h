// TORQ: the identifiers by which the gateway knows its own objects (the root, the agent objects,
// the agent class's attributes and its configure action), their encoded forms, and the analysis
// of an object instance into the agent's name and the naming attributes that tell the three
// name forms apart. The agent objects' operations come with the agent table.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

namespace javagw {

class TORQ {
public:
    static const Oid root_naming_attr_oid;
    static const Oid root_oc_oid;
    static const Oid root_nb_oid;
    static const Oid agent_naming_attr_oid;
    static const Oid agent_oc_oid;
    static const Oid agent_nb_oid;
    static const Oid agentId_oid;
    static const Oid agentAddr_oid;
    static const Oid supportedClasses_oid;
    static const Oid configure_agent_oid;
    // The specific error of the remote operations' error replies.
    static const Oid remote_error_oid;

    // Empty until encode_statics (MPAGlobals::init) sets them, once.
    static Asn1Value root_naming_attr_asn;
    static Asn1Value root_oc_asn;
    static Asn1Value root_nb_asn;
    static Asn1Value agent_naming_attr_asn;
    static Asn1Value agent_oc_asn;
    static Asn1Value agent_nb_asn;
    static void encode_statics();

    // The agent's name: the value of the third relative name of a distinguished name, of the
    // second of a local one. Empty, with InvalidX pending, when it cannot be read; empty without
    // an error for a value in neither name form.
    static DataUnit get_agent_from_oi(const Asn1Value& instance);
    // The attribute of the agent-level relative name (the third of a distinguished name with
    // more than two, else the second; the second of a local one with more than one, else the
    // first).
    static Oid get_agent_naming_oid(const Asn1Value& instance);
    // The attribute of the last relative name, whatever the form.
    static Oid get_naming_oid(const Asn1Value& instance);
};

} // namespace javagw
