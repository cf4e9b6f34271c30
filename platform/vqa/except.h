// Pending exceptions: how the management API reports a failed step.
//
// A failing operation returns false and raises one exception record into the innermost open
// frame, unless one is pending there already (the first failure is the one that counts). The
// record of the innermost frame is `cur_except`, null when nothing is pending. Code that answers
// errors itself opens an ExceptionFrame (the outer record is saved and cleared), runs, reads the
// kind raised inside, and closes the frame (the inner record is freed, the outer restored). An
// ExceptionGuard is a frame whose record is reported to the exception hook and dropped at its end.
// The record is per thread; on the main thread it is the process's one record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Kind numbers of the records.
enum ExceptKind {
    EXCEPT_NONE = 0,
    EXCEPT_INVALID = 1,
    EXCEPT_RESOURCE_LIMIT = 2,
    EXCEPT_PROCESS_FAIL = 3,
    EXCEPT_NO_SUCH = 4,
    EXCEPT_WOULD_BLOCK = 5,
};

class PendingException {
public:
    static constexpr const char* default_reason = "No particular reason";

    explicit PendingException(std::string reason = {}) : reason_(std::move(reason)) {}
    virtual ~PendingException() = default;

    virtual int kind() const = 0;
    virtual const char* name() const = 0;
    // The reason text; "No particular reason" when none was given.
    const char* reason() const { return reason_.empty() ? default_reason : reason_.c_str(); }
    bool has_reason() const { return !reason_.empty(); }

private:
    std::string reason_;
};

#define QX_PENDING_EXCEPTION(cls, number)                                                          \
    class cls : public PendingException {                                                          \
    public:                                                                                        \
        static constexpr int kind_number = number;                                                 \
        using PendingException::PendingException;                                                  \
        int kind() const override { return number; }                                               \
        const char* name() const override { return #cls; }                                         \
    }
QX_PENDING_EXCEPTION(InvalidX, 1);
QX_PENDING_EXCEPTION(ResourceLimX, 2);
QX_PENDING_EXCEPTION(ProcessFailX, 3);
QX_PENDING_EXCEPTION(NoSuchX, 4);
QX_PENDING_EXCEPTION(WouldBlockX, 5);
#undef QX_PENDING_EXCEPTION

// The record pending in the innermost frame, owned by the frame; null when none.
extern thread_local constinit PendingException* cur_except;

inline bool except_pending() { return cur_except != nullptr; }
// The kind pending now; 0 when nothing is.
inline int except_kind() { return cur_except ? cur_except->kind() : EXCEPT_NONE; }

// Takes `e` over and makes it pending, unless a record is pending already (then `e` is freed).
// Always answers false, so that a failing operation can `return raise_except(...)`.
bool raise_except(PendingException* e);
template <class X>
bool raise_except(std::string reason = {}) {
    if (except_pending())
        return false;
    return raise_except(new X(std::move(reason)));
}
// Raises X with the text "Failed \"<expr>\" in <source> line <line>".
template <class X>
bool raise_failed(std::string_view expr, std::string_view source, int line);
std::string failed_text(std::string_view expr, std::string_view source, int line);

// Frees the pending record, if any.
void clear_except();
// Takes the pending record out of the frame; the caller owns it.
std::unique_ptr<PendingException> take_except();

class ExceptionFrame {
public:
    ExceptionFrame();
    // Frees what was raised inside (unless closed) and restores the outer record.
    ~ExceptionFrame();
    ExceptionFrame(const ExceptionFrame&) = delete;
    ExceptionFrame& operator=(const ExceptionFrame&) = delete;

    // What is pending inside the frame now.
    const PendingException* pending() const { return open_ ? cur_except : nullptr; }
    int kind() const { return open_ ? except_kind() : EXCEPT_NONE; }
    // Ends the frame: yields what was raised inside and restores the outer record.
    std::unique_ptr<PendingException> close();

private:
    PendingException* outer_;
    bool open_ = true;
};

// Receives each record a guard or a callback invocation drops.
using ExceptionHook = void (*)(const PendingException& dropped);
// Replaces the hook (null restores the default, which writes on the "vqa_exceptions" channel);
// returns the previous one.
ExceptionHook set_exception_hook(ExceptionHook hook);

class ExceptionGuard {
public:
    ExceptionGuard() = default;
    ~ExceptionGuard() { end(); }
    ExceptionGuard(const ExceptionGuard&) = delete;
    ExceptionGuard& operator=(const ExceptionGuard&) = delete;

    int kind() const { return frame_.kind(); }
    // Ends the guard: a record raised inside goes to the hook and is dropped. True when one was.
    bool end();
    // After end(): whether the guard caught a record.
    bool caught() const { return caught_; }

private:
    ExceptionFrame frame_;
    bool ended_ = false;
    bool caught_ = false;
};

template <class X>
bool raise_failed(std::string_view expr, std::string_view source, int line) {
    if (except_pending())
        return false;
    return raise_except(new X(failed_text(expr, source, line)));
}

// The source name of the reason texts: the file name without its directories.
constexpr const char* qx_source_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

// Raises X for the failed expression `expr` (not evaluated) at this file and line; yields false.
#define QX_FAIL(X, expr) raise_failed<X>(#expr, qx_source_name(__FILE__), __LINE__)
// The same with the expression's text given as a string.
#define QX_FAIL_TEXT(X, text) raise_failed<X>((text), qx_source_name(__FILE__), __LINE__)
// In a function returning bool: when `expr` is false, raise X for it and return false.
#define QX_CHECK(X, expr)                                                                          \
    do {                                                                                           \
        if (!(expr))                                                                               \
            return QX_FAIL(X, expr);                                                               \
    } while (0)
