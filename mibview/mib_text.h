// How the MIB browser cuts the texts it reads from the MIS and its own names: repository
// answers, behaviour texts, property lists and supported-MIB lists, and how a device and a
// community become the name of the device's SNMP proxy agent. Plain text in, plain text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mibtext {

// The read community the browser assumes when none is given.
inline constexpr const char* default_community = "vintor";

// Every piece of `text` cut at `separators` (a run of them is one cut).
std::vector<std::string> pieces(const std::string& text, std::string_view separators);

// The document name of a getAllDocuments element: the second piece between double quotes;
// empty when there is none.
std::string documentName(const std::string& element);
// The system's own alarm-record classes, which the tree leaves out.
bool isAlarmRecordClass(const std::string& className);
// True when the property list holds the word "replace".
bool isEditable(const std::string& properties);
// The index names of a behaviour as a class record reads them when it is built: the second
// piece of every pair after "INDEX", its escapes removed.
std::vector<std::string> indexPairs(const std::string& behaviour);
// The index names as they are read on demand: every piece after "INDEX", as it stands.
std::vector<std::string> indexWords(const std::string& behaviour);
// The class a behaviour's "AUGMENTS" names; empty when it names none.
std::string augmentedClass(const std::string& behaviour);
// The shown names of the VEZU documents of a proxy agent's supportedMIBs text.
std::vector<std::string> supportedMibs(const std::string& text);
// "1.3.6.1" as "{1 3 6 1}".
std::string bracedOid(const std::string& dotted);
// OID texts ordered as the tree sorts them: the longer text is greater, texts of equal length
// compare byte by byte. <0, 0 or >0.
int oidCompare(const std::string& a, const std::string& b);
// The label of a qualified name: the text after its first "\":"; empty when it has none.
std::string labelOf(const std::string& qualified);
// `text` with a line break put into each line longer than `width` characters: after the last
// blank or "/" within the width, or at the width when there is none. A message box shows each
// line whole, so a long error text must not run off the screen.
std::string wrapLines(const std::string& text, std::size_t width = 90);

// The proxy-agent name of a device and community: the device alone for an empty or the
// default community, else device, "_" and community.
std::string proxyAgentName(const std::string& device, const std::string& community,
                           const std::string& defaultCommunity = default_community);
// The MIS object name of a proxy agent; `quotedSystem` carries its double quotes, `proxy`
// does not.
std::string proxyAgentObjectName(const std::string& quotedSystem, const std::string& proxy);
// A device text that is looked up by address: two dots or more and no byte, read as a signed
// character, at 'a' or above.
bool looksLikeAddress(const std::string& device);
// The proxy-agent name of a device and community as a user types them into the add-device
// dialog: the first word of the device (blanks, tabs and line feeds separate words), a dotted
// address replaced by the host name that answers for it; empty when the device holds no word.
std::string typedProxyAgentName(const std::string& device, const std::string& community,
                                const std::string& defaultCommunity = default_community);
// One leading and then one trailing double quote removed, each where present.
std::string stripQuotes(const std::string& text);
// A double quote put in front and at the end, each where missing.
std::string addQuotes(const std::string& text);
// True when the text holds a word (anything but blanks).
bool hasWord(const std::string& text);
// The first blank-separated word; empty when there is none.
std::string firstWord(const std::string& text);
// A device or system name that can stand between the double quotes of an MIS name: no double
// quote, backslash or control character.
bool quotable(const std::string& name);

} // namespace mibtext
