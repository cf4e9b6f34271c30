// Geographic coordinates between degrees and the page's degree, minute and second fields.
#include "geo.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Turns a signed decimal coordinate into degrees, minutes, seconds and hundredths with a
// hemisphere, and back again. Page texts go through one shared reader, so the check for refusals
// and the conversion see the same numbers. The conversion does no range check of its own: call
// geo_refusal first and convert only when it returns an empty string.
Geo::Geo(double coordinate)
    : coordinate_(coordinate), direction_(coordinate >= 0.0 ? NORTH_EAST : SOUTH_WEST) {}

namespace {
// Truncation toward zero that stays defined for values out of int's range.
int trunc_int(double v) {
    // Written as negated comparisons so that NaN is caught too. NaN and large negative values give
    // 0, and 3e9 gives 2147483647.
    if (!(v > std::numeric_limits<int>::min()) || !(v < std::numeric_limits<int>::max()))
        return v > 0 ? std::numeric_limits<int>::max() : 0;
    return static_cast<int>(v);
}
} // namespace

void Geo::get(int& degrees, int& minutes, int& seconds, int& hundredths,
              dir_enum& direction) const {
    double a = coordinate_;
    direction = NORTH_EAST;
    if (!(a >= 0.0)) {
        a = -a;
        direction = SOUTH_WEST;
    }
    // Done after the direction is set, so NaN comes out as zero in the south or west.
    if (std::isnan(a))
        a = 0.0;
    // Each step cuts off the whole part and scales up the rest: 10.2578125 gives 10, then 15.46875
    // gives 15, 28.125 gives 28 and 12.5 gives 12 hundredths.
    degrees = trunc_int(a);
    const double m = (a - degrees) * 60;
    minutes = trunc_int(m);
    const double s = (m - minutes) * 60;
    seconds = trunc_int(s);
    hundredths = trunc_int((s - seconds) * 100);
}

void Geo::set(int degrees, int minutes, int seconds, int hundredths, dir_enum direction) {
    // The 100.0 keeps the whole sum in floating point; integer division would drop the fractions.
    coordinate_ = degrees + (minutes + (seconds + hundredths / 100.0) / 60) / 60;
    // The parts are magnitudes; the sign comes from the direction alone.
    if (direction == SOUTH_WEST)
        coordinate_ = -coordinate_;
    direction_ = direction == SOUTH_WEST ? SOUTH_WEST : NORTH_EAST;
}

GeoFields geo_fields(double coordinate) {
    int d = 0, m = 0, s = 0, h = 0;
    Geo::dir_enum dir = Geo::NORTH_EAST;
    Geo(coordinate).get(d, m, s, h, dir);
    char seconds[40];
    // The two-digit padding matters when the text is read back: 7 hundredths must give "5.07", as
    // "5.7" would mean 70.
    std::snprintf(seconds, sizeof seconds, "%d.%02d", s, h);
    return {std::to_string(d), std::to_string(m), seconds, dir == Geo::NORTH_EAST};
}

bool is_blank(const char* text) {
    if (!text || !*text)
        return true;
    bool digit = false;
    for (const char* p = text; *p; ++p) {
        // isdigit and isspace are undefined for negative values, which a plain char can hold.
        const auto c = static_cast<unsigned char>(*p);
        if (std::isdigit(c))
            digit = true;
        else if (!std::isspace(c) && c != '.')
            return true;
    }
    return !digit;
}

namespace {
int read_int(const std::string& text) {
    if (is_blank(text.c_str()))
        return 0;
    // Stops at a '.', so "12.7" reads as 12. A minus sign already counts as blank, so only the
    // upper bound needs a check.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                               : static_cast<int>(v);
}
} // namespace

namespace {
struct ReadFields {
    int degrees, minutes, seconds, hundredths;
};
ReadFields read_fields(const GeoFields& fields) {
    int seconds = 0, hundredths = 0;
    if (!is_blank(fields.seconds.c_str())) {
        double s = std::strtod(fields.seconds.c_str(), nullptr);
        // Too many seconds to hold read as the most there can be, which is refused as such.
        if (!(s >= 0.0) || s > std::numeric_limits<int>::max())
            s = s > 0 ? std::numeric_limits<int>::max() : 0.0;
        seconds = static_cast<int>(s);
        hundredths = static_cast<int>((s - seconds) * 100);
    }
    return {read_int(fields.degrees), read_int(fields.minutes), seconds, hundredths};
}
} // namespace

double geo_from_fields(const GeoFields& fields) {
    const ReadFields f = read_fields(fields);
    Geo geo;
    geo.set(f.degrees, f.minutes, f.seconds, f.hundredths,
            fields.first_toggle ? Geo::NORTH_EAST : Geo::SOUTH_WEST);
    return geo.get_coordinate();
}

std::string geo_refusal(const GeoFields& fields, int max_degrees, const std::string& which) {
    const ReadFields f = read_fields(fields);
    std::string why;
    const std::string most = std::to_string(max_degrees);
    // With a limit of 90, 90:00:00.00 passes and 90:00:00.01 is refused.
    if (f.degrees > max_degrees ||
        (f.degrees == max_degrees && (f.minutes || f.seconds || f.hundredths)))
        why += which + " degrees: at most " + most + " in all (" + most + ":00:00.00).\n";
    if (f.minutes >= 60)
        why += which + " minutes: at most 59.\n";
    if (f.seconds >= 60)
        why += which + " seconds: less than 60.\n";
    return why;
}
