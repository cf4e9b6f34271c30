// qx_misctl: performs CMIS operations on the MIS and prints the replies and events in value
// notation. Exit status: 0 when every reply succeeded, 1 on an error reply, 2 on a usage
// error, 3 when the MIS cannot be reached or refuses the login.
#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "mis/users_file.h"
#include "mis/value_text.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"
#include "vqa/secret_holder.h"
#include "vqa/value_notation.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

// Filled in layers: the defaults here, then the environment, then the command line, all in
// parse_args. Later steps still change it: parse_derivation overwrites the scope and may overwrite
// the filter, and main supplies a users path or user name where none was given.
struct Options {
    std::string host = "localhost";
    std::uint16_t port = 5555;
    std::string user;
    std::string password_file;
    std::string application = "qx_misctl";
    std::string users_path;
    int timeout_s = 30;
    // -scope takes two numbers, the kind (0 to 4) and the level. Kind 0 with an empty filter
    // leaves the request in its plain form; anything else makes main mark it FORM_SCOPED.
    int scope_kind = 0;
    int scope_level = 0;
    std::string filter;
    int sync = 0;
    std::string ref;
    std::string oc; // -class: the managed-object class a request names
    std::string discriminator;
    // Negative means no limit for listen. -count accepts nothing below 1, so the default is the
    // only way to get a negative value here.
    long count = -1;
    bool ber = false; // -ber: action replies and error parameters as their encodings
    bool unconfirmed = false; // -unconfirmed: the request is sent, no reply is asked for
    std::vector<std::string> features;
    // args[0] is the command and args[1] the object or user name. Options may stand between or
    // after these words, because parse_args gathers whatever is no option in the order given.
    std::vector<std::string> args; // the command and its operands
};

[[noreturn]] void help() {
    std::cout
        << "usage: qx_misctl [-host H] [-port P] [-user U] [-password-file F] [-app NAME]\n"
           "                 [-timeout S] [-scope KIND LEVEL] [-filter TEXT] [-atomic] [-class C]\n"
           "                 [-ber] [-unconfirmed] COMMAND ...\n"
           "  get DN [ATTR ... | {}]         set DN ATTR=V | ATTR+=V | ATTR-=V | ATTR:default ...\n"
           "  create DN CLASS [ATTR=V ...] [-ref DN]   delete DN   action DN ACTION [INFO]\n"
           "  derive 'DN/*' | 'DN/LV(n)' [with /CMISFilter( F )]   features\n"
           "  listen [-discriminator F] [-count N]     adduser USER [-features A,B] [-users FILE]\n"
           "  Scope kinds: 0 base, 1 nth level, 2 base to level, 3 subtree, 4 first to level.\n"
           "  -ber prints action replies and error parameters as ber:HEX, their whole encodings.\n"
           "  -unconfirmed sends the request asking for no reply and ends once it is sent.\n"
           "  The password comes from -password-file, QX_MIS_PASSWORD or the terminal.\n"
           "  -user defaults to QX_MIS_USER, else USER, else the login name of the process.\n"
           "  Also: QX_MIS_DEFAULT_HOST, QX_MIS_PORT, QX_MIS_USERS.\n";
    std::exit(0);
}

// A command line it cannot read: one line, so that the reason is not lost above the usage.
[[noreturn]] void usage(const std::string &why) {
    std::cerr << "qx_misctl: " << why << " (see qx_misctl -h)\n";
    std::exit(2);
}

