// ParseCmdLine: the program's arguments as flags ("-name") in command-line order, each with the
// words that follow it up to the next flag.
#pragma once

#include <memory>
#include <string>
#include <vector>

class FlagName {
public:
    explicit FlagName(const char* text);

    void addValue(const char* value);
    bool isNull() const { return values_.empty(); }
    int entries() const { return static_cast<int>(values_.size()); }
    // The i-th value; NULL when i is not below entries().
    const char* getValue(int i) const;
    const char* getName() const { return name_.c_str(); }

private:
    std::string name_;
    std::vector<std::string> values_;
};

class ParseCmdLine {
public:
    ParseCmdLine(int argc, char** argv);

    // Set when an argument stood where a flag was expected; parsing stopped there.
    bool error = false;
    // In command-line order; a flag given twice is listed twice.
    std::vector<std::unique_ptr<FlagName>> flags;
};
