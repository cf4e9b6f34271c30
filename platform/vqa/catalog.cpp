// MessageCatalog over catopen/catgets.
#include "vqa/catalog.h"

#include "vqa/installation.h"

#include <cstdlib>
#include <cstring>

namespace {
// Finds, opens and reads one message catalogue, with a null catd_ for "none open" where catopen
// itself reports failure as -1. open closes the old catalogue first, so after a failed open
// nothing is held and get falls back to the default text.
const nl_catd failed_catd = reinterpret_cast<nl_catd>(-1);

nl_catd try_open(const char* path, int flags) {
    nl_catd c = catopen(path, flags);
    return c == failed_catd ? nullptr : c;
}
} // namespace

std::string MessageCatalog::directory() {
    const char* dir = Installation::getenv("QX_NLS_DIR");
    if (dir && *dir)
        return dir;
    const char* home = Installation::getenv("QX_HOME");
    return std::string(home && *home ? home : default_home) + "/lib/nls";
}

bool MessageCatalog::open(const char* name, int flags) {
    close();
    if (!name || !*name)
        return false;
    if (std::strchr(name, '/')) {
        catd_ = try_open(name, flags);
        if (catd_)
            path_ = name;
        return catd_ != nullptr;
    }
    const char* nlspath = std::getenv("NLSPATH");
    if (nlspath && *nlspath) {
        // path_ stays empty here, since catopen does not tell which file its search found.
        catd_ = try_open(name, flags);
        if (catd_)
            return true;
    }
    std::string path = directory() + "/" + name;
    catd_ = try_open(path.c_str(), flags);
    if (catd_)
        path_ = path;
    return catd_ != nullptr;
}

void MessageCatalog::close() {
    if (catd_)
        catclose(catd_);
    catd_ = nullptr;
    path_.clear();
}

const char* MessageCatalog::get(int set, int number, const char* default_text) const {
    // A null default comes back as null here, but as an empty string when an open catalogue lacks
    // the message.
    if (!catd_)
        return default_text;
    // catgets wants a non-const default; it hands that pointer back unchanged when missing.
    return catgets(catd_, set, number, const_cast<char*>(default_text ? default_text : ""));
}
