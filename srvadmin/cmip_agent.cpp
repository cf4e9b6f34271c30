// Agent-table entries on an MIS, written and read through the management API.
#include "cmip_agent.h"

#include "dirclnt/aet_names.h"
#include "host_utils.h"
#include "mis2mis_connection.h"
#include "srvadmin_globals.h"
#include "vqa/dn_text.h"
#include "vqa/installation.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Syntax name under which set_managed_dns() declares DNSetCoderData before it sets managedDNs as
// text.
constexpr const char* managed_dns_syntax = "QX-MPA-ASN1.ManagedDNs";

void debug(const char* text) {
    if (debug_mode)
        std::fputs(text, stderr);
}

std::string this_host() {
    // gethostname() is told of 256 bytes only, so the last zero byte stays and the text is
    // terminated even when a long host name is cut off.
    char host[257] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

} // namespace

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A backslash goes before each quote and each backslash, so a"b\c comes out as "a\"b\\c";
        // without it a quote inside the value would end the value early.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Cuts the text into pieces, turns each piece into a name with fdn2oi() and gathers the names in
// one set. The morf is set only at the very end, so a bad piece leaves it as it was. An empty text
// gives an empty set.
bool DNSetCoderData::set_str(Morf& morf, const DataUnit& text, unsigned long) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    // Names are cut at the commas between them, not at those inside a quoted value.
    const std::string all = text.str();
    // One empty piece is there from the start, so back() is valid before the first comma is met.
    std::vector<std::string> pieces(1);
    bool in_quotes = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char c = all[i];
        // Inside quotes an escaped character is copied together with its backslash and stepped
        // over, so \" does not close the quotes. A backslash at the very end has nothing to escape
        // and is copied as an ordinary character.
        if (in_quotes && c == '\\' && i + 1 < all.size()) {
            pieces.back() += c;
            pieces.back() += all[++i];
            continue;
        }
        if (c == '"')
            in_quotes = !in_quotes;
        // For /a="x,y",/b=1 the first comma lies in quotes and stays in the piece, the second one
        // cuts: the pieces are /a="x,y" and /b=1.
        if (c == ',' && !in_quotes)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    for (std::string& piece : pieces) {
        // Leading blanks go, so "a, b" gives a and b. For a piece of blanks alone the search
        // returns npos, which erases the whole piece; it is then skipped, as are the empty pieces
        // left by doubled or trailing commas.
        piece.erase(0, piece.find_first_not_of(' '));
        if (piece.empty())
            continue;
        // Inside the set a name carries TAG_SEQ, not the tag it has when it stands alone;
        // get_str() puts TAG_DN back before it turns the name into text.
        Asn1Value dn = fdn2oi(piece);
        if (dn.empty() || !dn.retag(TAG_SEQ))
            return false;
        set.add_component(dn);
    }
    return morf.set_value(set);
}

// The reverse of set_str(): names joined by commas without blanks, which set_str() can cut apart
// again. A set without names gives an empty text.
DataUnit DNSetCoderData::get_str(Morf& morf, unsigned long) {
    std::vector<Asn1Value> dns;
    components_of(morf.get_value(), dns);
    std::string out;
    for (Asn1Value dn : dns) {
        dn.retag(TAG_DN);
        out += oi2name(dn).str() + ",";
    }
    // A comma follows each name, so the last one is cut off; pop_back() on an empty string is
    // undefined, hence the test.
    if (!out.empty())
        out.pop_back();
    return DataUnit(out);
}

// The image is made last because its object name is built from both members; from then on the
// other methods can count on _image being there.
CMIPAgent::CMIPAgent(const std::string& agent_mis, const std::string& name)
    : _name(name), _agent_mis(agent_mis) {
    set_image();
}

