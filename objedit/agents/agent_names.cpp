// Agent names: the writer and the reader of the forms a node's managed objects hold.
#include "agents/agent_names.h"

#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_platform.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <vector>

namespace agent_names {

namespace {

// Both readers, split_name and readable_rest, call this before fdn2oi. The fallback is
// def_platform when the topology platform holds no platform.
void ensure_labels() {
    Platform* p = QXTopoPlatform::instance().platform();
    vqa_detail::ensure_names(p ? *p : Platform::def_platform);
}

// One relative name of a name text: its attribute label (unqualified) and its string value
// (the text between its quotes; empty when it has none).
struct Piece {
    std::string attribute;
    std::string value;
    // Tells an empty quoted value from a value without quotes, since both leave value empty.
    bool quoted = false;
};

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits a name text that fdn2oi has read at the '/' outside quotes; false when the pieces do
// not match the relative names read. A local name (no leading '/', as the platform writes the
// names below its own system) reads with the local system's relative name in front.
bool split_name(const std::string& dn, std::vector<std::string>& texts, std::vector<Piece>& out) {
    ensure_labels();
    std::vector<Asn1Value> rdns;
    const bool local = !dn.empty() && dn[0] != '/';
    // fdn2oi decides whether the text is a name at all; the loop below only recovers the text of
    // each piece.
    if (dn.size() < 2 || !dn_rdns(fdn2oi(dn), rdns))
        return false;
    texts.clear();
    std::string current;
    bool quote = false;
    // A full name starts behind its leading '/', which would otherwise give an empty first piece.
    for (std::size_t i = local ? 0 : 1; i < dn.size(); ++i) {
        char c = dn[i];
        // Inside quotes a backslash takes the next character along, so an escaped quote does not
        // end the value. Both characters stay in the piece.
        if (quote && c == '\\' && i + 1 < dn.size()) {
            current += c;
            current += dn[++i];
            continue;
        }
        if (c == '"')
            quote = !quote;
        if (c == '/' && !quote) {
            texts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    texts.push_back(current);
    // A local name may show one piece fewer than was read: agentId=id:"x" is one text but two
    // relative names once the local system stands in front.
    if (quote || (texts.size() != rdns.size() && !(local && texts.size() + 1 == rdns.size())))
        return false;
    out.clear();
    for (const auto& t : texts) {
        Piece p;
        // The attribute ends at the first '=' outside quotes (a label may be qualified).
        bool q = false;
        std::size_t eq = std::string::npos;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '"')
                q = !q;
            if (t[i] == '=' && !q) {
                eq = i;
                break;
            }
        }
        if (eq == std::string::npos)
            return false;
        std::string attr = trimmed(t.substr(0, eq));
        // A qualified label such as "D":systemId is cut to systemId. Without a colon the label
        // becomes empty and matches no kind in recognise.
        if (!attr.empty() && attr[0] == '"') {
            std::size_t close = attr.find('"', 1), colon = attr.find(':', close);
            attr = colon == std::string::npos ? std::string() : trimmed(attr.substr(colon + 1));
        }
        p.attribute = attr;
        std::string value = t.substr(eq + 1);
        // Taking the first and last quote drops a type prefix, so name:"x" gives x. Escapes inside
        // the value are kept as written.
        std::size_t first = value.find('"'), last = value.rfind('"');
        if (first != std::string::npos && last > first) {
            p.value = value.substr(first + 1, last - first - 1);
            p.quoted = true;
        }
        out.push_back(p);
    }
    return true;
}

// The result is empty or starts with '/', the shape readable_rest asks for: texts a, b, c from 1
// give "/b/c".
std::string rest_of(const std::vector<std::string>& texts, std::size_t from) {
    std::string rest;
    for (std::size_t i = from; i < texts.size(); ++i)
        rest += "/" + texts[i];
    return rest;
}

QXStatus refuse(const std::string& what, const std::string& text) {
    return {QX_BAD_NAME, "The " + what + " \"" + text + "\" cannot be put into a name"};
}

} // namespace

bool nameable(const std::string& text) {
    return !text.empty() && qx_names::quotable(text) && text.find('/') == std::string::npos;
}

bool readable_rest(const std::string& rest) {
    if (rest.empty())
        return true;
    if (rest[0] != '/')
        return false;
    ensure_labels();
    std::vector<Asn1Value> rdns;
    // The rest is read behind a made-up system, because it is only the tail of a name. More than
    // one relative name must come back, as the first is the made-up one.
    return dn_rdns(fdn2oi("/systemId=name:\"x\"" + rest), rdns) && rdns.size() > 1;
}

// out is cleared before the parts are read, so it must not be the same string as system or rest.
// After a refusal it is empty.
QXStatus mis_dn(const std::string& system, const std::string& rest, std::string& out) {
    out.clear();
    if (!nameable(system))
        return refuse("system name", system);
    if (!readable_rest(rest))
        return refuse("name", rest);
    out = qx_names::system_prefix(system) + rest;
    return {};
}

namespace {
// Common to the RPC and SNMP writers, which differ only in the library class that forms the name.
// The parts are checked first, and a refusal by the class itself is passed on with its own reason.
// As in mis_dn, out must not alias an input.
template <class Dn>
QXStatus table_dn(const std::string& host, const std::string& agent, const std::string& rest,
                  std::string& out) {
    out.clear();
    if (!nameable(host))
        return refuse("system name", host);
    if (!nameable(agent))
        return refuse("agent name", agent);
    if (!readable_rest(rest))
        return refuse("name", rest);
    Dn dn(host, agent);
    if (!dn.valid())
        return {QX_BAD_NAME, dn.why()};
    out = dn.text() + rest;
    return {};
}
} // namespace

QXStatus rpc_dn(const std::string& host, const std::string& agent, const std::string& rest,
                std::string& out) {
    return table_dn<QXRpcAgentDn>(host, agent, rest, out);
}

QXStatus snmp_dn(const std::string& host, const std::string& agent, const std::string& rest,
                 std::string& out) {
    return table_dn<QXSnmpAgentDn>(host, agent, rest, out);
}

// The result starts as a CMIP agent with the whole text as its name, which is what unreadable or
// unmatched text returns. The system test comes last because an SNMP or RPC agent's full name can
// begin with systemId too and would otherwise be taken for a MIS.
Recognised recognise(const std::string& dn) {
    Recognised r;
    r.name = dn;
    std::vector<std::string> texts;
    std::vector<Piece> pieces;
    if (!split_name(dn, texts, pieces))
        return r;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].attribute == "cmipsnmpProxyAgentId" && pieces[i].quoted) {
            r.kind = KIND_SNMP;
            r.name = pieces[i].value;
            r.rest = rest_of(texts, i + 1);
            return r;
        }
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        // For /systemId=name:"h"/agentTableType="RPC"/agentId=id:"a"/x=1 the match is at i = 1,
        // giving the name a and the rest "/x=1". The loop bound keeps i + 1 inside the list.
        if (pieces[i].attribute == "agentTableType" && pieces[i].value == "RPC" &&
            pieces[i + 1].attribute == "agentId" && pieces[i + 1].quoted) {
            r.kind = KIND_RPC;
            r.name = pieces[i + 1].value;
            r.rest = rest_of(texts, i + 2);
            return r;
        }
    }
    // pieces[0] exists here, since split_name succeeds only with at least one piece.
    if (pieces[0].attribute == "systemId" && pieces[0].quoted) {
        r.kind = KIND_MIS;
        r.name = pieces[0].value;
        r.rest = rest_of(texts, 1);
    }
    return r;
}

std::string cmip_entry_name(const std::string& text) {
    std::vector<std::string> texts;
    std::vector<Piece> pieces;
    if (!text.empty() && text[0] == '/' && split_name(text, texts, pieces)) {
        for (const auto& p : pieces)
            if (p.attribute == "agentId" && p.quoted)
                return p.value;
        return text;
    }
    // A bare agent id: id:"x".
    const std::size_t at = text.find("id:\"");
    if (at != std::string::npos) {
        // open is the position of the opening quote: in id:"x" it is 3 and close is 5, so one
        // character from position 4 is taken.
        const std::size_t open = at + 3, close = text.find('"', open + 1);
        if (close != std::string::npos)
            return text.substr(open + 1, close - open - 1);
    }
    return text;
}

// Empty text passes, so a field may be left blank. The bytes are read as unsigned because a signed
// char above 0x7f would be negative and fail the test against 0x20.
bool address_field_ok(const std::string& text) {
    for (unsigned char c : text)
        if (c == ',' || c == '{' || c == '}' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace agent_names
