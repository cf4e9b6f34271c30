// Reading and matching access-control rules.
#include "guard/ace_rules.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

// Turns rule text into a rule set and the parts of a request into plain text and identifiers that
// rules can be compared with. Parsing goes line by line, from split_words to parse_rule, and one
// bad line rejects the whole text. The functions that read request values report no errors: what
// they cannot read becomes an empty result or, inside names, hexadecimal text. The instance text
// built here is what a rule's instance prefix is compared with, so a change to its format changes
// which rules match.
const Oid any_class_oid("2.9.3.4.3.42");

// The bytes 30 and 0a give "#300a".
std::string hex_of(const DataUnit& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (auto b : bytes.bytes()) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string value_text(const Asn1Value& v) {
    if (v.empty())
        return "";
    if (v.tag() == TAG_NULL)
        return "NULL";
    // An integer that decode_int refuses is not lost: it falls through to the hexadecimal form, as
    // does any other type.
    std::int32_t n = 0;
    if (v.tag() == TAG_INT && v.decode_int(n))
        return std::to_string(n);
    std::string s;
    if (is_string_tag(v.tag()) && v.decode_string(s))
        return s;
    return hex_of(v.encoding());
}

// The first attribute-value assertion of a relative name (a SET OF assertions, or the
// assertion itself) as "id=value"; false when it cannot be taken apart.
bool rdn_text(const Asn1Value& rdn, std::string& out) {
    Asn1Value ava, id, value;
    if (!rdn.constructed() || !rdn.first_component(ava) || ava.empty())
        return false;
    // The first component tells the two shapes apart: a constructed one is an assertion inside the
    // set, a primitive one is already the identifier, so the name itself is the assertion.
    if (!ava.constructed()) { // the relative name is itself the assertion
        ava = rdn;
    }
    if (!ava.first_component(id) || id.empty() || !ava.next_component(id, value))
        return false;
    Oid oid;
    if (id.constructed() || !id.decode_oid(oid) || oid.empty())
        return false;
    // Written only on success; on false the caller substitutes its own text.
    out = oid.dotted() + "=" + value_text(value);
    return true;
}

// The codes must equal those of ACEOperation, since they become bit positions in a rule's
// operations. Names are case-sensitive.
bool op_code(std::string_view name, int& op) {
    static const struct {
        const char* name;
        int code;
    } ops[] = {{"action", 0}, {"create", 1}, {"delete", 2}, {"get", 3}, {"set", 4}};
    for (const auto& o : ops) {
        if (name == o.name) {
            op = o.code;
            return true;
        }
    }
    return false;
}

// Splits one line into words; a word may hold a double-quoted part (key="a b"), in which \" and
// \\ stand for themselves. False with a reason on an unclosed quote.
bool split_words(std::string_view line, std::vector<std::string>& words, std::string& why) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        // A # starts a comment only where a word would begin: in user=a#b it belongs to the value.
        if (i >= line.size() || line[i] == '#')
            break;
        std::string w;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            // Quotes may open anywhere in a word and are dropped, so instance="a b"c becomes the
            // single word instance=a bc.
            if (line[i] != '"') {
                w += line[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other character stays as it is.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    c = line[i++];
                w += c;
            }
            if (!closed) {
                why = "unclosed quote";
                return false;
            }
        }
        words.push_back(std::move(w));
    }
    return true;
}

