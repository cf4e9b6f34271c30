// Agent-table entries and proxy agents as MIS objects.
#include "graphapi/qx_agents.h"

#include "graphapi/qx_topo_platform.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/oid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Wraps the bytes of a string as an OCTET STRING value. The three selector setters use it, while
// the network SAP and the other text attributes are built by qx_values::text.
Asn1Value octets(const std::string& s) {
    Asn1Value v;
    v.encode_octets(TAG_OCTSTR, DataUnit(s));
    return v;
}

// Result for an attribute that is present but has an unexpected tag or content. The getters return
// it only after value() has found something, so a caller can tell it from the status value() gives
// when there is nothing to read.
QXStatus bad(const std::string& label) {
    return {QX_BAD_VALUE, "The value of " + label + " does not decode"};
}

// Cuts blanks, tabs and newlines from both ends and leaves inner ones alone. For "  ab " b is 2
// and e is 3, so two characters are taken.
std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    // Text of blanks alone, or no text, gives npos for b, which substr would reject with an
    // exception; the empty string is returned instead.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

// ---- QXAgent ----

QXStatus QXAgent::text_of(const std::string& label, std::string& text) const {
    // The three readers below share one pattern: value() returns the stored value or null and
    // reports through s. On null that status goes back as it is and the output argument is not
    // touched; otherwise the value is decoded, and a failed decode becomes bad(label).
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_text(*v, text))
        return bad(label);
    return s;
}

// Same steps as text_of, for an attribute that holds a list of strings.
QXStatus QXAgent::texts_of(const std::string& label, std::vector<std::string>& texts) const {
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_text_list(*v, texts))
        return bad(label);
    return s;
}

// Reads the value as a long; callers with a narrower or enumerated type convert it themselves, and
// only after a good status.
QXStatus QXAgent::int_of(const std::string& label, long& n) const {
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_int(*v, n))
        return bad(label);
    return s;
}

QXStatus QXAgent::get_administrative_state(AdministrativeState& state) const {
    // Reads into a local first, so the caller's state changes only when the status is good.
    long n = 0;
    QXStatus s = int_of("administrativeState", n);
    if (s)
        state = static_cast<AdministrativeState>(n);
    return s;
}

QXStatus QXAgent::set_administrative_state(AdministrativeState state) {
    // The int overload in the header casts without checking and lands here, so this test covers
    // both ways in. A 3, for example, is refused and nothing is stored.
    if (state < LOCKED || state > SHUTTING_DOWN)
        return {QX_BAD_VALUE, "No administrative state " + std::to_string(state)};
    Asn1Value v;
    // Encoded as ENUMERATED, not as the INTEGER that qx_values::integer builds for the other
    // numeric attributes.
    v.encode_enum(TAG_ENUM, state);
    return put("administrativeState", v);
}

// ---- QXCmipAgent ----

QXCmipAgent::QXCmipAgent(const QXCmipAgentDn& dn) : QXAgent("cmipAgent"), agent_dn_(dn) {
    // The name is kept twice: agent_dn_ holds the typed form that get_dn returns, and set_dn gives
    // it to the base object. An agent made by the default constructor skips this call.
    set_dn(dn);
}

// These labels must be spelled exactly as in the value() and put() calls of the accessors.
// operationalState is listed although this class has no accessor for it.
std::vector<std::string> QXCmipAgent::all_labels() const {
    return {"agentId",
            "agentAddressInfo",
            "agentAddressTag",
            "managedDNs",
            "applicationEntityTitle",
            "mpaAddressInfo",
            "networkSAP",
            "presentationSelector",
            "sessionSelector",
            "transportSelector",
            "administrativeState",
            "operationalState",
            "nameTranslation",
            "aeQualifier",
            "aeInvokeId",
            "apInvokeId"};
}

QXStatus QXCmipAgent::get_mpa_address_info(std::string& host, long& port, int& is_default) const {
    // The outputs start as the default adapter, so an attribute that is not there or is NULL
    // leaves an empty host, port 0 and is_default 1.
    host.clear();
    port = 0;
    is_default = 1;
    QXStatus s;
    const Asn1Value* v = value("mpaAddressInfo", s);
    if (!v)
        return s;
    // NULL stands for the default adapter, as set_mpa_address_info writes it, and is a good
    // result, not a decode failure.
    if (v->tag() == TAG_NULL)
        return s;
    std::vector<Asn1Value> c;
    // The order of the tests matters: the size is checked before c[0] and c[1] are used. If the
    // port fails to decode, host may already be filled, so callers must go by the status.
    if (v->tag() != TAG_SEQ || !components_of(*v, c) || c.size() != 2 ||
        !qx_values::read_text(c[0], host) || !qx_values::read_int(c[1], port))
        return bad("mpaAddressInfo");
    // Cleared only once both host and port have been decoded.
    is_default = 0;
    return s;
}

