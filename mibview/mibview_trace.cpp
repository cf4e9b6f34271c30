// The browser's diagnostic channel.
#include "mibview_trace.h"

#include <cstdlib>

// Sends lines to standard output once switched on, replacing the one remembered secret by its
// shown form.
Debug mibview_trace("mibview_trace", false, stdout);

namespace {
std::string secret_, shown_;
}

void mibview_trace_from_environment() {
    const char* v = std::getenv("QX_MIBVIEW_TRACE");
    if (v != nullptr && *v != '\0') {
        mibview_trace.on();
    }
}

void mibview_trace_mask(const std::string& secret, const std::string& shown) {
    // Equal texts leave nothing to hide, and an empty secret_ turns the replacing off.
    secret_ = secret == shown ? std::string() : secret;
    shown_ = shown;
}

void mibview_trace_line(const std::string& line) {
    if (!mibview_trace.is_on()) {
        return;
    }
    std::string text = line;
    if (!secret_.empty()) {
        // The search resumes behind the inserted text, so a shown form that contains the secret
        // cannot loop forever.
        for (std::size_t at = text.find(secret_); at != std::string::npos;
             at = text.find(secret_, at + shown_.size())) {
            text.replace(at, secret_.size(), shown_);
        }
    }
    mibview_trace.write(text + "\n");
}
