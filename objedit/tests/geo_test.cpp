// Geographic coordinates and their page fields, blank texts and bus points.
#include <gtest/gtest.h>

#include "geo.h"
#include "node.h"
#include "topo_routines.h"

#include <cmath>
#include <string>

namespace {

// Checks the path of a coordinate from signed decimal degrees to degrees, minutes, seconds and
// hundredths, on to the page's text fields, and back again. The size and the sign travel apart:
// the parts are not negative, and a direction or toggle holds the sign. Reading fields back
// tolerates bad text, while the limits are checked separately by geo_refusal. The remaining tests
// run tables of texts through the parsers for blank texts, bus points and managed object names.
TEST(GeoTest, SplitsAndRebuildsCoordinates) {
    struct Case {
        double coordinate;
        int d, m, s, h;
        Geo::dir_enum dir;
    } cases[] = {
        {-12.5, 12, 30, 0, 0, Geo::SOUTH_WEST},
        {0.0, 0, 0, 0, 0, Geo::NORTH_EAST},
        {48.25, 48, 15, 0, 0, Geo::NORTH_EAST},
        {NAN, 0, 0, 0, 0, Geo::SOUTH_WEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coordinate);
        int d, m, s, h;
        Geo::dir_enum dir;
        Geo(c.coordinate).get(d, m, s, h, dir);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(dir, c.dir);
    }
    Geo g;
    g.set(12, 30, 0, 0, Geo::SOUTH_WEST);
    EXPECT_EQ(g.get_coordinate(), -12.5);
    g.set(1, 0, 36, 0, Geo::NORTH_EAST);
    // 36 seconds are 36/3600 = 0.01 degrees, which binary cannot hold exactly, hence the tolerant
    // comparison.
    EXPECT_DOUBLE_EQ(g.get_coordinate(), 1.01);
}

TEST(GeoTest, FieldsShowAndReadTheCoordinate) {
    const GeoFields south = geo_fields(-12.5);
    EXPECT_EQ(south.degrees, "12");
    EXPECT_EQ(south.minutes, "30");
    EXPECT_EQ(south.seconds, "0.00");
    // The degrees field shows 12 without a sign, so only this toggle makes the value negative
    // again when read back.
    EXPECT_FALSE(south.first_toggle);
    EXPECT_EQ(geo_from_fields(south), -12.5);
    // The sum is not exact in binary and may fall just under 507 hundredths; cutting instead of
    // rounding could then show 5.06.
    EXPECT_EQ(geo_fields(0.5 + 5.07 / 3600).seconds, "5.07");

    // 5.5 seconds are 5 seconds and 50 hundredths; blank fields read as 0.
    EXPECT_DOUBLE_EQ(geo_from_fields({"0", "0", "5.5", true}), (5 + 0.5) / 3600);
    EXPECT_EQ(geo_from_fields({"1a", "  ", "", true}), 0.0);
    // Degrees too large for an int stop at its maximum, 2147483647, and the seconds text adds
    // nothing.
    EXPECT_EQ(geo_from_fields({"99999999999", "0", "1e999", true}), 2147483647.0);
    EXPECT_NE(geo_from_fields({"0", "0", "0.01", true}), 0.0);
}

TEST(GeoTest, RefusesWhatNoCoordinateHolds) {
    struct Case {
        GeoFields fields;
        // The limit itself is allowed only with zero minutes and seconds: 90:0:0.00 passes, but
        // 90:0:0.01 is refused as a degrees error.
        int max_degrees;
        const char* refused; // the start of each line, in order; empty when taken
    } cases[] = {
        {{"90", "0", "0.00", true}, 90, ""},
        {{"89", "59", "59.99", false}, 90, ""},
        {{"180", "0", "0", true}, 180, ""},
        {{"1a", "  ", "", true}, 90, ""}, // blank fields read as 0
        {{"9992", "31", "12.00", false}, 90, "N degrees"},
        {{"90", "0", "0.01", true}, 90, "N degrees"},
        {{"91", "0", "0", true}, 180, ""},
        {{"181", "0", "0", true}, 180, "N degrees"},
        {{"99999999999", "0", "0", true}, 180, "N degrees"},
        {{"10", "60", "0", true}, 90, "N minutes"},
        {{"10", "0", "60", true}, 90, "N seconds"},
        {{"10", "0", "99999999999", true}, 90, "N seconds"},
        {{"95", "75", "60.5", true}, 90, "N degrees|N minutes|N seconds"},
    };
    for (const Case& c : cases) {
        const std::string why = geo_refusal(c.fields, c.max_degrees, "N");
        SCOPED_TRACE(c.fields.degrees + ":" + c.fields.minutes + ":" + c.fields.seconds + " " +
                     why);
        std::string starts;
        // Keeps what stands before the colon of each line and joins the pieces with a bar, so
        // three refused parts give "N degrees|N minutes|N seconds".
        for (std::size_t at = 0; at < why.size();) {
            const std::size_t end = why.find('\n', at);
            // Must stop the test here: with end at npos, end + 1 wraps to 0 and the loop would
            // start over for ever.
            ASSERT_NE(end, std::string::npos) << "each line ends with a newline";
            const std::string line = why.substr(at, end - at);
            starts += (starts.empty() ? "" : "|") + line.substr(0, line.find(':'));
            at = end + 1;
        }
        EXPECT_EQ(starts, c.refused);
    }
}

TEST(GeoTest, BlankTexts) {
    // A digit is not enough: a letter or an inner minus makes the whole text blank, even in "1e5".
    for (const char* blank : {"", "a1", ".", "   ", "1-2", "1e5"})
        EXPECT_TRUE(is_blank(blank)) << blank;
    EXPECT_TRUE(is_blank(nullptr));
    for (const char* number : {"12.5", " 3 ", "0"})
        EXPECT_FALSE(is_blank(number)) << number;
}

TEST(BusPointTest, ReadsXYZOrRefusesTheToken) {
    QXTopoNode::Location p;
    EXPECT_TRUE(get_location("10:-20:3", p));
    EXPECT_EQ(p, (QXTopoNode::Location{10, -20, 3}));
    // The point still holds 10:-20:3 here, so an empty token has to reset it, not just succeed.
    EXPECT_TRUE(get_location("", p));
    EXPECT_EQ(p, (QXTopoNode::Location{}));
    EXPECT_TRUE(get_location("::", p)); // empty parts are 0
    EXPECT_EQ(p, (QXTopoNode::Location{}));
    // Exactly three whole numbers are required; the last one does not fit in 32 bits.
    for (const char* bad : {"1:2", "12", "a:1:2", "1:2:3x", "1:2:3:4", "1:2:99999999999"})
        EXPECT_FALSE(get_location(bad, p)) << bad;
}

TEST(AgentKindTest, ManagedObjectsNameTheirKindOfAgent) {
    struct Case {
        const char* mo;
        int kind;
    } cases[] = {
        {"/systemId=name:\"mis\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
         "cmipsnmpProxyAgentId=\"dev\"",
         4},
        {"/systemId=name:\"mis\"/agentTableType=\"RPC\"/agentId=id:\"h\"", 3},
        {"agentTableType=\"RPC\"/agentId=id:\"h\"", 3},
        {"/systemId=name:\"remote\"", 2},
        {"/systemId=\"remote\"", 2},
        // Read as names: a word inside a value or a cut text names no kind.
        {"/systemId=name:\"mis\"/snmpProxy=\"dev\"/x", 1},
        {"/systemId=name:\"RPC\"/agentTableType=\"CMIP\"/agentId=id:\"a\"", 2},
        {"snmpProxy", 1},
        {"/networkId=\"lab\"/equipmentId=\"r1\"", 1},
        {"", 1},
    };
    // "RPC" gives kind 3 as the value of agentTableType, but not as the value of systemId.
    for (const Case& c : cases)
        EXPECT_EQ(agent_kind_of(c.mo), c.kind) << c.mo;
}

} // namespace