QXStatus QXCmipAgent::set_mpa_address_info(const std::string& host, long port, int is_default) {
    Asn1Value v;
    // With is_default set, host and port are ignored and not checked.
    if (is_default) {
        v.encode_null();
    } else {
        if (host.empty() || port <= 0 || port > 65535)
            return {QX_BAD_VALUE, "A protocol adapter needs a host and a port (1 to 65535)"};
        // The order, host and then port, is what get_mpa_address_info expects in its two
        // components.
        v.start_construct(TAG_SEQ);
        v.add_component(qx_values::text(host));
        v.add_component(qx_values::integer(port));
    }
    return put("mpaAddressInfo", v);
}

QXStatus QXCmipAgent::get_managed_objects(std::vector<std::string>& names) const {
    names.clear();
    QXStatus s;
    const Asn1Value* v = value("managedDNs", s);
    if (!v)
        return s;
    std::vector<Asn1Value> items;
    if (!qx_values::read_list(*v, items))
        return bad("managedDNs");
    vqa_detail::ensure_names(platform());
    // The loop variable is a copy because retag changes it. If one name fails, the call ends with
    // bad(), and names keeps those converted before it.
    for (Asn1Value dn : items) {
        // A DistinguishedName is the bare SEQUENCE OF RDN; as an instance it is tagged [2].
        if (dn.tag() == TAG_SEQ)
            dn.retag(TAG_DN);
        std::string text = oi2fdn(dn);
        if (text.empty())
            return bad("managedDNs");
        names.push_back(text);
    }
    return s;
}

QXStatus QXCmipAgent::set_managed_objects(const std::vector<std::string>& names) {
    vqa_detail::ensure_names(platform());
    Asn1Value set;
    set.start_construct(TAG_SET);
    // The whole set is built before put, so one unreadable name rejects the call and leaves the
    // stored attribute as it was. An empty list stores an empty set.
    for (const auto& n : names) {
        std::string why;
        Asn1Value oi = fdn2oi(n, &why);
        std::vector<Asn1Value> rdns;
        if (oi.empty() || !dn_rdns(oi, rdns))
            return {QX_BAD_VALUE, "The name " + n + " does not read: " + why};
        Asn1Value dn = dn_from_rdns(rdns);
        // Turns the name into the bare sequence form that goes into the set; get_managed_objects
        // does the reverse before it makes text.
        dn.retag(TAG_SEQ);
        set.add_component(dn);
    }
    return put("managedDNs", set);
}

QXStatus QXCmipAgent::get_presentation_selector(std::string& s) const {
    return text_of("presentationSelector", s);
}
QXStatus QXCmipAgent::set_presentation_selector(const std::string& s) {
    return put("presentationSelector", octets(s));
}
QXStatus QXCmipAgent::get_session_selector(std::string& s) const {
    return text_of("sessionSelector", s);
}
QXStatus QXCmipAgent::set_session_selector(const std::string& s) {
    return put("sessionSelector", octets(s));
}
QXStatus QXCmipAgent::get_transport_selector(std::string& s) const {
    return text_of("transportSelector", s);
}
QXStatus QXCmipAgent::set_transport_selector(const std::string& s) {
    return put("transportSelector", octets(s));
}
QXStatus QXCmipAgent::get_network_sap(std::string& sap) const {
    return text_of("networkSAP", sap);
}
// Stored as text, unlike the three selectors above, which are stored as octets.
QXStatus QXCmipAgent::set_network_sap(const std::string& sap) {
    return put("networkSAP", qx_values::text(sap));
}

QXStatus QXCmipAgent::get_agent_address_tag(int& tag) const {
    long n = 0;
    QXStatus s = int_of("agentAddressTag", n);
    if (s)
        tag = static_cast<int>(n);
    return s;
}

QXStatus QXCmipAgent::set_agent_address_tag(int tag) {
    return put("agentAddressTag", qx_values::integer(tag));
}

QXStatus QXCmipAgent::get_application_entity_title(std::string& title) const {
    QXStatus s;
    const Asn1Value* v = value("applicationEntityTitle", s);
    if (!v)
        return s;
    Oid oid;
    // The tag is tested first, so a value of another type is reported as bad and title stays
    // unchanged.
    if (v->tag() != TAG_OID || !v->decode_oid(oid))
        return bad("applicationEntityTitle");
    title = "{ " + oid.blank_text() + " }";
    return s;
}

