// Debug channels: named diagnostics that print only while switched on.
//
// A named channel joins a process-wide list when it is built, so that a program's debug option
// can switch channels on by name (Debug::set_by_name), including channels that libraries own.
// Each print is formatted first and written in one piece, then flushed, so that lines from
// several channels (or threads) do not mix and a log file is complete after a crash.
// DebugI18n adds numbered messages from the process's message catalogue.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class Debug {
public:
    // A named channel, on or off, writing to `stream` (stderr when null).
    explicit Debug(const char* name, bool on = false, FILE* stream = stderr);
    // An unnamed channel (not found by name), on from the start.
    explicit Debug(FILE* stream, bool on = true);
    virtual ~Debug();
    Debug(const Debug&) = delete;
    Debug& operator=(const Debug&) = delete;

    const std::string& name() const { return name_; }
    bool is_on() const { return on_.load(std::memory_order_relaxed); }
    explicit operator bool() const { return is_on(); }
    void on() { set(true); }
    void off() { set(false); }
    // Worker threads may print while the main thread switches: the flag is atomic.
    void set(bool on) { on_.store(on, std::memory_order_relaxed); }
    FILE* stream() const { return stream_; }
    void set_stream(FILE* stream) { stream_ = stream ? stream : stderr; }

    // printf-style; nothing is formatted while the channel is off.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* format, va_list args);
    // Writes the text as it stands.
    void write(std::string_view text);

    template <class T>
    Debug& operator<<(const T& value) {
        if (is_on()) {
            std::ostringstream s;
            s << value;
            write(s.str());
        }
        return *this;
    }
    Debug& operator<<(std::ostream& (*manip)(std::ostream&)) {
        if (is_on()) {
            std::ostringstream s;
            manip(s);
            write(s.str());
        }
        return *this;
    }

    // The first channel of that name, or null.
    static Debug* find(std::string_view name);
    // Switches every channel of that name; false when there is none.
    static bool set_by_name(std::string_view name, bool on);
    // The names of all named channels, in the order they were built.
    static std::vector<std::string> names();

private:
    std::string name_;
    std::atomic<bool> on_;
    FILE* stream_;
};

class DebugI18n : public Debug {
public:
    using Debug::Debug;

    // Opens the process's message catalogue `name` (catopen flags `flags`), replacing the one
    // open before; false when it cannot be opened (messages then print their default texts).
    static bool set_catalog(const char* name, int flags);
    // The set that numbered messages are taken from.
    static int catalog_set;

    using Debug::print;
    // Prints message `number` of the catalogue set, or `default_text` when the catalogue lacks
    // it, formatted like printf with the further arguments. A catalogue text whose conversions
    // differ from the default's is not used, so that a bad catalogue cannot misread arguments.
    void print(int number, const char* default_text, ...);
    // The text print would format, without printing.
    static const char* message(int number, const char* default_text);
};

// The management API's own channel for problems it cannot report otherwise (on, stderr).
Debug& vqa_error_channel();
