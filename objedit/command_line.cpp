// The option reader of qx_objedit.
#include "command_line.h"

#include <cctype>

std::string CommandLine::optarg;

CommandLine::CommandLine(char** argv, int argc) : argv_(argv), left_(argc > 0 ? argc - 1 : 0) {}

int CommandLine::set_args(const char* pattern) {
    entries_.clear();
    if (pattern == nullptr)
        return 0;
    Entry e;
    auto finish = [&] {
        if (static_cast<int>(entries_.size()) < max_entries)
            entries_.push_back(e);
        e = Entry{};
    };
    for (const char* p = pattern; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '|')
            finish();
        else if (std::isalpha(c) || c == '_')
            e.name += static_cast<char>(c);
        else if (c == ':')
            ++e.count;
        else if (c == '*')
            e.count = any;
    }
    finish();
    return static_cast<int>(entries_.size());
}

const char* CommandLine::get_arg() {
    if (left_ <= 0)
        return nullptr;
    const char* word = argv_[cursor_];
    // The first character is not examined: it is the '-' of every option word.
    const std::string key = word[0] != '\0' ? word + 1 : "";
    const Entry* found = nullptr;
    for (const Entry& e : entries_) {
        if (e.name == key) {
            found = &e;
            break;
        }
    }
    if (found == nullptr)
        return unknown;
    ++cursor_;
    --left_;
    name_ = found->name;

    optarg.clear();
    int values = 0;
    while (left_ > 0 && argv_[cursor_][0] != '-') {
        optarg += argv_[cursor_];
        ++cursor_;
        --left_;
        ++values;
        // An option of any count keeps the blank after its last value when another word
        // follows; the start-up removes it.
        if (left_ > 0 && values < found->count)
            optarg += ' ';
    }
    if (values == found->count || found->count == any)
        return name_.c_str();
    return unknown;
}
