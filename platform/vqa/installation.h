// Installation: the installation environment, the process environment first and then the
// installation settings file.
//
// The settings file has the syntax of Config. Its path is the environment variable
// QX_INSTALLATION_FILE, else /etc/opt/DOVEvozu/qx/conf/installation; a missing file simply holds
// no settings. The file is read again when its path, size or modification time changes.
#pragma once

class Installation {
public:
    static constexpr const char* default_file = "/etc/opt/DOVEvozu/qx/conf/installation";

    // The value of setting `name`, or null when neither the environment nor the file has it.
    // The text stays valid for the life of the process.
    static const char* getenv(const char* name);
    // The path of the settings file in use.
    static const char* settings_file();
};