// Needs at least one word and a fresh rule, since the test for repeated keys looks at the fields
// already set. A rule with no keys sets no condition.
bool parse_rule(const std::vector<std::string>& words, ACERule& r, std::string& why) {
    if (words[0] == "permit")
        r.permit = true;
    else if (words[0] == "deny")
        r.permit = false;
    else {
        why = "a rule begins with \"permit\" or \"deny\", not \"" + words[0] + "\"";
        return false;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Split at the first equals sign, so a value may hold more: instance=/1.2.3=a has the
        // value /1.2.3=a.
        auto eq = w.find('=');
        if (eq == std::string::npos || eq == 0) {
            why = "expected key=value, found \"" + w + "\"";
            return false;
        }
        std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        bool seen = (key == "user" && r.user) || (key == "app" && r.application) ||
                    (key == "op" && r.operations) || (key == "class" && r.object_class) ||
                    (key == "instance" && r.instance_prefix);
        if (seen) {
            why = "\"" + key + "\" given twice";
            return false;
        }
        if (key == "user" || key == "app") {
            // An empty name would equal that of an initiator who gave none, so it is refused.
            if (value.empty()) {
                why = "empty " + key;
                return false;
            }
            (key == "user" ? r.user : r.application) = value;
        } else if (key == "op") {
            // Each name sets the bit of its code: get,set gives 8 + 16 = 24. Repeating a name
            // changes nothing, and an empty one, as in "get,", is unknown.
            std::size_t start = 0;
            while (true) {
                auto comma = value.find(',', start);
                std::string name = value.substr(start, comma - start);
                int op = 0;
                if (!op_code(name, op)) {
                    why = "unknown operation \"" + name + "\"";
                    return false;
                }
                r.operations |= 1u << op;
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (key == "class") {
            auto oid = Oid::parse(value);
            // Digits and dots only, whatever other spelling Oid::parse might take.
            if (!oid || oid->empty() || value.find_first_not_of("0123456789.") != value.npos) {
                why = "class must be a dotted object identifier, not \"" + value + "\"";
                return false;
            }
            r.object_class = *oid;
        } else if (key == "instance") {
            // May be empty, and then it matches any instance, even an empty text.
            r.instance_prefix = value;
        } else {
            why = "unknown key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

// The counterpart of ace_initiator_of: a sequence with the user under tag 0 and the application
// under tag 1. An empty part is left out, not encoded as empty.
Asn1Value ace_initiator_value(std::string_view user, std::string_view application) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    if (!user.empty()) {
        Asn1Value u;
        u.encode_octets(TAG_CONT(0), DataUnit(user));
        v.add_component(u);
    }
    if (!application.empty()) {
        Asn1Value a;
        a.encode_octets(TAG_CONT(1), DataUnit(application));
        v.add_component(a);
    }
    return v;
}

ACEInitiator ace_initiator_of(const Asn1Value& access_control) {
    ACEInitiator who;
    if (access_control.empty())
        return who;
    // A bare string is taken as the user, with no application.
    if (is_string_tag(access_control.tag())) {
        access_control.decode_string(who.user);
        return who;
    }
    if (access_control.tag() != TAG_SEQ || !access_control.constructed())
        return who;
    Asn1Value c;
    if (!access_control.first_component(c))
        return who;
    while (!c.empty()) {
        if (c.tag() == TAG_CONT(0))
            c.decode_string(who.user);
        else if (c.tag() == TAG_CONT(1))
            c.decode_string(who.application);
        // A sequence that breaks off yields nobody, not the part read so far, so no user or app
        // condition can match on half an identity.
        if (!access_control.next_component(c, c))
            return ACEInitiator{};
    }
    return who;
}

std::string ace_instance_text(const Asn1Value& instance) {
    if (instance.empty() || !instance.constructed())
        return "";
    std::string text;
    Asn1Value rdn;
    if (!instance.first_component(rdn))
        return "";
    while (!rdn.empty()) {
        std::string one;
        // An unreadable name keeps its place as hexadecimal text, so the names after it do not
        // move up in the path. Two readable ones give, for example, "/1.2.3=a/1.2.4=7".
        if (!rdn_text(rdn, one))
            one = hex_of(rdn.encoding());
        text += "/" + one;
        if (!instance.next_component(rdn, rdn))
            break;
    }
    return text;
}

// Empty stands for "not told": absent, constructed, undecodable or any_class_oid. Callers then
// look for the class elsewhere.
Oid ace_class_of(const Asn1Value& object_class) {
    Oid oid;
    if (object_class.empty() || object_class.constructed() || !object_class.decode_oid(oid))
        return Oid();
    if (oid == any_class_oid)
        return Oid();
    return oid;
}

std::optional<ACERuleSet> ACERuleSet::parse(std::string_view text, const std::string& origin,
                                            std::string& error) {
    ACERuleSet set;
    int line_no = 0;
    std::size_t pos = 0;
    // The test includes the end, so an empty text and the rest after a final newline each pass as
    // one empty line.
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Blank and comment lines count too, so the numbers in errors and in deny reasons are
        // those of the file.
        ++line_no;
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto fail = [&](const std::string& why) {
            error = origin + ":" + std::to_string(line_no) + ": " + why;
            return std::nullopt;
        };
        if (line.find('\0') != std::string_view::npos)
            return fail("NUL character");
        std::vector<std::string> words;
        std::string why;
        if (!split_words(line, words, why))
            return fail(why);
        if (words.empty()) {
            if (end == text.size())
                break;
            continue;
        }
        ACERule r;
        r.line = line_no;
        if (!parse_rule(words, r, why))
            return fail(why);
        // Tested before adding, so exactly ACE_MAX_RULES rules are accepted and the next one fails
        // the text.
        if (set.rules_.size() >= ACE_MAX_RULES)
            return fail("more than " + std::to_string(ACE_MAX_RULES) + " rules");
        set.rules_.push_back(std::move(r));
        if (end == text.size())
            break;
    }
    error.clear();
    return set;
}

// Any deny rule counts, whatever its conditions; decide uses this to choose between the two
// permitting verdicts.
bool ACERuleSet::has_deny() const {
    for (const auto& r : rules_) {
        if (!r.permit)
            return true;
    }
    return false;
}

// Conditions a rule does not give are not tested, and those it gives must all hold. The class is
// left out because finding it may take a lookup.
bool ACERuleSet::matches_without_class(const ACERule& r, const ACEQuery& q) {
    if (r.user && *r.user != "*" && *r.user != q.initiator.user)
        return false;
    // The star stands for any named user, so an initiator without a name does not match; the
    // application below works the same way.
    if (r.user && *r.user == "*" && q.initiator.user.empty())
        return false;
    if (r.application && *r.application != "*" && *r.application != q.initiator.application)
        return false;
    if (r.application && *r.application == "*" && q.initiator.application.empty())
        return false;
    // The range is tested before the shift, which needs a valid bit position. With the mask 24,
    // code 3 (8) matches and code 2 (4) does not.
    if (r.operations &&
        (q.operation < 0 || q.operation > 4 || !(r.operations & (1u << q.operation))))
        return false;
    // A plain text comparison: /1.2.3=a covers /1.2.3=a/1.2.4=7 and also /1.2.3=ab. An instance
    // shorter than the prefix does not match.
    if (r.instance_prefix &&
        q.instance.compare(0, r.instance_prefix->size(), *r.instance_prefix) != 0)
        return false;
    return true;
}
