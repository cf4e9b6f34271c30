// qx_aetlookup: looks titles of the name server up by application name, through the MIS, and
// shows an entry's record as its two addresses. The title of a name is made here as every
// program on the client library makes it, so that nobody has to write its arcs by hand.
#include "dirclnt/aet_names.h"
#include "dirclnt/aet_remote.h"
#include "meta/meta_repository.h"
#include "mis/mis_names.h"
#include "vqa/platform.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "Usage: qx_aetlookup [-host HOST] NAME [INSTANCE [SYSTEM]]\n"
    "       qx_aetlookup [-host HOST] -list [NAME]\n"
    "  NAME [INSTANCE]  the title of application NAME, instance INSTANCE (0 when left out):\n"
    "                   its persistence and its presentation and adapter addresses\n"
    "  SYSTEM           the title of NAME on the MIS of system SYSTEM (the MIS's own entry:\n"
    "                   qx_aetlookup qx_mgmtsrv 0 SYSTEM)\n"
    "  -list [NAME]     every title of the table, or those of application NAME, one a line\n"
    "  -host HOST       the MIS's host (default: $QX_MIS_DEFAULT_HOST, else 127.0.0.1)\n"
    "The login is the user's ($QX_MIS_USER) with the password in $QX_PASSWORD_FILE; the MIS's\n"
    "port is $QX_MIS_PORT. Exit status: 0 found or listed, 1 no such title, 2 a usage or\n"
    "connection error.\n";

// Printable bytes as they are, others as \xHH.
std::string printable(const DataUnit& d) {
    // Lower-case digits indexed by a value from 0 to 15, so the escapes read \x0a rather than
    // \x0A.
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < d.length(); ++i) {
        // Taken as unsigned because isprint is defined only for 0 to 255 and EOF, while a plain
        // char above 127 may be negative.
        const unsigned char c = d.data()[i];
        if (std::isprint(c)) {
            out += static_cast<char>(c);
        } else {
            // The high four bits give the first digit and the low four the second: a line feed,
            // 0x0a, becomes \x0a.
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// An empty value reads "none" whatever the form number; otherwise the form follows the escaped
// value.
std::string address_text(const Address& a) {
    if (a.value().empty())
        return "none";
    return printable(a.value()) + " (form " + std::to_string(a.form()) + ")";
}

// A title made up from a name: "NAME instance N" (and "on SYSTEM"); the dotted form otherwise.
std::string title_text(const Oid& title) {
    // A throwaway title for the name "x" shows how long the common prefix is. Made with instance
    // -1 it ends in 1, the length 1 and the byte of x, so three arcs less than its size is where
    // the name part begins.
    Oid prefix;
    (void)AETGlobals::make_up_aetitle("x", -1, prefix);
    const std::vector<std::uint32_t> arcs = title.arcs();
    const std::size_t base = prefix.arcs().size() - 3; // the arcs before "1, length, bytes"
    // Turns n arcs from position at back into text. The count n comes from the title itself, so
    // the bound is tested at each step; arcs that run out, or one that is not a printable byte,
    // give nothing, and both uses below then fall back to the dotted form. An n of 0 succeeds with
    // an empty string.
    auto bytes = [&](std::size_t at, std::size_t n) -> std::optional<std::string> {
        std::string s;
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= arcs.size() || arcs[i] > 255 || !std::isprint(static_cast<int>(arcs[i])))
                return std::nullopt;
            s += static_cast<char>(arcs[i]);
        }
        return s;
    };
    for (std::size_t i = 0; i < base; ++i)
        if (i >= arcs.size() || arcs[i] != prefix.arcs()[i])
            return title.dotted();
    // Three arcs are the least that can follow the prefix: the 1, a name length and an instance.
    if (arcs.size() < base + 3 || arcs[base] != 1)
        return title.dotted();
    // If 1, 2, 97, 98, 0 follow the prefix, n is 2, the name is "ab", at is base + 4 and the text
    // is "ab instance 0".
    const std::size_t n = arcs[base + 1];
    const auto name = bytes(base + 2, n);
    const std::size_t at = base + 2 + n;
    if (!name || at >= arcs.size())
        return title.dotted();
    std::string text = *name + " instance " + std::to_string(arcs[at]);
    // After the instance there may be a system name, again as a length and its bytes: a further 1,
    // 104 adds " on h". The bytes must end exactly where the title does, or the whole title is
    // shown dotted.
    if (at + 1 < arcs.size()) {
        const auto host = bytes(at + 2, arcs[at + 1]);
        if (!host || at + 2 + arcs[at + 1] != arcs.size())
            return title.dotted();
        text += " on " + *host;
    }
    return text;
}

