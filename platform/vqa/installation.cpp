// Installation: cached settings file behind the process environment.
#include "vqa/installation.h"

#include "vqa/config.h"
#include "vqa/debug.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

// Answers setting lookups from the process environment first and, where that has nothing, from a
// parsed copy of the settings file held in one Cache for the whole process. Lookups that reach the
// file, and requests for its path, hold the cache's lock while refresh brings the copy up to date
// and the result is copied into the values set.
struct Cache {
    std::mutex lock;
    std::string path;
    bool loaded = false;
    off_t size = -1;
    struct timespec mtime {};
    Config settings;
    std::string reported; // the last problem reported, so that it is reported once
    // Values handed out; never erased, so that returned pointers stay valid.
    std::set<std::string> values;
};

Cache& cache() {
    static Cache c;
    return c;
}

void refresh(Cache& c) {
    const char* env = std::getenv("QX_INSTALLATION_FILE");
    std::string path = env && *env ? env : Installation::default_file;
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    if (c.loaded && path == c.path && exists && st.st_size == c.size &&
        st.st_mtim.tv_sec == c.mtime.tv_sec && st.st_mtim.tv_nsec == c.mtime.tv_nsec)
        return;
    // A missing file is remembered as size -1, so lookups stop here until one appears.
    if (c.loaded && path == c.path && !exists && c.size < 0)
        return;
    c.path = path;
    c.loaded = true;
    // Recorded before the load, so a file that fails to load is not tried again until its path,
    // size or time changes.
    c.size = exists ? st.st_size : -1;
    c.mtime = exists ? st.st_mtim : timespec{};
    c.settings.load_text("");
    if (!exists)
        return;
    if (!c.settings.load(path.c_str())) {
        std::string problem = c.settings.get_error_string();
        if (problem != c.reported) {
            vqa_error_channel().print("Installation settings: %s\n", problem.c_str());
            c.reported = problem;
        }
    }
}

} // namespace

const char* Installation::getenv(const char* name) {
    if (!name || !*name)
        return nullptr;
    if (const char* v = std::getenv(name))
        return v;
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    refresh(c);
    const char* v = c.settings.fetch(name);
    if (!v)
        return nullptr;
    // Set nodes do not move on insertion. A setting that changes from a to b gains a second entry,
    // and a pointer handed out earlier still reads a.
    return c.values.insert(v).first->c_str();
}

const char* Installation::settings_file() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    refresh(c);
    return c.values.insert(c.path).first->c_str();
}
