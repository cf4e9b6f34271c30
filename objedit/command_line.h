// The tool's option reader: a pattern of option names with their value counts, and a cursor
// over the command line that returns one option and its values at a time.
#pragma once

#include <string>
#include <vector>

class CommandLine {
public:
    // A value count that takes any number of values.
    static constexpr int any = 999;
    static constexpr int max_entries = 50;
    // What get_arg returns for a word that is no known option or has the wrong number of values.
    static constexpr const char* unknown = "####";

    // Starts at the word after the program name.
    CommandLine(char** argv, int argc);

    // Entries from a pattern: split at '|'; letters and '_' make the name, each ':' one value,
    // '*' any number of values; other characters are skipped. The number of entries (0 for
    // null); at most max_entries are kept.
    int set_args(const char* pattern);
    // The next option's name (its values then in optarg), `unknown`, or null when no word is
    // left. The name stays valid until the next call.
    const char* get_arg();

    // The values of the option returned last, separated by blanks.
    static std::string optarg;

private:
    struct Entry {
        std::string name;
        int count = 0;
    };
    std::vector<Entry> entries_;
    char** argv_;
    int cursor_ = 1;
    int left_;
    std::string name_;
};
