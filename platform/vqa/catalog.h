// MessageCatalog: one open message catalogue (POSIX catopen/catgets), closed by its destructor.
//
// A name with a '/' is a path. Any other name is looked for through NLSPATH when that is set,
// then in the catalogue directory: the installation setting QX_NLS_DIR, else lib/nls under the
// installation root QX_HOME (/opt/DOVEvozu/qx when unset). A missing catalogue or message yields
// the caller's default text.
#pragma once

#include <nl_types.h>

#include <string>

class MessageCatalog {
public:
    static constexpr const char* default_home = "/opt/DOVEvozu/qx";

    MessageCatalog() = default;
    explicit MessageCatalog(const char* name, int flags = 0) { open(name, flags); }
    ~MessageCatalog() { close(); }
    MessageCatalog(const MessageCatalog&) = delete;
    MessageCatalog& operator=(const MessageCatalog&) = delete;

    // Closes the catalogue held, then opens `name`; false when it cannot be found.
    bool open(const char* name, int flags = 0);
    void close();
    bool is_open() const { return catd_ != nullptr; }
    // Where the open catalogue was found (empty when none is open, or when NLSPATH found it).
    const std::string& path() const { return path_; }

    // Message `number` of set `set`, or `default_text` when the catalogue or the message is
    // missing. The text stays valid until the catalogue is closed.
    const char* get(int set, int number, const char* default_text) const;

    // The directory searched for names without a '/'.
    static std::string directory();

private:
    nl_catd catd_ = nullptr;
    std::string path_;
};
