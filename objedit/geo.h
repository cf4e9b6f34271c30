// One geographic coordinate as the coordinates page shows it: degrees, minutes, seconds with
// hundredths, and a hemisphere (north or east for 0, south or west for 1).
#pragma once

#include <string>

class Geo {
public:
    enum dir_enum { NORTH_EAST = 0, SOUTH_WEST = 1 };

    Geo() = default;
    // A NaN counts as negative, as every comparison with it fails.
    explicit Geo(double coordinate);
    virtual ~Geo() = default;

    void get(int& degrees, int& minutes, int& seconds, int& hundredths, dir_enum& direction) const;
    void set(int degrees, int minutes, int seconds, int hundredths, dir_enum direction);
    double get_coordinate() const { return coordinate_; }

private:
    double coordinate_ = 0.0;
    dir_enum direction_ = NORTH_EAST;
};

// The three texts and the toggle of one coordinate on the coordinates page.
struct GeoFields {
    std::string degrees, minutes, seconds; // seconds as "5.07"
    bool first_toggle = true;              // north or east
};
GeoFields geo_fields(double coordinate);
// Reads the fields back; a field that counts as blank reads as 0.
double geo_from_fields(const GeoFields& fields);
// Why the fields, read as geo_from_fields reads them, give no coordinate: more than
// `max_degrees` degrees in all, or minutes or seconds of 60 or more; one line per refused
// field, each beginning with `which` ("North-south"). Empty when they give one.
std::string geo_refusal(const GeoFields& fields, int max_degrees, const std::string& which);

// True when the text gives no number: empty, no digit, or a character other than white space,
// digits and '.'.
bool is_blank(const char* text);
