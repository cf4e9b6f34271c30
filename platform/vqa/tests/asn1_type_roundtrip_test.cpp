// Value notation read and written back for the shipped modules' types.
#include "vqa/asn1_type.h"

#include "asn1_type_env.h"

#include <gtest/gtest.h>

namespace {

// One row is one test. The rows are judged by the values they parse to and not by their spelling,
// so a text may differ in spacing, optional identifiers or choice labels from what format_value
// writes for it.
struct Case {
    // Used twice over: the type is looked up in this module, and the same name is handed to
    // parse_value for reading the text, both times.
    const char* module;
    const char* type;
    const char* text;
};

// A new row needs no other change, as the suite is instantiated from the whole array. Rows of one
// type differ in how much they spell out: an ObjectInstance appears with its choice label and
// without one, and the AgentAddressInfo rows leave positions between commas blank, so that omitted
// fields have to survive the trip as well.
const Case round_trips[] = {
    {"CMIP-1", "DistinguishedName",
     R"({ {{"Rec. X.721 | ISO/IEC 10165-2 : 1992":systemId, name:"host"}}, {{"QX Topology":topoNodeDBId, NULL}} })"},
    {"CMIP-1", "ObjectInstance", R"(distinguishedName:{ {{systemId,"h"}}})"},
    {"CMIP-1", "ObjectInstance",
     "localDistinguishedName: \t{ {{subsystemId, \"QX-MIS\"}}, {{subsystemId,\"FdnTable\"}}  } "},
    {"CMIP-1", "ObjectInstance",
     R"({ {{systemId,"h"}}, {{"QX Topology":topoNodeDBId, NULL}}, {{topoNodeId, 17}} })"},
    {"CMIP-1", "ObjectInstance",
     R"({ {{"Rec. X.721 | ISO/IEC 10165-2 : 1992":systemId,"mis"}} , {{"QX Topology":topoTypeDBId, NULL}}, {{"QX Topology":topoTypeId, "router"}} })"},
    {"CMIP-1", "OBJECT IDENTIFIER", "\"RU VIR\":cmipAgent"},
    {"CMIP-1", "OBJECT IDENTIFIER", "{ 1 3 6 1 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "systemId"},
    {"CMIP-1", "CMISFilter", "or:{}"},
    {"CMIP-1", "CMISFilter", "or : {} "},
    {"CMIP-1", "CMISFilter", "and:{}"},
    {"CMIP-1", "CMISFilter", R"(item:equality:{objectClass,"RU VIR":cmipAgent})"},
    {"CMIP-1", "CMISFilter",
     "or:{item:equality:{globalForm:{2 9 3 2 7 60}, { 1 3 6 1 4 1 32473 2 2 2 10 3 3 }},"
     "item:equality:{globalForm:{2 9 3 2 7 60}, { 1 3 6 1 4 1 32473 2 2 2 65 3 1 }} }"},
    {"CMIP-1", "CMISFilter",
     "or : { \nitem : equality : {\n"
     "attributeId globalForm : \"Rec. X.721 | ISO/IEC 10165-2 : 1992\":managedObjectClass,\n"
     "attributeValue Attribute-ASN1Module.ObjectClass : globalForm : \"RU VIR\":cmipAgent\n}\n}"},
    {"CMIP-1", "CMISFilter", "not : not : item : present : systemId"},
    {"CMIP-1", "CMISFilter", "item : substrings : finalstring : { systemId, \"st\" }"},
    {"CMIP-1", "CMISFilter",
     R"(item:substrings:{initialString:{systemId,"ab"}, anyString:{systemId,"c"}, finalString:{systemId,"e"}})"},
    {"CMIP-1", "CMISFilter", "item : greaterOrEqual : { perceivedSeverity, major }"},
    // The canonical item texts of the filter editor.
    {"CMIP-1", "CMISFilter",
     "item : equality : { attributeId globalForm:\"Rec. X.721 | ISO/IEC 10165-2 : "
     "1992\":managedObjectClass, attributeValue globalForm:\"RU VIR\":cmipAgent }"},
    {"CMIP-1", "CMISFilter", "item : substrings : finalstring: { systemId, \"b\" }"},
    {"CMIP-1", "CMISFilter", "item : substrings : initialstring : { systemId, \"b\" }"},
    {"CMIP-1", "CMISFilter", "item : lessOrEqual : { perceivedSeverity, 3 }"},
    {"CMIP-1", "CMISFilter", "not : item : present : systemId"},
    {"CMIP-1", "CMISFilter", "item : present : localForm : 257"},
    {"CMIP-1", "CMISFilter",
     "and : { item : equality : { administrativeState, unlocked }, "
     "not : item : equality : { operationalState, disabled } }"},
    {"CMIP-1", "Scope", "wholeSubtree"},
    {"CMIP-1", "Scope", "individualLevels : 3"},
    {"QX-MPA-ASN1", "AgentAddressInfo", "{,,,h:p}"},
    {"QX-MPA-ASN1", "AgentAddressInfo", "{ \"p\", , 'AB'H, }"},
    {"QX-MPA-ASN1", "MpaAddressInfo", R"(mpaAddress:{ "h", 5557 })"},
    {"QX-MPA-ASN1", "MpaAddressInfo", "default:NULL"},
    {"QX-MPA-ASN1", "ApplicationEntityTitle", "objectIdentifier : { 1 1 1 1 } "},
    {"QX-MPA-ASN1", "AgentId", "id:\"qx_netmapd\""},
    {"QX-MPA-ASN1", "AgentId", "aet:objectIdentifier:{ 1 1 1 1 }"},
    {"QX-MPA-ASN1", "AgentAddressTag", "8"},
    {"QX-MPA-ASN1", "SpecialEvents", "{accessControlEvent, allAlarmRecords}"},
    {"QX-MPA-ASN1", "SpecialEvents", "{}"},
    {"QX-MPA-ASN1", "SpecialEvents", "'101'B"},
    {"QX-MPA-ASN1", "ManagedDNs",
     R"({ { {{"Rec. X.721 | ISO/IEC 10165-2 : 1992":systemId,"M"}} , {{"QX Topology":topoNodeDBId, NULL}}  },{ {{"Rec. X.721 | ISO/IEC 10165-2 : 1992":systemId,"M"}} , {{"QX Topology":topoTypeDBId, NULL}}  }, { {{"Rec. X.721 | ISO/IEC 10165-2 : 1992":systemId,"M"}} , {{"QX Topology":topoViewDBId, NULL}}  }})"},
    {"QX-MPA-ASN1", "NetworkSAP", "hostb:5100"},
    {"QX-MPA-ASN1", "Selector", ""},
    {"Attribute-ASN1Module", "AdministrativeState", "unlocked"},
    {"Attribute-ASN1Module", "OperationalState", "enabled"},
    {"Attribute-ASN1Module", "EventTime", "\"20261221120000.0Z\""},
    {"Attribute-ASN1Module", "SystemTitle", "oid : { 1 1 1 1 }"},
    {"Attribute-ASN1Module", "AdditionalInformation",
     "{ { identifier { 1 2 3 }, significance TRUE, information 5 }, "
     "{ identifier { 1 2 4 }, information { \"a\", '0403414243'H } } }"},
    {"QX-TOPOLOGY-ASN1", "GeoLocation", "location : { latitude 48.5, longitude -2 }"},
    {"QX-TOPOLOGY-ASN1", "DisplayStatus", "{ { \"up\", 1 }, { status \"down\", value -1 } }"},
    {"QX-TOPOLOGY-ASN1", "BusPoints", "{ {1, 2, 3}, { x -5, y 0, z 7 } }"},
    {"QX-TOPOLOGY-ASN1", "NodeId", "4294967295"},
    {"QX-TOPOLOGY-ASN1", "StoredValue", "{ 1, \"x\", NULL, { 1 2 3 } }"},
    {"CMIP-1", "REAL", "PLUS-INFINITY"},
    {"CMIP-1", "REAL", "NOT-A-NUMBER"},
    {"CMIP-1", "REAL", "-0.0"},
    {"CMIP-1", "REAL", "1e+300"},
    {"CMIP-1", "REAL", "{ mantissa 15, base 10, exponent -1 }"},
    {"CMIP-1", "OCTET STRING", "'00FF10'H"},
    {"CMIP-1", "SET OF INTEGER", "{ 3, 7, 9 }"},
    {"CMIP-1", "BOOLEAN", "TRUE"},
};

// The fixture is built anew for each row, so rows share no state through it and may run in any
// order or alone.
class RoundTrip : public ::testing::TestWithParam<Case> {
protected:
    // Runs before the test body, because Asn1Type looks its type up by module name as soon as it
    // is constructed. It also runs once for each row, so loading has to bear being repeated within
    // one process.
    void SetUp() override { load_shipped_modules(); }
};

// The path is text to value, value to text, and text to value again. The two values are compared
// and the two texts are not, because one value has several legal spellings: "or:{}" and "or : {} "
// stand for the same filter.
TEST_P(RoundTrip, TextValueTextValue) {
    const Case& c = GetParam();
    Asn1Type type(c.module, c.type);
    // A type that was not found ends the row here, with the lookup's own reason, before anything
    // is parsed with it.
    ASSERT_TRUE(type.valid()) << type.error();
    Asn1Value v = type.parse_value(c.module, c.text, 9);
    // The empty value is how a failed parse shows. An empty list such as "and:{}" still has an
    // encoding with identifier and length octets, so it passes this check.
    ASSERT_FALSE(v.empty()) << c.text << ": " << type.error();
    // A value that came straight from the parser must come back from determine_real_val unchanged.
    Asn1Value real = type.determine_real_val(v);
    ASSERT_EQ(real, v) << type.error();
    // Each turn starts from the same v and not from the previous turn's result, so a failure
    // points at one flag set. FMT_CHOICE_LABEL is tried together with FMT_OID_LABELS and not
    // alone.
    for (unsigned long flags : {0ul, FMT_OID_LABELS, FMT_CHOICE_LABEL | FMT_OID_LABELS}) {
        std::string text;
        ASSERT_TRUE(type.format_value(v, text, flags)) << type.error();
        Asn1Value again = type.parse_value(c.module, text);
        // EXPECT lets the remaining flag sets run after a mismatch. The message carries both the
        // row's text and the formatted one, since the difference usually shows there.
        EXPECT_EQ(again, v) << c.text << " -> " << text << ": " << type.error();
    }
}

// With no name generator given, gtest numbers the tests by row index, so a row inserted in the
// middle renumbers those after it. Append rows if a test filter relies on the numbers.
INSTANTIATE_TEST_SUITE_P(ShippedModules, RoundTrip, ::testing::ValuesIn(round_trips));

} // namespace