// The whole text must be a number: "12a" and "" are refused, while a sign or leading blanks pass,
// as strtol takes them. out is written even when the result is false. A number too large for long
// comes back as LONG_MAX, which the range checks in parse_args then refuse.
bool to_int(const std::string &s, long &out) {
    char *end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

// The reverse of the split that parse_args does for -features: {A, B} gives "A,B". An empty out
// marks the first item, which works because parse_args drops empty names.
std::string join_features(const std::vector<std::string> &features) {
    std::string out;
    for (const auto &f : features) {
        out += (out.empty() ? "" : ",") + f;
    }
    return out;
}

// The environment is read before the arguments, so an option on the command line wins over its
// variable. Any error ends the process in usage, so a returned Options has passed its range checks
// and holds at least the command in args.
Options parse_args(int argc, char **argv) {
    Options o;
    // A variable that is set but empty counts as unset, here and for the other variables read in
    // this function.
    if (const char *h = std::getenv("QX_MIS_DEFAULT_HOST"); h && *h) {
        o.host = h;
    }
    if (const char *p = std::getenv("QX_MIS_PORT"); p && *p) {
        long n = 0;
        if (!to_int(p, n) || n <= 0 || n > 65535) {
            usage("QX_MIS_PORT is not a port");
        }
        o.port = static_cast<std::uint16_t>(n);
    }
    if (const char *u = std::getenv("QX_MIS_USER"); u && *u) {
        o.user = u;
    }
    if (const char *u = std::getenv("QX_MIS_USERS"); u && *u) {
        o.users_path = u;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and moves it on, so the loop does not see the value as an
        // argument of its own. The next word is taken whatever it looks like, even one that starts
        // with '-'.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(a + " needs a value");
            }
            return argv[++i];
        };
        // Reads the option's value and holds it to lo..hi, both included. The bounds given by the
        // callers fit the types they cast to, for example 65535 for the port's uint16_t, so those
        // casts lose nothing.
        auto number = [&](long lo, long hi) {
            long n = 0;
            std::string v = value();
            if (!to_int(v, n) || n < lo || n > hi) {
                usage(a + ": not a number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ": " + v);
            }
            return n;
        };
        if (a == "-host") {
            o.host = value();
        } else if (a == "-port") {
            o.port = static_cast<std::uint16_t>(number(1, 65535));
        } else if (a == "-user") {
            o.user = value();
        } else if (a == "-password-file") {
            o.password_file = value();
        } else if (a == "-app") {
            o.application = value();
        } else if (a == "-timeout") {
            o.timeout_s = static_cast<int>(number(1, 86400));
        } else if (a == "-scope") {
            o.scope_kind = static_cast<int>(number(0, 4));
            // Each call of number takes one more word, so the order of these two statements is the
            // order on the command line: "-scope 2 3" gives kind 2 and level 3.
            o.scope_level = static_cast<int>(number(0, 1000000));
        } else if (a == "-filter") {
            o.filter = value();
        } else if (a == "-atomic") {
            o.sync = 1;
        } else if (a == "-ber") {
            o.ber = true;
        } else if (a == "-unconfirmed") {
            o.unconfirmed = true;
        } else if (a == "-ref") {
            o.ref = value();
        } else if (a == "-class") {
            o.oc = value();
        } else if (a == "-discriminator") {
            o.discriminator = value();
        } else if (a == "-count") {
            o.count = number(1, 1000000000);
        } else if (a == "-users") {
            o.users_path = value();
        } else if (a == "-features") {
            std::stringstream list(value());
            std::string f;
            // Empty pieces are skipped, so "A,,B" gives A and B. A second -features adds to the
            // list instead of replacing it.
            while (std::getline(list, f, ',')) {
                if (!f.empty()) {
                    o.features.push_back(f);
                }
            }
        } else if (a == "-help" || a == "--help" || a == "-h") {
            // Printing the help ends the process here, so arguments after -h are not looked at.
            help();
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            // A lone "-" and a word such as "-5" are operands, not options, so a negative number
            // can be given as an action's information. The cast is needed because isdigit is
            // undefined for a negative char.
            usage("unknown option " + a);
        } else {
            o.args.push_back(a);
        }
    }
    if (o.args.empty()) {
        usage("no command");
    }
    return o;
}

// Tries the password file, then QX_MIS_PASSWORD, then standard input. A named file that fails a
// check ends the process with status 2 and does not fall through to the next source. The variable
// counts once it is set, even when empty, and then there is no prompt.
std::string read_password(const Options &o) {
    std::string pw;
    if (!o.password_file.empty()) {
        // A file of the user's own, not readable by others, and short: its first line.
        int fd = ::open(o.password_file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // The checks use the open descriptor, not the path, so they describe the very file that is
        // read below even if the path is pointed elsewhere in between.
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            std::cerr << "qx_misctl: " << o.password_file << " cannot be read\n";
            std::exit(2);
        }
        if (!S_ISREG(st.st_mode)) {
            std::cerr << "qx_misctl: " << o.password_file << " is not a regular file\n";
            std::exit(2);
        }
        // 077 covers the group and other permission bits. Mode 0640 leaves 040 and is refused;
        // 0600 and 0400 leave 0 and pass.
        if ((st.st_mode & 077) != 0) {
            std::cerr << "qx_misctl: " << o.password_file
                      << " may be read or changed by others; make it the owner's alone "
                         "(chmod 600)\n";
            std::exit(2);
        }
        // One byte more than the limit, so that a file that is too long shows itself: 4096 bytes
        // still pass, while a read of 4097 means there is more than allowed.
        char buf[4097];
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n < 0 || n > 4096) {
            std::cerr << "qx_misctl: " << o.password_file
                      << (n < 0 ? " cannot be read\n" : " is longer than 4096 bytes\n");
            std::exit(2);
        }
        pw.assign(buf, static_cast<std::size_t>(n));
        ::explicit_bzero(buf, sizeof buf);
        // Without a line break find_first_of gives npos, and the minimum keeps the whole text.
        // "abc\r\n" is cut to 3 characters, so files with either kind of line end give the same
        // password.
        pw.resize(std::min(pw.find_first_of("\r\n"), pw.size()));
        return pw;
    }
    if (const char *p = std::getenv("QX_MIS_PASSWORD")) {
        return p;
    }
    // The prompt and the echo switch are for a terminal only; from a pipe or a file the line is
    // read silently. The prompt goes to the error stream and so stays out of output that another
    // program collects.
    bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::cerr << "Password: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo is turned off. The terminal stays in its line mode, so erasing a mistyped
        // character still works. The saved settings are put back after the line is read.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // One line of at most 4096 bytes: endless input (a device) is cut, not gathered.
    for (int c; pw.size() <= 4096 && (c = std::cin.get()) != EOF && c != '\n';) {
        pw.push_back(static_cast<char>(c));
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed either, so the line of the prompt is ended here.
        std::cerr << "\n";
    }
    return pw;
}

