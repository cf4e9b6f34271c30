// Set 8 of "qx.cat", opened on first use.
#include "kp_messages.h"

#include "vqa/catalog.h"

#include <cstring>

namespace {

// Looks up numbered GUI texts in one shared message catalogue and vets those meant as printf
// formats before they are used.
constexpr int gui_set = 8;

const MessageCatalog &catalog() {
    static MessageCatalog cat("qx.cat");
    return cat;
}

} // namespace

const char *kp_message(int number, const char *default_text) {
    return catalog().get(gui_set, number, default_text);
}

const char *kp_format_message(int number, const char *default_text) {
    const char *text = kp_message(number, default_text);
    // "100%%" passes; "%d" or a second "%s" returns the default, as does a lone final '%', so p
    // never steps past the terminator.
    int conversions = 0;
    for (const char *p = text; (p = std::strchr(p, '%')) != nullptr; p += 2) {
        if (p[1] == '%')
            continue;
        if (p[1] != 's' || ++conversions > 1)
            return default_text;
    }
    return text;
}
