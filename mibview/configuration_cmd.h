// The Tools menu's "Configuration...": the object configuration tool for the current device's
// SNMP proxy agent.
#pragma once

#include "guikit/cmd.h"

#include <string>
#include <vector>

class GUIMisViewerApp;

class ConfigurationCmd : public NoUndoCmd {
public:
    ConfigurationCmd(const char* name, char active, GUIMisViewerApp* app)
        : NoUndoCmd(name, active), app_(app) {}
    const char* getClassName() const override { return "ConfigurationCmd"; }
    void doit() override;

    // The tool's argument vector: -host with QX_SERVER (else this machine's name), -snmp and
    // -name with the proxy agent of the device and community.
    static std::vector<std::string> arguments(const std::string& device,
                                              const std::string& community,
                                              const std::string& defaultCommunity);

private:
    GUIMisViewerApp* app_;
};