// Names the events and results by number; anything else above 13 is an error and the rest are
// requests, so 14 gives "ERROR" and 5 gives "REQUEST". print_message writes the number beside it,
// so the general words lose nothing.
const char *type_name(int t) {
    switch (t) {
    case 0:
        return "EVENT_REPORT";
    case 8:
        return "GET_RES";
    case 9:
        return "SET_RES";
    case 10:
        return "ACTION_RES";
    case 11:
        return "CREATE_RES";
    case 12:
        return "DELETE_RES";
    case 13:
        return "CANCEL_GET_RES";
    default:
        return t > 13 ? "ERROR" : "REQUEST";
    }
}

std::string id_text(const Asn1Value &v) {
    Oid oid;
    // An identifier that decode_id does not take is still recognized when it is a primitive,
    // context-tagged value whose content decodes as a non-empty object identifier. One without a
    // registered name prints its numbers in braces, and a value that is no identifier prints in
    // value notation.
    if (mis::decode_id(v, oid) ||
        (!v.constructed() && v.tag().tclass == CLASS_CONT && v.decode_oid(oid) && !oid.empty())) {
        std::string name;
        return OidNameRegistry::find_name_by_oid(oid, name) ? name : "{" + oid.blank_text() + "}";
    }
    return mis::format_value_text(v);
}

// An attribute identifier the names know (the global form [0] or a plain identifier).
bool named_attribute(const Asn1Value &v, Oid &oid, std::string &name) {
    // True only when the registry has a name for the identifier, so callers can print name
    // directly. On false, oid may already have been written and must not be used.
    return !v.constructed() && (v.tag() == TAG_CONT(0) || v.tag() == TAG_OID) &&
           v.decode_oid(oid) && !oid.empty() && OidNameRegistry::find_name_by_oid(oid, name);
}

// A value in value notation with the attribute identifiers it holds as their labels, and the
// values that follow an identifier (an attribute and its value, an attribute and its old and
// new values) in that attribute's syntax.
std::string labelled_text(const Asn1Value &v, const Asn1Type *syntax = nullptr, int depth = 0) {
    // The values come from a peer, so their nesting has no limit of its own. Each recursion adds 1
    // to depth, and past 64 the rest is left to the untyped formatter.
    if (depth > 64) {
        return mis::format_value_text(v);
    }
    Oid oid;
    std::string name;
    if (named_attribute(v, oid, name)) {
        return name;
    }
    // The attribute's syntax is tried only on a value with a universal tag. A context tag around
    // it is taken off further down, with the syntax passed on to the value inside. A text that is
    // empty or not printable falls through to the general form.
    if (syntax && v.tag().tclass == CLASS_UNIV) {
        std::string text = syntax->format_value(v, FMT_OID_LABELS);
        if (!text.empty() && mis::printable_text(text)) {
            return text;
        }
    }
    if (v.constructed() && v.tag().tclass == CLASS_CONT) {
        // The explicit form around one component, else the implicit form of a list.
        Asn1Value inner = v;
        // With one component, tag 1 prints as "[1]" and the component's own text, still in the
        // given syntax. With two it prints as "[1]:{ a, b }": the list is retagged as a sequence
        // so that the code below handles it, and the syntax is dropped because it described a
        // single value.
        if (v.num_comps() == 1) {
            v.first_component(inner);
            return "[" + std::to_string(v.tag().number) + "]" +
                   labelled_text(inner, syntax, depth + 1);
        }
        inner.retag(TAG_SEQ);
        return "[" + std::to_string(v.tag().number) + "]:" + labelled_text(inner, nullptr, depth + 1);
    }
    if (!v.constructed() || (v.tag() != TAG_SEQ && v.tag() != TAG_SET)) {
        return mis::format_value_text(v);
    }
    std::vector<Asn1Value> parts = mis::component_list(v);
    Asn1Type of_attribute;
    // A leading known identifier makes this an attribute with its values, so the syntax found here
    // applies to each later part, old and new value alike. It takes at least two parts, since an
    // identifier alone has no value to format.
    if (parts.size() >= 2 && named_attribute(parts[0], oid, name)) {
        of_attribute = Asn1Type::lookup_type("attributeValue", "attributeId", oid);
    }
    // The blanks depend on there being parts: none gives "{}", two give "{ a, b }", and a set of
    // two gives "set:{ a, b }".
    std::string out = v.tag() == TAG_SET ? "set:{" : "{";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += i ? ", " : " ";
        // A lone number in braces would read back as an object identifier.
        if (parts.size() == 1 && parts[i].tag() == TAG_INT) {
            out += "number:";
        }
        out += labelled_text(parts[i], i > 0 && of_attribute ? &of_attribute : nullptr, depth + 1);
    }
    return out + (parts.empty() ? "}" : " }");
}

