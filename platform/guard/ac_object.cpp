// The access-control object of a daemon.
#include "guard/ac_object.h"

#include "guard/ace.h"
#include "vqa/installation.h"

#include <sys/stat.h>

// Follows symbolic links and yields false on any stat failure; an empty setting falls back to the
// default file.
bool ACObject::exists() const {
    const char* path = Installation::getenv(ACE::rules_setting);
    struct stat st {};
    return ::stat(path && *path ? path : ACE::default_rules_file, &st) == 0 && S_ISREG(st.st_mode);
}