// The first character of the name picks the form of the agent id: '/' a title given as a name, '{'
// an object identifier, otherwise a plain name without its domain. For MIS m1 and name { 1 2 3 }
// the result is /systemId=name:"m1"/agentTableType="CMIP"/agentId=aet:objectIdentifier:{ 1 2 3 }.
std::string CMIPAgent::object_name(const std::string& agent_mis, const std::string& name) {
    std::string id;
    if (!name.empty() && name[0] == '/')
        id = "aet:" + fdn2formal(name);
    else if (!name.empty() && name[0] == '{')
        id = "aet:objectIdentifier:" + name;
    else
        id = "id:" + quoted(take_out_domain_name(name));
    return "/systemId=name:" + quoted(agent_mis) + "/agentTableType=" + quoted("CMIP") +
           "/agentId=" + id;
}

void CMIPAgent::set_image() {
    const std::string name = object_name(_agent_mis, _name);
    // A plain name is kept without its domain, as object_name() writes it; names starting with '/'
    // or '{' stay as they were given.
    if (_name.empty() || (_name[0] != '/' && _name[0] != '{'))
        _name = take_out_domain_name(_name);
    // Calling this again destroys the previous Image, so a pointer taken from image() before that
    // must no longer be used.
    _image =
        std::make_unique<Image>(DataUnit(name), DataUnit("cmipAgent"), Platform::default_platform);
}

std::string CMIPAgent::label() const {
    return std::string(sv_text(100, "CMIP agent")) + " \"" + _name + "\" ";
}

// Replaces _error_msg with the entry's label, the text and, unless with_error is false, the
// image's own error string. The "doesn't exist." cases pass false, so no error string is added to
// them.
void CMIPAgent::fail(int number, const char* text, bool with_error) {
    _error_msg = label() + sv_text(number, text);
    if (with_error && _image)
        _error_msg += _image->get_error_string();
}

// Changes the value in the image only; store() or create() sends it to the MIS later. The bool
// lets callers chain calls with || and stop at the first failure, whose message is then still in
// _error_msg.
bool CMIPAgent::set_attr(const char* attribute, const std::string& value, int number,
                         const char* text) {
    if (_image->set_str(DataUnit(attribute), DataUnit(value), REPLACE))
        return true;
    fail(number, text);
    return false;
}

bool CMIPAgent::set_managed_dns() {
    // Static, so that the address handed to Syntax::declare() stays valid after this method
    // returns.
    static DNSetCoderData coder(Platform::default_platform);
    Syntax::declare(DataUnit(managed_dns_syntax), &coder, Platform::default_platform);
    std::string joined;
    // DNSetCoderData::set_str() cuts the text at these same commas, so a comma that belongs to a
    // name has to stand inside quotes. An empty list gives an empty text and with it an empty set.
    for (const std::string& dn : _dns)
        joined += (joined.empty() ? "" : ",") + dn;
    return set_attr("managedDNs", joined, 107, "set_str(\"managedDNs\") failed.\n");
}

