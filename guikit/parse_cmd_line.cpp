// Turns the program's arguments into flags with their values.
#include "guikit/parse_cmd_line.h"

FlagName::FlagName(const char* text) : name_(text ? text : "") {}

void FlagName::addValue(const char* value) {
    values_.emplace_back(value ? value : "");
}

const char* FlagName::getValue(int i) const {
    if (i < 0 || i >= entries()) {
        return nullptr;
    }
    return values_[static_cast<size_t>(i)].c_str();
}

ParseCmdLine::ParseCmdLine(int argc, char** argv) {
    int i = 1;
    while (i < argc) {
        // Only a word where a flag is expected can be misplaced: every later word that does not
        // begin with '-' is a value of the flag before it.
        if (argv[i] == nullptr || argv[i][0] != '-') {
            error = true;
            return;
        }
        flags.push_back(std::make_unique<FlagName>(argv[i]));
        FlagName& flag = *flags.back();
        ++i;
        while (i < argc && argv[i] != nullptr && argv[i][0] != '-') {
            flag.addValue(argv[i]);
            ++i;
        }
    }
}
