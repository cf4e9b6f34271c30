// Saved table definitions: one line per column (naming path, class, "document":name and True
// or False, each followed by a backspace). The reading is kept apart from the windows and the
// MIS, which it reaches through the reader's hooks.
#pragma once

#include <functional>
#include <istream>
#include <string>

namespace tabledef {

// Four fields (a run of backspaces is one separator), the third holding a colon, and a naming
// path of labels only (letters, digits, '-'), since its tokens become parts of MIS names.
bool validSyntax(const std::string& line);

// The seven backspace-separated fields of the column that a valid definition line adds.
std::string columnSpec(const std::string& line);

// The relative name of the object above the line's attribute: "/t=NULL" for each naming-path
// token but the last; empty for a path of one token.
std::string parentName(const std::string& line);

struct Reader {
    std::function<void()> newViewer;                      // before the first valid line
    std::function<bool(const std::string& parent)> holds; // the device has that object
    std::function<void(const std::string& spec)> addColumn;
    std::function<void()> syntaxError;
    // The running list of unsupported attributes, one line each.
    std::function<void(const std::string& text)> unsupported;
    // A line of that list: its two "%s" take the device and the attribute.
    std::string unsupportedFormat = "Device \"%s\" does not support attribute %s";
    std::string device;
};

// The format with its first "%s" replaced by `a` and its second by `b`, other text kept.
std::string fill(const std::string& format, const std::string& a, const std::string& b);

// Reads the lines of a definition: false after a syntax error. `opened` tells whether a viewer
// was opened.
bool read(std::istream& in, const Reader& reader, bool& opened);

} // namespace tabledef