// Returns 0 when the entry was written, 1 when no network address is set (nothing is tried and
// _error_msg is left alone) and 2 on a failure described in _error_msg. The attributes are only
// staged in the image until store() or create() at the end, so a failure before that writes
// nothing.
int CMIPAgent::write_to_platform() {
    debug("write_to_platform:begin\n");
    if (_nsap.empty())
        return 1;
    _image->reset_error();
    if (_image->boot(MIS2MISConnection::TIMEOUT) != 1) {
        fail(101, "boot() failed.\n");
        return 2;
    }
    // The order is presentation, session, transport, network: p, s, t and n give {p,s,t,n}. The
    // parts go in exactly as they are held, without quoting.
    if (!set_attr("agentAddressInfo", "{" + _psap + "," + _ssap + "," + _tsap + "," + _nsap + "}",
                  102, "set_str(\"agentAddressInfo\") failed.\n") ||
        !set_attr("agentAddressTag", "8", 106, "set_str(\"agentAddressTag\") failed.\n") ||
        !set_managed_dns())
        return 2;
    // The local MIS must be known to the name server under the title its managers make up.
    Oid own;
    if (!AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, local_mis.c_str(), own, 0, nullptr)) {
        _error_msg = label() + "no title can be made for MIS " + local_mis + ".\n";
        return 2;
    }
    AETNames::NS_Result result = 0;
    Address paddr;
    Address mpa;
    // Only the success of the lookup counts here; the addresses it fills in are not used below.
    // Having no name server handle is reported in the same way as an unknown title.
    if (!AET_names_handle || !AET_names_handle->fetch(own, result, paddr, &mpa, nullptr, nullptr)) {
        _error_msg =
            label() + "the name server does not know the title of MIS " + local_mis + ".\n";
        return 2;
    }
    if (_aet.empty()) {
        _error_msg = label() + "has no application-entity title.\n";
        return 2;
    }
    if (!set_attr("applicationEntityTitle", "objectIdentifier:" + _aet, 108,
                  "set_str(\"applicationEntityTitle\") failed.\n"))
        return 2;
    std::string host = _mpa_host.empty() ? get_default_host() : _mpa_host;
    // Tested for the default host too, because get_default_host() returns the environment variable
    // as it stands, and that may be a word such as LOCALHOST. The entry gets the machine's own
    // name instead of such a word.
    if (default_host(host))
        host = this_host();
    // Port 0 stands for "take the default".
    const int p = _mpa_port != 0 ? _mpa_port : get_default_port();
    // With _mpa_default set, host and port are not written at all; read_from_platform() recognises
    // this by the choice not being mpaAddress.
    const std::string mpa_text = _mpa_default ? "default:NULL" : build_mpa_address(host, p);
    if (!set_attr("mpaAddressInfo", mpa_text, 109, "set_str(\"mpaAddressInfo\") failed.\n") ||
        !set_attr("networkSAP", _nsap, 103, "set_str(\"networkSAP\") failed.\n") ||
        !set_attr("presentationSelector", _psap, 110,
                  "set_str(\"presentationSelector\") failed.\n") ||
        !set_attr("sessionSelector", _ssap, 111, "set_str(\"sessionSelector\") failed.\n") ||
        !set_attr("transportSelector", _tsap, 112, "set_str(\"transportSelector\") failed.\n") ||
        !set_attr("administrativeState", "unlocked", 113,
                  "set_str(\"administrativeState\") failed.\n") ||
        !set_attr("operationalState", "enabled", 114, "set_str(\"operationalState\") failed.\n"))
        return 2;
    // The same staged values serve both ways: an entry already there is changed, otherwise a new
    // one is created.
    if (_image->exists()) {
        if (!_image->store(MIS2MISConnection::TIMEOUT)) {
            fail(104, "store() failed.\n");
            return 2;
        }
    } else if (!_image->create(nullptr, MIS2MISConnection::TIMEOUT)) {
        fail(115, "create() failed.\n");
        return 2;
    }
    return 0;
}