// The text counts only if strtol uses it to its end: "12" passes, while "12x", an empty string and
// a negative number fail.
bool parse_instance(const char* text, long& instance) {
    char* end = nullptr;
    instance = std::strtol(text, &end, 10);
    return *text && !*end && instance >= 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string host;
    // A variable that is set but empty counts as unset. A -host option replaces either value
    // later.
    if (const char* h = std::getenv("QX_MIS_DEFAULT_HOST"); h && *h)
        host = h;
    else
        host = "127.0.0.1";
    std::vector<std::string> args;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-help" || a == "--help" || a == "-h") {
            std::cout << usage_text;
            return 0;
        }
        // A -host with nothing after it fails this test and ends as an unknown option. An instance
        // such as -1 ends there too, before parse_instance could see it.
        if (a == "-host" && i + 1 < argc) {
            host = argv[++i];
        } else if (a == "-list") {
            list = true;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "qx_aetlookup: unknown option " << a << "\n" << usage_text;
            return 2;
        } else {
            args.push_back(a);
        }
    }
    // A list takes at most one name; a lookup takes a name and up to two more arguments.
    if ((list && args.size() > 1) || (!list && (args.empty() || args.size() > 3))) {
        std::cerr << usage_text;
        return 2;
    }
    Oid title;
    long instance = 0;
    if (!list) {
        if (args.size() > 1 && !parse_instance(args[1].c_str(), instance)) {
            std::cerr << "qx_aetlookup: " << args[1] << " is not an instance number\n";
            return 2;
        }
        // A third argument picks the form of make_up_aetitle that also takes a system name. The
        // instance is still 0 here when the command line gave none.
        const bool made = args.size() == 3
                              ? AETGlobals::make_up_aetitle(args[0].c_str(), args[2].c_str(), title,
                                                            instance, nullptr)
                              : AETGlobals::make_up_aetitle(args[0].c_str(), instance, title);
        if (!made) {
            std::cerr << "qx_aetlookup: no title can be made of \"" << args[0]
                      << "\" (a name of 1 to 255 bytes)\n";
            return 2;
        }
    } else if (!args.empty() && !AETGlobals::make_up_aetitle(args[0].c_str(), -1, title)) {
        std::cerr << "qx_aetlookup: no title can be made of \"" << args[0] << "\"\n";
        return 2;
    }

    meta::MetaRepository labels; // the table's class and actions by name
    mis::names::load_metadata(labels, "qx_aetlookup");
    if (!Platform::def_platform.connect(DataUnit(host), DataUnit("qx_aetlookup"), 30.0)) {
        std::cerr << "qx_aetlookup: " << Platform::def_platform.get_error_string() << "\n";
        return 2;
    }
    AETRemoteImpl remote;
    AETNames names(&remote);
    AETNames::NS_Result result = 0;
    if (list) {
        OidArray titles;
        // Without a name the title is still empty, and an empty initial pattern matches every
        // title. With a name it was made with instance -1 and so stops after the name, which makes
        // it a prefix of that name's titles whatever their instance.
        if (!names.list_aetitles(title, result, titles, AETNames::s_initial) ||
            result != AETNames::r_done) {
            std::cerr << "qx_aetlookup: the name server did not answer the list (result " << result
                      << ")\n";
            return 2;
        }
        for (std::size_t i = 0; i < titles.size(); ++i)
            std::cout << title_text(titles[i]) << "\n";
        // An answered but empty list gives exit status 1, as an absent title does; status 2 is
        // kept for calls that failed.
        return titles.size() ? 0 : 1;
    }
    DataUnit record;
    // Goes in as the type asked for, here either one, and is read afterwards as the type of the
    // entry found.
    AETNames::PersistType type = AETNames::t_any;
    if (!names.get_aetitle(title, result, record, &type)) {
        std::cerr << "qx_aetlookup: the name server did not answer (result " << result << ")\n";
        return 2;
    }
    std::cout << "title " << title.dotted() << " (" << title_text(title) << ")\n";
    // The call itself succeeded, so an absent title is an ordinary answer with status 1, not a
    // connection error.
    if (result != AETNames::r_found || record.empty()) {
        std::cout << "no such title\n";
        return 1;
    }
    std::cout << "persistence " << (type == AETNames::t_persistent ? "persistent" : "volatile")
              << "\n";
    Address entity, mpa;
    std::vector<DataUnit> data;
    // A record that does not decode as addresses is still a title found, so its bytes are shown
    // and the status stays 0.
    if (!AETCache::decode(record, entity, mpa, &data)) {
        std::cout << "record " << printable(record) << " (not an address record)\n";
        return 0;
    }
    std::cout << "presentation address " << address_text(entity) << "\n"
              << "adapter address " << address_text(mpa) << "\n";
    for (const DataUnit& d : data)
        std::cout << "data " << printable(d) << "\n";
    return 0;
}
