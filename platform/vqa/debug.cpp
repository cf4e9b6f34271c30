// Debug channels: the list of named channels and the formatting of prints.
#include "vqa/debug.h"

#include "vqa/catalog.h"

#include <algorithm>
#include <mutex>

namespace {

// Keeps the list of named channels, formats and writes their prints, and serves numbered messages
// from one process-wide catalogue. A named channel enters the list in its constructor and leaves
// it in its destructor, under the registry's lock. Printing ends in write, which tests the switch
// again and flushes. Catalogue texts are fetched under a second lock, and one whose argument
// conversions differ from those of the default text gives way to the default.
struct Registry {
    std::mutex lock;
    std::vector<Debug*> channels;
};

// Built on first use, so channels built during static initialisation anywhere find it.
Registry& registry() {
    // A named static channel gets here from its constructor, so the registry is finished before
    // that channel and destroyed after it; the channel's destructor still needs the list.
    static Registry r;
    return r;
}

std::mutex& catalog_lock() {
    static std::mutex m;
    return m;
}

MessageCatalog& process_catalog() {
    static MessageCatalog catalog;
    return catalog;
}

// The argument conversions of a printf format, one letter class each, in order.
std::string conversions(const char* format) {
    // "%-5ld of %s" gives "lis": flags and width are skipped, 'l' is kept as a length, 'd' becomes
    // 'i', and 's' follows.
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        std::string length;
        for (; *p; ++p) {
            char c = *p;
            // A '*' takes an int argument of its own, so "%*d" gives "ii".
            if (c == '*') {
                out += 'i';
            } else if (c == 'h' || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'L' ||
                       c == 'q') {
                length += c;
            } else if (std::string_view("diouxXcC").find(c) != std::string_view::npos) {
                out += length + (c == 'c' ? 'i' : (c == 'd' || c == 'i' ? 'i' : 'u'));
                break;
            } else if (std::string_view("eEfFgGaA").find(c) != std::string_view::npos) {
                out += length + 'f';
                break;
            } else if (c == 's' || c == 'S') {
                out += length + 's';
                break;
            } else if (c == 'p') {
                out += 'p';
                break;
            } else if (c == 'n') {
                out += 'n';
                break;
            } else if (std::string_view("0123456789.#-+ '$").find(c) == std::string_view::npos) {
                out += '?';
                break;
            }
        }
        // The format ended inside a conversion; the outer loop's ++p would step past the NUL.
        if (!*p)
            break;
    }
    return out;
}

} // namespace

Debug::Debug(const char* name, bool on, FILE* stream)
    : name_(name ? name : ""), on_(on), stream_(stream ? stream : stderr) {
    if (!name_.empty()) {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        r.channels.push_back(this);
    }
}

Debug::Debug(FILE* stream, bool on) : on_(on), stream_(stream ? stream : stderr) {}

Debug::~Debug() {
    if (!name_.empty()) {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        std::erase(r.channels, this);
    }
}

void Debug::write(std::string_view text) {
    if (!is_on() || text.empty())
        return;
    fwrite(text.data(), 1, text.size(), stream_);
    fflush(stream_);
}

void Debug::print(const char* format, ...) {
    if (!is_on() || !format)
        return;
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void Debug::vprint(const char* format, va_list args) {
    if (!is_on() || !format)
        return;
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so formatting a second time needs this copy.
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the NUL: 511 characters still fit, while 512 take the second pass with a buffer
    // of 513.
    if (static_cast<size_t>(n) < sizeof small) {
        write(std::string_view(small, n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), format, again);
        big.resize(n);
        write(big);
    }
    va_end(again);
}

// The lock is released on return, so the caller must know that the channel found stays alive.
Debug* Debug::find(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (Debug* d : r.channels) {
        if (d->name_ == name)
            return d;
    }
    return nullptr;
}

bool Debug::set_by_name(std::string_view name, bool on) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    bool found = false;
    for (Debug* d : r.channels) {
        if (d->name_ == name) {
            d->set(on);
            found = true;
        }
    }
    return found;
}

std::vector<std::string> Debug::names() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<std::string> out;
    for (Debug* d : r.channels)
        out.push_back(d->name_);
    return out;
}

int DebugI18n::catalog_set = 1;

bool DebugI18n::set_catalog(const char* name, int flags) {
    std::lock_guard<std::mutex> g(catalog_lock());
    return process_catalog().open(name, flags);
}

// The text may lie in the open catalogue and then lasts until set_catalog replaces that catalogue;
// copy it to keep it longer.
const char* DebugI18n::message(int number, const char* default_text) {
    std::lock_guard<std::mutex> g(catalog_lock());
    const char* text = process_catalog().get(catalog_set, number, default_text);
    if (text != default_text && default_text && conversions(text) != conversions(default_text))
        return default_text;
    return text;
}

void DebugI18n::print(int number, const char* default_text, ...) {
    if (!is_on())
        return;
    std::string text;
    {
        // A copy, so that another thread may reopen the catalogue while this one formats.
        std::lock_guard<std::mutex> g(catalog_lock());
        const char* t = process_catalog().get(catalog_set, number, default_text);
        if (t != default_text && default_text && conversions(t) != conversions(default_text))
            t = default_text;
        // Null only when no catalogue is open and the default is null.
        if (!t)
            return;
        text = t;
    }
    va_list args;
    va_start(args, default_text);
    vprint(text.c_str(), args);
    va_end(args);
}

Debug& vqa_error_channel() {
    static Debug channel("vqa_error", true, stderr);
    return channel;
}

namespace {
// Builds the channel during static initialisation, so that set_by_name can find it before anything
// has been printed to it.
[[maybe_unused]] Debug& error_channel_at_start = vqa_error_channel();
}