QXStatus QXCmipAgent::set_application_entity_title(const std::string& title) {
    std::optional<Oid> oid = Oid::parse(trimmed(title));
    // Text that does not parse and an identifier with no arcs are both refused, so this call
    // cannot be used to clear the title.
    if (!oid || oid->empty())
        return {QX_BAD_VALUE, "Bad APTitle " + title};
    Asn1Value v;
    v.encode_oid(TAG_OID, *oid);
    return put("applicationEntityTitle", v);
}

// Splits the braced text at its commas and encodes the parts under context tags 0 to 3. Since the
// tag carries the position, an empty part can be dropped: "{a,,c,n}" gives tags 0, 2 and 3.
QXStatus QXCmipAgent::set_agent_address_info(const std::string& text) {
    std::string t = trimmed(text);
    // The size test comes first because front() and back() need a character, and it keeps size() -
    // 2 below from wrapping around.
    if (t.size() < 2 || t.front() != '{' || t.back() != '}')
        return {QX_BAD_VALUE, "Address information is \"{psel,ssel,tsel,nsap}\", not " + text};
    std::vector<std::string> parts;
    std::string body = t.substr(1, t.size() - 2), part;
    for (char c : body) {
        if (c == ',') {
            parts.push_back(trimmed(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no comma after it, so it is added here. "{a,b}" therefore gives two parts
    // and is refused, while "{,,,}" gives four empty ones and passes as an empty sequence.
    parts.push_back(trimmed(part));
    if (parts.size() != 4)
        return {QX_BAD_VALUE, "Address information has four parts: " + text};
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (parts[i].empty())
            continue;
        Asn1Value c;
        // Parts 0 to 2, the selectors, are octets; part 3, the network address, is a character
        // string.
        if (i < 3)
            c.encode_octets(TAG_CONT(i), DataUnit(parts[i]));
        else
            c.encode_string(TAG_CONT(3), parts[i]);
        v.add_component(c);
    }
    return put("agentAddressInfo", v);
}

QXStatus QXCmipAgent::get_name_translation(std::string& value) const {
    return text_of("nameTranslation", value);
}

QXStatus QXCmipAgent::set_name_translation(const std::string& value) {
    // The match is exact: lower case or surrounding blanks are refused.
    if (value != "NONE" && value != "LDN" && value != "FDN")
        return {QX_BAD_VALUE, "A name translation is NONE, LDN or FDN, not " + value};
    return put("nameTranslation", qx_values::text(value));
}

QXStatus QXCmipAgent::get_application_entity_qualifier(std::string& value) const {
    long n = 0;
    QXStatus s = int_of("aeQualifier", n);
    if (s)
        value = std::to_string(n);
    return s;
}

// The qualifier is typed as text; it is an INTEGER on the MIS.
QXStatus QXCmipAgent::set_application_entity_qualifier(const std::string& value) {
    const std::string t = trimmed(value);
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long n = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
    // The empty test must come first, because end is still null then. "12x" stops at the x and is
    // refused; "-1" passes. The INT32 limits matter where long has 64 bits: 3000000000 fits there
    // without ERANGE but is still refused.
    if (t.empty() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return {QX_BAD_VALUE, "An AE qualifier is an integer, not " + value};
    return put("aeQualifier", qx_values::integer(n));
}

QXStatus QXCmipAgent::get_application_entity_invoke_id(int& id) const {
    long n = 0;
    QXStatus s = int_of("aeInvokeId", n);
    if (s)
        id = static_cast<int>(n);
    return s;
}

QXStatus QXCmipAgent::set_application_entity_invoke_id(int id) {
    return put("aeInvokeId", qx_values::integer(id));
}

QXStatus QXCmipAgent::get_application_process_invoke_id(int& id) const {
    long n = 0;
    QXStatus s = int_of("apInvokeId", n);
    if (s)
        id = static_cast<int>(n);
    return s;
}

QXStatus QXCmipAgent::set_application_process_invoke_id(int id) {
    return put("apInvokeId", qx_values::integer(id));
}

// ---- QXRpcAgent ----

QXRpcAgent::QXRpcAgent(const QXRpcAgentDn& dn) : QXAgent("rpcAgent"), agent_dn_(dn) {
    set_dn(dn);
}

std::vector<std::string> QXRpcAgent::all_labels() const {
    return {"getCommunityString", "setCommunityString", "schemas", "administrativeState"};
}

// The first "get" is the action and the second names the community, so get_set_community_string
// further down reads the set community.
QXStatus QXRpcAgent::get_get_community_string(std::string& community) const {
    return text_of("getCommunityString", community);
}
QXStatus QXRpcAgent::set_get_community_string(const std::string& community) {
    return put("getCommunityString", qx_values::text(community));
}
QXStatus QXRpcAgent::get_set_community_string(std::string& community) const {
    return text_of("setCommunityString", community);
}
QXStatus QXRpcAgent::set_set_community_string(const std::string& community) {
    return put("setCommunityString", qx_values::text(community));
}

// SET OF SEQUENCE { name GraphicString, host GraphicString }.
QXStatus QXRpcAgent::get_schemas(std::vector<Schema>& schemas) const {
    schemas.clear();
    QXStatus s;
    const Asn1Value* v = value("schemas", s);
    if (!v)
        return s;
    std::vector<Asn1Value> items;
    if (!qx_values::read_list(*v, items))
        return bad("schemas");
    // Each element must have exactly two text components, name before host. The first one that
    // does not ends the call, leaving in schemas those read before it.
    for (const auto& i : items) {
        std::vector<Asn1Value> c;
        Schema schema;
        if (!components_of(i, c) || c.size() != 2 || !qx_values::read_text(c[0], schema.name) ||
            !qx_values::read_text(c[1], schema.host))
            return bad("schemas");
        schemas.push_back(schema);
    }
    return s;
}

QXStatus QXRpcAgent::set_schemas(const std::vector<Schema>& schemas) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    // Name goes before host because get_schemas reads them by position. An empty vector stores an
    // empty set.
    for (const auto& schema : schemas) {
        Asn1Value item;
        item.start_construct(TAG_SEQ);
        item.add_component(qx_values::text(schema.name));
        item.add_component(qx_values::text(schema.host));
        set.add_component(item);
    }
    return put("schemas", set);
}

// ---- QXSnmpAgent ----

QXSnmpAgent::QXSnmpAgent(const QXSnmpAgentDn& dn) : QXAgent("cmipsnmpProxyAgent"), agent_dn_(dn) {
    set_dn(dn);
}

std::vector<std::string> QXSnmpAgent::all_labels() const {
    return {"snmpGetCommunityString", "snmpSetCommunityString", "transportAddress",
            "supportedMIBs",          "managementProtocol",     "systemTitle",
            "administrativeState"};
}

QXStatus QXSnmpAgent::get_get_community_string(std::string& community) const {
    return text_of("snmpGetCommunityString", community);
}
QXStatus QXSnmpAgent::set_get_community_string(const std::string& community) {
    return put("snmpGetCommunityString", qx_values::text(community));
}
QXStatus QXSnmpAgent::get_set_community_string(std::string& community) const {
    return text_of("snmpSetCommunityString", community);
}
QXStatus QXSnmpAgent::set_set_community_string(const std::string& community) {
    return put("snmpSetCommunityString", qx_values::text(community));
}
QXStatus QXSnmpAgent::get_transport_address(std::string& address) const {
    return text_of("transportAddress", address);
}
QXStatus QXSnmpAgent::set_transport_address(const std::string& address) {
    // Searches from the right, so an address that contains colons itself is split at the last one.
    const std::size_t colon = address.rfind(':');
    // Needs text before the colon and only digits after it. In "host:161" the colon is at 4 and
    // the digits start at 5. "host:" is caught by the size test, since all_of is true for an empty
    // range.
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size() ||
        !std::all_of(address.begin() + static_cast<long>(colon) + 1, address.end(),
                     [](unsigned char c) { return std::isdigit(c); }))
        return {QX_BAD_VALUE, "A transport address is \"address:port\", not \"" + address + "\""};
    return put("transportAddress", qx_values::text(address));
}
QXStatus QXSnmpAgent::get_supported_mibs(std::vector<std::string>& mibs) const {
    return texts_of("supportedMIBs", mibs);
}
QXStatus QXSnmpAgent::set_supported_mibs(const std::vector<std::string>& mibs) {
    return put("supportedMIBs", qx_values::text_set(mibs));
}
QXStatus QXSnmpAgent::get_management_protocol(ManagementProtocol& protocol) const {
    long n = 0;
    QXStatus s = int_of("managementProtocol", n);
    if (s)
        protocol = n == 1 ? SNMP_V2 : SNMP_V1;
    return s;
}
QXStatus QXSnmpAgent::set_management_protocol(ManagementProtocol protocol) {
    return put("managementProtocol", qx_values::integer(protocol == SNMP_V2 ? 1 : 0));
}
QXStatus QXSnmpAgent::set_system_title(const std::string& title) {
    return put("systemTitle", qx_values::text(title));
}
QXStatus QXSnmpAgent::set_access_control_enforcement(int on) {
    return put("accessControlEnforcement", qx_values::integer(on));
}
QXStatus QXSnmpAgent::set_access_control_mechanism(int mechanism) {
    return put("accessControlMechanism", qx_values::integer(mechanism));
}