// Prints one line for each entry. A pair of identifier and value shows as "name = value", in the
// attribute's syntax where the registry has one; an entry of another shape is printed whole, so
// nothing in the list is dropped silently.
void print_attributes(const Asn1Value &list) {
    for (const auto &a : mis::component_list(list)) {
        auto parts = mis::component_list(a);
        Oid attribute;
        if (parts.size() == 2 && mis::decode_id(parts[0], attribute)) {
            Asn1Type type = Asn1Type::lookup_type("attributeValue", "attributeId", attribute);
            // An empty text stands for "no typed form", whether the syntax is unknown, the
            // formatting gave nothing or the result was not printable. The output below then falls
            // back to labelled_text.
            std::string text = type ? type.format_value(parts[1], FMT_OID_LABELS) : "";
            // A string of bytes that are no text prints in the untyped form, as hex.
            if (!mis::printable_text(text)) {
                text.clear();
            }
            std::cout << "  " << id_text(parts[0]) << " = "
                      << (text.empty() ? labelled_text(parts[1]) : text) << "\n";
        } else {
            std::cout << "  " << labelled_text(a) << "\n";
        }
    }
}

// The text of a processing failure's specific error, { identifier, text }, as an adapter gives
// it; empty when the parameter is no such pair.
std::string failure_text(const Asn1Value &param) {
    // The shape is checked step by step: a constructed sequence, exactly two parts, an object
    // identifier first and a primitive string second. Any mismatch returns an empty text, which
    // print_message takes as "try the next parameter".
    if (param.tag() != TAG_SEQ || !param.constructed()) {
        return {};
    }
    std::vector<Asn1Value> parts = mis::component_list(param);
    std::string text;
    if (parts.size() != 2 || parts[0].tag() != TAG_OID || parts[1].constructed() ||
        !is_string_tag(parts[1].tag()) || !parts[1].decode_string(text)) {
        return {};
    }
    // Only printable text: the reason comes from a peer and must not drive the terminal.
    for (char &c : text) {
        // Control characters become blanks, so an escape sequence loses its escape byte and
        // arrives as plain characters. Bytes from 0x80 up are kept, which leaves UTF-8 text whole.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return text;
}

// Writes one reply or event, a heading line and then indented fields, leaving out most fields that
// are empty. ber affects only the action reply and the error parameters; attributes and event
// information print with labels either way.
void print_message(const Message &m, bool ber) {
    auto text = [ber](const Asn1Value &v) {
        return ber ? mis::format_ber_text(v) : labelled_text(v);
    };
    std::cout << type_name(m.type()) << " " << m.type();
    if (const char *name = is_error_type(m.type()) ? mis::error_name(m.type()) : nullptr) {
        std::cout << " " << name;
    }
    if (m.linked()) {
        std::cout << " linked";
    }
    std::cout << "\n";
    // The first parameter that holds a readable reason is shown near the top and ends the search.
    // It is printed again with the other parameters below, so the full value stays visible.
    if (m.type() == PROCESSING_FAILURE_ERR) {
        for (int i = 0; i < Message::num_err_params; ++i) {
            std::string reason = failure_text(m.err_param(i));
            if (!reason.empty()) {
                std::cout << "  reason: " << reason << "\n";
                break;
            }
        }
    }
    if (!m.oc().empty()) {
        std::cout << "  class: " << id_text(m.oc()) << "\n";
    }
    if (!m.oi().empty()) {
        // When oi2fdn gives no name, the instance is shown in value notation instead of as a
        // blank.
        std::string name = oi2fdn(m.oi());
        std::cout << "  instance: " << (name.empty() ? mis::format_value_text(m.oi()) : name)
                  << "\n";
    }
    if (m.type() == EVENT_REP) {
        std::cout << "  eventType: " << id_text(m.event_type()) << "\n";
        if (!m.event_info().empty()) {
            std::cout << "  eventInfo: " << labelled_text(m.event_info()) << "\n";
        }
        // An event is complete here; the fields below belong to replies.
        return;
    }
    print_attributes(m.attr_list());
    if (!m.action_type().empty()) {
        std::cout << "  actionType: " << id_text(m.action_type()) << "\n";
    }
    if (!m.action_reply().empty()) {
        std::cout << "  actionReply: " << text(m.action_reply()) << "\n";
    }
    if (is_error_type(m.type())) {
        for (int i = 0; i < Message::num_err_params; ++i) {
            if (!m.err_param(i).empty()) {
                std::cout << "  param" << i << ": " << text(m.err_param(i)) << "\n";
            }
        }
        if (m.err_word()) {
            std::cout << "  word: " << m.err_word() << "\n";
        }
    }
}

// Turns a name into its encoded form or ends the process with status 2. main calls it while
// building the request, so a bad name stops the run before the request is sent.
Asn1Value name_or_die(const std::string &text) {
    std::string error;
    Asn1Value v = fdn2oi(text, &error);
    if (v.empty()) {
        usage("not a name: " + text + ": " + error);
    }
    return v;
}

// Resolves a class, attribute or action label, or ends the process with status 2. It must run
// after main has loaded the labels, which is why requests are built only after the login.
Oid label_or_die(const std::string &text) {
    Oid oid;
    if (!mis::resolve_label(text, oid)) {
        usage("unknown label: " + text);
    }
    return oid;
}

// A value of the attribute's syntax when the type registry knows it, else untyped.
Asn1Value value_or_die(const std::string &text, const Oid &attribute = Oid()) {
    std::string error;
    // "ber:HEX", as -ber prints a value, is the value's whole encoding, never a text.
    if (!attribute.empty() && text.rfind("ber:", 0) != 0) {
        Asn1Type type = Asn1Type::lookup_type("attributeValue", "attributeId", attribute);
        if (type) {
            // A text the syntax does not accept is no error yet: an empty result falls through to
            // the untyped notation, and only when that fails as well does the run end. Callers
            // that pass no attribute, as for an action's information, go straight to the untyped
            // form.
            Asn1Value typed = type.parse_value(DataUnit(), DataUnit(text));
            if (!typed.empty()) {
                return typed;
            }
        }
    }
    Asn1Value v = mis::parse_value_text(text, error);
    if (v.empty()) {
        usage("not a value: " + text + ": " + error);
    }
    return v;
}

// An empty list still gives a set, with no members. "get DN {}" depends on this to send a list
// that names no attribute.
Asn1Value set_of(const std::vector<Asn1Value> &items) {
    Asn1Value v;
    v.start_construct(TAG_SET);
    for (const auto &i : items) {
        v.add_component(i);
    }
    return v;
}

// "base/*", "base/LV(n)", each optionally followed by "/CMISFilter( filter )".
void parse_derivation(std::string text, Options &o, std::string &base) {
    // The filter is cut off first, so that a '*' or "/LV(" inside it is not taken for the scope.
    // text is a copy, which lets main pass the same string as text and as base.
    auto f = text.find("/CMISFilter(");
    if (f != std::string::npos) {
        auto close = text.rfind(')');
        if (close == std::string::npos || close < f) {
            usage("unterminated CMISFilter(");
        }
        o.filter = text.substr(f + 12, close - f - 12);
        text = text.substr(0, f);
    }
    // The objects one level below the base, replacing whatever -scope said. The '*' form and a
    // bare name keep this; only LV(n) changes the level.
    o.scope_kind = 1;
    o.scope_level = 1;
    if (text.size() >= 1 && text.back() == '*') {
        text.pop_back();
    } else if (auto lv = text.rfind("/LV("); lv != std::string::npos) {
        long n = 0;
        // Takes what lies between "/LV(" and the last character. "/a/LV(2)" has lv = 2 and size 8,
        // so one character from position 6, "2". When nothing follows the bracket, digits is empty
        // and the test below refuses the text.
        std::string digits = text.substr(lv + 4, text.size() - lv - 5);
        if (text.back() != ')' || !to_int(digits, n) || n < 0) {
            usage("malformed LV(n)");
        }
        o.scope_level = static_cast<int>(n);
        // Keeps the slash before LV, as the '*' form does, so that one step below removes it for
        // both. "/a/LV(2)" becomes "/a/" and then "/a".
        text = text.substr(0, lv + 1);
    }
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    base = text.empty() ? "/" : text;
}

} // namespace

