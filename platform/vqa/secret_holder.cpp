// Core files and debugger attach turned off for processes with secrets.
#include "vqa/secret_holder.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace vqa {

void keep_secrets_from_dumps() {
    const char *wanted = std::getenv("QX_CORE_DUMPS");
    if (wanted && std::strcmp(wanted, "1") == 0) {
        return;
    }
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace vqa
