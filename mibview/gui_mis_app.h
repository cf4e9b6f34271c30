// GUIMisApp: a Motif application connected to the MIS: the command line, the login with
// retries, the MIS system name, and the end of the program when the connection is lost.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "guikit/application.h"
#include "guikit/parse_cmd_line.h"

#include <memory>
#include <string>

class GUIMisApp : public Application {
public:
    explicit GUIMisApp(const char* name);
    ~GUIMisApp() override;
    bool initAppSpecific(int* argc, char** argv) override;
    Widget createWorkArea() override = 0;
    // Prints the usage text to standard error and ends the program with status 1.
    virtual void usage() = 0;

    // The first option whose typed text begins `option` ("-h" selects "-help"); null when
    // none does.
    const FlagName* getFlag(const char* option) const;
    // The first value of an option; calls usage() when the option is given without one.
    // Null when the option is absent.
    const char* getFlagValue(const char* option);

    static void disconnectCB(void* clientData, void* event);
    static void connectFailCB(void* app);

    Platform platform;
    // The MIS system name with its double quotes.
    std::string misName;
    std::unique_ptr<ParseCmdLine> cmdLine;
    bool connected = false;
};