int main(int argc, char **argv) {
    vqa::keep_secrets_from_dumps(); // the password it reads
    Options o = parse_args(argc, argv);
    const std::string command = o.args[0];
    // Works on the users file alone, so it is done before any connection is made. The features are
    // checked before the password is asked for, so a wrong feature name ends the run without a
    // prompt.
    if (command == "adduser") {
        if (o.args.size() != 2) {
            usage("adduser takes one user name");
        }
        if (o.users_path.empty()) {
            const char *r = std::getenv("QX_RUNTIME");
            if (!r || !*r) {
                usage("give the users file (-users, QX_MIS_USERS) or QX_RUNTIME");
            }
            o.users_path = std::string(r) + "/conf/mis_users";
        }
        std::string error;
        if (!mis::UsersFile::check_features(o.features, error)) {
            usage(error);
        }
        std::string password = read_password(o);
        bool replaced = false;
        bool ok = mis::UsersFile::add_user(o.users_path, o.args[1], password, o.features, error,
                                           &replaced);
        std::fill(password.begin(), password.end(), '\0');
        if (!ok) {
            std::cerr << "qx_misctl: " << error << "\n";
            return 1;
        }
        std::cout << "qx_misctl: user " << o.args[1] << (replaced ? " replaced" : " added")
                  << " in " << o.users_path << " with the features "
                  << (o.features.empty() ? std::string("(none)") : join_features(o.features))
                  << "\n";
        return 0;
    }

    if (o.user.empty()) {
        // USER is unset under cron, su and many service managers: the login name of the
        // process is who runs it there.
        const char *u = std::getenv("USER");
        if (u && *u) {
            o.user = u;
        } else if (const passwd *pw = ::getpwuid(::getuid())) {
            o.user = pw->pw_name;
        }
    }
    mis::MisClient client;
    std::string error;
    // Connecting comes before the password is read, so an MIS that cannot be reached is reported
    // without asking the user to type one.
    if (!client.connect(o.host, o.port, error)) {
        std::cerr << "qx_misctl: " << error << "\n";
        return 3;
    }
    std::string password = read_password(o);
    // The labels of the documents the MIS holds load while the MIS answers the first login
    // message; nothing before the request needs them.
    meta::MetaRepository repository;
    bool labels_loaded = false;
    // Handed to login to run while the MIS answers. The flag records that it ran, since loading
    // must happen once and before the first label is resolved or printed.
    auto load_labels = [&] {
        mis::names::load_labels(repository, nullptr);
        labels_loaded = true;
    };
    // The longest accepted timeout, 86400 seconds, makes 86400000 milliseconds, which still fits a
    // 32-bit int.
    client.set_login_timeout(o.timeout_s * 1000);
    bool logged_in = client.login(o.application, o.user, password, error, load_labels);
    std::fill(password.begin(), password.end(), '\0');
    if (!logged_in) {
        std::cerr << "qx_misctl: " << error << "\n";
        return 3;
    }
    // Covers a login that succeeded without calling load_labels.
    if (!labels_loaded) {
        load_labels();
    }
    // Names of the local system print in the local form, as the programs see them.
    {
        // Takes the text between the first and the last quotation mark: x="h1" has them at 2 and
        // 5, which gives h1. With no mark, or only one, last is not greater than first and the
        // local system is left as it was.
        std::string pname = client.property("PLATFORM_OBJNAME");
        auto first = pname.find('"');
        auto last = pname.rfind('"');
        if (first != std::string::npos && last > first) {
            dn_set_local_system(pname.substr(first + 1, last - first - 1));
        }
    }
    int timeout_ms = o.timeout_s * 1000;

    if (command == "features") {
        std::vector<std::string> features;
        if (!client.features(features, error, timeout_ms)) {
            std::cerr << "qx_misctl: " << error << "\n";
            return 1;
        }
        for (const auto &f : features) {
            std::cout << f << "\n";
        }
        return 0;
    }
    if (command == "listen") {
        // The order matters: the discriminator is set, the events already queued are dropped, and
        // only then is "listening" printed and flushed. A script that waits for that line knows
        // its filter is in force.
        if (!o.discriminator.empty() && !client.set_discriminator(o.discriminator, error)) {
            std::cerr << "qx_misctl: discriminator refused: " << error << "\n";
            return 1;
        }
        // Events that came before the discriminator took hold are not this listener's.
        client.discard_events();
        std::cout << "listening" << std::endl;
        for (long seen = 0; o.count < 0 || seen < o.count; ++seen) {
            MessagePtr event;
            // The timeout applies to each event anew, so listening ends after a quiet spell of
            // that length and not after a total time. That end and a disconnect both give status
            // 0, as does reaching -count; other errors give 1.
            if (!client.next_event(event, error, timeout_ms)) {
                std::cout << (error == "DISCONNECTED" ? "DISCONNECTED" : "end: " + error)
                          << std::endl;
                return error == "DISCONNECTED" || error == "no answer in time" ? 0 : 1;
            }
            print_message(*event, o.ber);
            // Flushed after each event, so that a reader at the other end of a pipe sees it at
            // once and not when a buffer fills.
            std::cout << std::flush;
        }
        return 0;
    }

    // derive is sent as a get and told apart by the derive flag, which changes how the scope is
    // found and how the replies are printed.
    static const std::pair<const char *, MessType> commands[] = {
        {"get", GET_REQ},       {"set", SET_REQ},       {"create", CREATE_REQ},
        {"delete", DELETE_REQ}, {"action", ACTION_REQ}, {"derive", GET_REQ}};
    std::optional<MessType> type;
    for (const auto &[name, t] : commands) {
        if (command == name) {
            type = t;
        }
    }
    if (!type || o.args.size() < 2) {
        usage("unknown command or no object name: " + command);
    }
    std::string base = o.args[1];
    bool derive = command == "derive";
    if (derive) {
        // Must come before the scope and filter are put into the request below, as it writes both
        // into o.
        parse_derivation(base, o, base);
    }
    MessagePtr req(Message::new_message(*type));
    // A create may name only its superior (-ref): the new object's name is then in its
    // attributes.
    if (!(*type == CREATE_REQ && base.empty() && !o.ref.empty())) {
        req->set_oi(name_or_die(base));
    }
    req->set_scope(MessScope(o.scope_kind, o.scope_level));
    // Every request names a class; without -class it is the one that stands for any class, as
    // the management API sends it for an object of unknown class.
    req->set_oc(mis::oc_value(o.oc.empty() ? mis::any_class_oid : label_or_die(o.oc)));
    // A filter alone is enough: it asks for the scoped form even when the scope is just the base
    // object.
    if (o.scope_kind != 0 || !o.filter.empty()) {
        req->set_form(FORM_SCOPED);
    }
    if (!o.filter.empty()) {
        Asn1Value f = mis::parse_filter_text(o.filter, error);
        if (f.empty()) {
            usage("not a filter: " + error);
        }
        req->set_filter(f);
    }
    req->set_sync(o.sync);
    // Both addresses come from the login response, so a request can only be built on a session
    // that is logged in.
    req->set_source(client.login_response().client_address);
    req->set_destination(client.login_response().mis_address);
    // The operands after the command and the object name. The check above made sure there are at
    // least two words, so begin() + 2 is valid.
    std::vector<std::string> rest(o.args.begin() + 2, o.args.end());
    if (*type == GET_REQ && !derive) {
        std::vector<Asn1Value> ids;
        bool listed = false; // "{}": a list that names no attribute, unlike no list at all
        for (const auto &a : rest) {
            if (a == "{}") {
                listed = true;
                continue;
            }
            ids.push_back(mis::attribute_id_value(label_or_die(a)));
        }
        // Without operands the field stays unset. "{}" sets it to an empty set, and next to
        // attribute names it adds nothing.
        if (!ids.empty() || listed) {
            req->set_attr_ids(set_of(ids));
        }
    } else if (*type == SET_REQ) {
        std::vector<Asn1Value> mods;
        for (const auto &a : rest) {
            int op = mis::MOD_REPLACE;
            std::string id, value;
            // The mark must end the word: "x:default" has d = 1, and 1 + 8 is its length of 9.
            if (auto d = a.find(":default"); d != std::string::npos && d + 8 == a.size()) {
                op = mis::MOD_DEFAULT;
                id = a.substr(0, d);
            } else if (auto eq = a.find('='); eq != std::string::npos && eq > 0) {
                // Splits at the first '=', so the value may hold more of them. "x+=3" gives id
                // "x+" and value "3"; the sign then selects MOD_ADD and is removed, leaving "x".
                // An '=' in first place is refused, so id is not empty when back() is called.
                id = a.substr(0, eq);
                value = a.substr(eq + 1);
                if (id.back() == '+' || id.back() == '-') {
                    op = id.back() == '+' ? mis::MOD_ADD : mis::MOD_REMOVE;
                    id.pop_back();
                }
            } else {
                usage("a modification is ATTR=V, ATTR+=V, ATTR-=V or ATTR:default: " + a);
            }
            Asn1Value m, opv;
            m.start_construct(TAG_SEQ);
            // The parts go in a fixed order: operator, identifier, value. A replace carries no
            // operator, and a return to the default carries no value.
            if (op != mis::MOD_REPLACE) {
                opv.encode_int(TAG_CONT(2), op);
                m.add_component(opv);
            }
            Oid attribute = label_or_die(id);
            m.add_component(mis::attribute_id_value(attribute));
            if (op != mis::MOD_DEFAULT) {
                m.add_component(value_or_die(value, attribute));
            }
            mods.push_back(m);
        }
        req->set_mod_list(set_of(mods));
    } else if (*type == CREATE_REQ) {
        if (rest.empty()) {
            usage("create DN CLASS [ATTR=V ...]");
        }
        // The class operand takes the place of the class set earlier, so for a create it wins over
        // -class.
        req->set_oc(mis::oc_value(label_or_die(rest[0])));
        std::vector<Asn1Value> attrs;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            auto eq = rest[i].find('=');
            if (eq == std::string::npos || eq == 0) {
                usage("an attribute is ATTR=V: " + rest[i]);
            }
            Oid attribute = label_or_die(rest[i].substr(0, eq));
            attrs.push_back(
                mis::attribute_value(attribute, value_or_die(rest[i].substr(eq + 1), attribute)));
        }
        // Set even when no ATTR=V was given, as an empty set.
        req->set_attr_list(set_of(attrs));
        if (!o.ref.empty()) {
            req->set_ref_oi(name_or_die(o.ref));
        }
    } else if (*type == ACTION_REQ) {
        if (rest.empty() || rest.size() > 2) {
            usage("action DN ACTION [INFO]");
        }
        Asn1Value action;
        action.encode_oid(TAG_CONT(2), label_or_die(rest[0]));
        req->set_action_type(action);
        if (rest.size() == 2) {
            // No attribute is passed, so the information is read in the untyped value notation.
            req->set_action_info(value_or_die(rest[1]));
        }
    }
    // This path does not go through client.request, so it sets the invoke identifier itself and
    // sends the message directly.
    if (o.unconfirmed) {
        req->set_mode(MODE_UNCONFIRMED);
        req->set_invoke_id(client.next_invoke_id());
        if (!client.send(*req)) {
            std::cerr << "qx_misctl: cannot send the request\n";
            return 3;
        }
        // Leave once the MIS has closed the session after the request: closing first could
        // reset the connection before the MIS has read the request.
        client.send_control(qxwire::Bye{"done"});
        // Reads and drops whatever still arrives until next_pdu fails, by the closing of the
        // session or the timeout. Either way the status is 0, since the request has been sent.
        for (qxwire::Pdu pdu; client.next_pdu(pdu, error, timeout_ms);) {
        }
        return 0;
    }
    std::vector<MessagePtr> replies;
    if (!client.request(*req, replies, error, timeout_ms)) {
        std::cerr << "qx_misctl: " << error << "\n";
        return error == "DISCONNECTED" ? 3 : 1;
    }
    int status = 0;
    // Every reply is printed, also after an error. One error reply among several is enough to make
    // the exit status 1, and later successes do not reset it.
    for (const auto &r : replies) {
        if (derive) {
            // derive prints only the names of the objects found, one on each line; a reply without
            // an instance prints nothing here but still counts for the status below.
            if (!r->oi().empty()) {
                std::cout << oi2fdn(r->oi()) << "\n";
            }
        } else {
            print_message(*r, o.ber);
        }
        if (is_error_type(r->type())) {
            status = 1;
        }
    }
    // Ends here without taking the metadata tables apart one by one, which would cost a short
    // run a tenth of its time; the replies are flushed first.
    std::cout.flush();
    // _Exit runs no destructors or exit handlers and need not flush streams, so both the C++ and
    // the C output must be written out before it.
    std::fflush(nullptr);
    std::_Exit(status);
}
