// The gateway's identifiers and the analysis of object instances.
#include "torq_agent.h"

#include "mpa_globals.h"
#include "vqa/except.h"

#include <iostream>

namespace javagw {

const Oid TORQ::root_naming_attr_oid("1.3.6.1.4.1.32473.2.2.2.10.7.4");
const Oid TORQ::root_oc_oid("1.3.6.1.4.1.32473.2.2.2.10.3.1");
const Oid TORQ::root_nb_oid("1.3.6.1.4.1.32473.2.2.2.10.6.1");
const Oid TORQ::agent_naming_attr_oid("1.3.6.1.4.1.32473.2.2.2.133.7.1");
const Oid TORQ::agent_oc_oid("1.3.6.1.4.1.32473.2.2.2.133.3.1");
const Oid TORQ::agent_nb_oid("1.3.6.1.4.1.32473.2.2.2.133.6.1");
const Oid TORQ::agentId_oid("1.3.6.1.4.1.32473.2.2.2.133.7.1");
const Oid TORQ::agentAddr_oid("1.3.6.1.4.1.32473.2.2.2.133.7.2");
const Oid TORQ::supportedClasses_oid("1.3.6.1.4.1.32473.2.2.2.133.7.3");
const Oid TORQ::configure_agent_oid("1.3.6.1.4.1.32473.2.2.2.133.5.1");
const Oid TORQ::remote_error_oid("1.3.6.1.4.1.32473.2.2.2.133.5.2");

Asn1Value TORQ::root_naming_attr_asn;
Asn1Value TORQ::root_oc_asn;
Asn1Value TORQ::root_nb_asn;
Asn1Value TORQ::agent_naming_attr_asn;
Asn1Value TORQ::agent_oc_asn;
Asn1Value TORQ::agent_nb_asn;

void TORQ::encode_statics() {
    if (root_naming_attr_asn)
        return;
    root_naming_attr_asn.encode_oid(TAG_OID, root_naming_attr_oid);
    root_oc_asn.encode_oid(TAG_CONT(0), root_oc_oid);
    root_nb_asn.encode_oid(TAG_CONT(0), root_nb_oid);
    agent_naming_attr_asn.encode_oid(TAG_OID, agent_naming_attr_oid);
    agent_oc_asn.encode_oid(TAG_CONT(0), agent_oc_oid);
    agent_nb_asn.encode_oid(TAG_CONT(0), agent_nb_oid);
}

namespace {

// Component `index` (0-based) of `oi`. The failure texts are the expressions as the gateway
// has always named them, blanks included.
bool nth_component(const Asn1Value& oi, int index, Asn1Value& out, const char* first_text,
                   const char* next_text) {
    Asn1Value c;
    if (!oi.first_component(c))
        return QX_FAIL_TEXT(InvalidX, first_text);
    for (int i = 0; i < index; ++i) {
        Asn1Value next;
        if (!oi.next_component(c, next) || !next)
            return QX_FAIL_TEXT(InvalidX, next_text);
        c = next;
    }
    out = c;
    return true;
}

Oid attribute_of(const Asn1Value& rdn) {
    Asn1Value ava, attrid;
    if (!rdn.first_component(ava))
        return QX_FAIL_TEXT(InvalidX, "tmp.first_component (ava)"), Oid();
    if (!ava.first_component(attrid))
        return QX_FAIL_TEXT(InvalidX, "ava.first_component (attrid)"), Oid();
    Oid id;
    if (attrid.constructed() || !attrid.decode_oid(id))
        return QX_FAIL_TEXT(InvalidX, "attrid.decode_oid (ret_oid)"), Oid();
    return id;
}

void trace_oid(const char* label, const Oid& id) {
    // Printed on standard output, as the gateway's traces of the name analysis always were.
    if (torq_debug.is_on())
        std::cout << label << id.dotted() << std::endl;
}

} // namespace

DataUnit TORQ::get_agent_from_oi(const Asn1Value& oi) {
    int index;
    if (oi.tag() == TAG_CONT(2))
        index = 2;
    else if (oi.tag() == TAG_CONT(4))
        index = 1;
    else
        return DataUnit();
    Asn1Value rdn, ava, attrid, aval;
    if (!nth_component(oi, index, rdn, "oi.first_component (tmp)", "oi.next_component (tmp, tmp)"))
        return DataUnit();
    if (!rdn.first_component(ava))
        return QX_FAIL_TEXT(InvalidX, "tmp.first_component(ava)"), DataUnit();
    if (!ava.first_component(attrid))
        return QX_FAIL_TEXT(InvalidX, "ava.first_component(attrid)"), DataUnit();
    if (!ava.next_component(attrid, aval) || !aval)
        return QX_FAIL_TEXT(InvalidX, "ava.next_component(attrid, aval)"), DataUnit();
    DataUnit agent_name;
    if (aval.constructed() || !aval.decode_octets(agent_name))
        return QX_FAIL_TEXT(InvalidX, "aval.decode_octets(agent_name)"), DataUnit();
    return agent_name;
}

Oid TORQ::get_agent_naming_oid(const Asn1Value& oi) {
    const int n = oi.num_comps();
    int index;
    if (oi.tag() == TAG_CONT(2))
        index = n > 2 ? 2 : 1;
    else if (oi.tag() == TAG_CONT(4))
        index = n > 1 ? 1 : 0;
    else
        return Oid();
    Asn1Value rdn;
    if (!nth_component(oi, index, rdn, "tmp_oi.first_component (tmp)",
                       "tmp_oi.next_component (tmp, tmp)"))
        return Oid();
    Oid id = attribute_of(rdn);
    trace_oid("get_agent_naming_oid: ", id);
    return id;
}

Oid TORQ::get_naming_oid(const Asn1Value& oi) {
    const int n = oi.num_comps();
    if (n < 1)
        return QX_FAIL_TEXT(InvalidX, "tmp_oi.first_component (tmp)"), Oid();
    Asn1Value rdn;
    if (!nth_component(oi, n - 1, rdn, "tmp_oi.first_component (tmp)",
                       "tmp_oi.next_component (tmp, tmp)"))
        return Oid();
    Oid id = attribute_of(rdn);
    trace_oid("get_naming_oid: ", id);
    return id;
}

} // namespace javagw