// Fills the members one after another, so after a false return some may hold new values and others
// their old ones. Whatever was staged or set before is not written anywhere.
bool CMIPAgent::read_from_platform() {
    _image->reset_error();
    if (_image->boot(MIS2MISConnection::TIMEOUT) != 1) {
        fail(101, "boot() failed.\n");
        return false;
    }
    if (!_image->exists()) {
        fail(105, "doesn't exist.\n", false);
        return false;
    }
    struct Field {
        const char* attribute;
        std::string* into;
        int number;
        const char* text;
    };
    // Each row ties an attribute to the member that receives it and to the message for a failed
    // read.
    const Field fields[] = {
        {"applicationEntityTitle", &_aet, 117, "get_str(\"applicationEntityTitle\") failed.\n"},
        {"presentationSelector", &_psap, 118, "get_str(\"presentationSelector\") failed.\n"},
        {"sessionSelector", &_ssap, 119, "get_str(\"sessionSelector\") failed.\n"},
        {"transportSelector", &_tsap, 120, "get_str(\"transportSelector\") failed.\n"},
        {"networkSAP", &_nsap, 121, "get_str(\"networkSAP\") failed.\n"},
    };
    for (const Field& f : fields) {
        // Cleared for each attribute, so that the error type tested below belongs to this one
        // read.
        _image->reset_error();
        DataUnit v = _image->get_str(DataUnit(f.attribute));
        if (_image->get_error_type() != 0) {
            fail(f.number, f.text);
            return false;
        }
        *f.into = v.str();
    }
    // Each managed name's attribute values: one system name per name this tool writes.
    Morf dns = _image->get_raw(DataUnit("managedDNs"));
    // The loop above ended with error type 0, so this read needs no reset of its own. Unlike
    // mpaAddressInfo below, managedDNs without a value counts as a failure.
    if (_image->get_error_type() != 0 || !dns.has_value()) {
        fail(122, "get_str(\"managedDNs\") failed.\n");
        return false;
    }
    for (std::string& v : managed_dn_values(dns))
        _dns.push_back(std::move(v));
    // The adapter address decoded as the value it is, not cut out of its printed text.
    _image->reset_error();
    Morf mpa = _image->get_raw(DataUnit("mpaAddressInfo"));
    if (_image->get_error_type() != 0) {
        fail(123, "get_str(\"mpaAddressInfo\") failed.\n");
        return false;
    }
    // No value, or a choice other than mpaAddress, means the default adapter address. The host is
    // emptied so that an earlier one does not linger; the port keeps its value.
    if (!mpa.has_value() || mpa.get_choice().str() != "mpaAddress") {
        _mpa_default = 1;
        _mpa_host.clear();
        return true;
    }
    _mpa_default = 0;
    // The members are picked by name, so their order does not matter and others are ignored. A
    // port text that is no number becomes 0, which write_to_platform() takes as the default port.
    for (const Morf& m : mpa.split_array()) {
        const std::string member = m.get_member_name().str();
        if (member == "host")
            _mpa_host = m.get_str(0).str();
        else if (member == "port")
            _mpa_port = std::atoi(m.get_str(0).str().c_str());
    }
    return true;
}

// Walks down four levels: names, their relative names, the assertions in each, and the type and
// value of each assertion. A name with two relative names adds two entries, so the result need not
// match the names one to one.
std::vector<std::string> managed_dn_values(const Morf& dns) {
    std::vector<std::string> out;
    std::vector<Asn1Value> names;
    components_of(dns.get_value(), names);
    for (const Asn1Value& dn : names) {
        std::vector<Asn1Value> rdns;
        components_of(dn, rdns);
        for (const Asn1Value& rdn : rdns) {
            std::vector<Asn1Value> avas;
            components_of(rdn, avas);
            for (const Asn1Value& ava : avas) {
                std::vector<Asn1Value> parts;
                // An assertion is a pair of type and value; anything else is passed over without
                // failing the whole walk.
                if (!components_of(ava, parts) || parts.size() != 2)
                    continue;
                std::string text;
                std::int32_t number = 0;
                // Text is tried first, then an integer, written in decimal; a value of another
                // kind adds no entry.
                if (parts[1].decode_string(text))
                    out.push_back(text);
                else if (parts[1].decode_int(number))
                    out.push_back(std::to_string(number));
            }
        }
    }
    return out;
}

bool CMIPAgent::agent_image_exist() {
    _image->reset_error();
    if (_image->boot(MIS2MISConnection::TIMEOUT) != 1) {
        fail(101, "boot() failed.\n");
        return false;
    }
    const bool there = _image->exists();
    // exists() also answers false when the question itself failed, so the error type decides
    // between "not there" and "could not tell".
    if (_image->get_error_type() != 0) {
        fail(124, "exists() failed.\n");
        return false;
    }
    // Absence is no error. The emptied message lets a caller tell it from the failures above,
    // which return false as well but leave a message.
    if (!there)
        _error_msg.clear();
    return there;
}

