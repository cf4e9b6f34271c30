// Files the print tests read back, and the stand-in commands they put on PATH.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace guikit_testing {

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A shell script at `path` that runs `body`, executable by its owner.
inline void write_script(const std::filesystem::path &path, const std::string &body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace guikit_testing
