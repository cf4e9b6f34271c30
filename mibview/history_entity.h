// HistoryEntity: a device and community whose proxy agent lives under another MIS system than
// the login's.
#pragma once

#include <string>

class HistoryEntity {
public:
    HistoryEntity(const std::string& device, const std::string& community,
                  const std::string& system)
        : device(device), community(community), system(system) {}
    std::string device;
    std::string community;
    // The quoted MIS system name.
    std::string system;
};