// The booted entry, with its staged changes, written back: 0, or 2 with the failure said.
int CMIPAgent::store_update() {
    // Unlike write_to_platform(), an update does not create an entry that is not there.
    if (!_image->exists()) {
        fail(105, "doesn't exist.\n", false);
        return 2;
    }
    if (!_image->store(MIS2MISConnection::TIMEOUT)) {
        fail(104, "store() failed.\n");
        return 2;
    }
    return 0;
}

// Stages managedDNs alone, from _dns, so the list replaces the one in the entry as a whole.
// Returns 0 or 2.
int CMIPAgent::update_managed_dns_to_platform() {
    _image->reset_error();
    if (_image->boot(MIS2MISConnection::TIMEOUT) != 1) {
        fail(101, "boot() failed.\n");
        return 2;
    }
    if (!set_managed_dns())
        return 2;
    return store_update();
}

// agentAddressInfo is one value, so a new network address means writing the selectors again too:
// _psap, _ssap and _tsap must already hold the entry's values, for instance from
// read_from_platform(). networkSAP repeats the address and has to change along with it. Returns as
// write_to_platform() does.
int CMIPAgent::update_port_to_platform() {
    if (_nsap.empty())
        return 1;
    _image->reset_error();
    if (_image->boot(MIS2MISConnection::TIMEOUT) != 1) {
        fail(101, "boot() failed.\n");
        return 2;
    }
    if (!set_attr("agentAddressInfo", "{" + _psap + "," + _ssap + "," + _tsap + "," + _nsap + "}",
                  102, "set_str(\"agentAddressInfo\") failed.\n") ||
        !set_attr("networkSAP", _nsap, 103, "set_str(\"networkSAP\") failed.\n"))
        return 2;
    return store_update();
}

// Returns 0 when the entry was destroyed, else 2; without an image no message is set.
int CMIPAgent::delete_from_platform() {
    if (!_image)
        return 2;
    if (_image->destroy(MIS2MISConnection::TIMEOUT))
        return 0;
    fail(116, "destroy() failed.\n");
    return 2;
}

bool default_host(const std::string& text) {
    std::string up = text;
    // The character goes in as unsigned char because toupper() is undefined for negative values.
    // Case does not count: LocalHost matches, an empty text does not.
    std::transform(up.begin(), up.end(), up.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return up == "NULL" || up == "LOCAL" || up == "LOCALHOST" || up == "DEFAULT";
}

// The process environment comes first and is returned unchecked, then the installation's setting
// unless it is one of the default words, then this machine's name.
std::string get_default_host() {
    if (const char* e = std::getenv("QX_CMIP_MPA_DEFAULT_HOST"))
        return e;
    if (const char* i = Installation::getenv("QX_CMIP_MPA_DEFAULT_HOST"); i && !default_host(i))
        return i;
    return this_host();
}

int get_default_port() {
    const char* e = std::getenv("QX_MIS_PORT");
    if (!e)
        e = Installation::getenv("QX_MIS_PORT");
    // Five characters at most keep atoi() within an int. An unusable value from the environment
    // leads straight to SV_DEFAULT_PORT; the installation is asked only when the variable is not
    // set at all.
    if (e && is_a_integer(e) && std::strlen(e) <= 5)
        return std::atoi(e);
    return SV_DEFAULT_PORT;
}

// Host h1 and port 5557 give mpaAddress:{ "h1", 5557 }.
std::string build_mpa_address(const std::string& host, int port) {
    return "mpaAddress:{ " + quoted(host) + ", " + std::to_string(port) + " }";
}

std::string build_full_oid_string(const Oid& oid) {
    return "{ " + oid.blank_text() + " }";
}

void print_image(Image& image) {
    // The widest name is found first, so that the arrows line up in the second pass.
    int width = 0;
    for (int i = 0; i < image.num_attributes(); ++i)
        width = std::max(width, static_cast<int>(image.attribute_name(i).str().size()));
    for (int i = 0; i < image.num_attributes(); ++i)
        std::fprintf(stderr, "%-*s => %s\n", width, image.attribute_name(i).str().c_str(),
                     image.attribute_value(i).get_str(0).str().c_str());
}
