// Pending exceptions: the per-thread record, frames and the hook of dropped records.
#include "vqa/except.h"

#include "vqa/debug.h"

// Keeps one slot per thread for the pending failure and lets frames nest around it. Opening a
// frame sets the slot's record aside; closing it hands out the inner record and puts the outer one
// back. A guard then passes that inner record to a hook shared by all threads.
constinit thread_local PendingException* cur_except = nullptr;

namespace {

Debug& exceptions_channel() {
    static Debug channel("vqa_exceptions", false, stderr);
    return channel;
}

void default_hook(const PendingException& dropped) {
    Debug& ch = exceptions_channel();
    if (ch.is_on())
        ch.print("Dropped %s (kind %d): %s\n", dropped.name(), dropped.kind(), dropped.reason());
}

ExceptionHook hook = default_hook;

// Built before main runs, so that -debug finds the channel by name.
[[maybe_unused]] Debug& channel_at_start = exceptions_channel();

} // namespace

bool raise_except(PendingException* e) {
    if (!e)
        return false;
    if (cur_except)
        delete e;
    else
        cur_except = e;
    return false;
}

std::string failed_text(std::string_view expr, std::string_view source, int line) {
    std::string text = "Failed \"";
    text += expr;
    text += "\" in ";
    text += source;
    text += " line ";
    text += std::to_string(line);
    return text;
}

void clear_except() {
    delete cur_except;
    cur_except = nullptr;
}

std::unique_ptr<PendingException> take_except() {
    std::unique_ptr<PendingException> e(cur_except);
    cur_except = nullptr;
    return e;
}

ExceptionFrame::ExceptionFrame() : outer_(cur_except) { cur_except = nullptr; }

ExceptionFrame::~ExceptionFrame() { close(); }

std::unique_ptr<PendingException> ExceptionFrame::close() {
    // A second close, such as the destructor's after an explicit one, must leave the slot alone,
    // as it already belongs to the outer frame.
    if (!open_)
        return nullptr;
    open_ = false;
    std::unique_ptr<PendingException> inner = take_except();
    // Overwrites the slot unconditionally, so nested frames must close in reverse order of
    // opening.
    cur_except = outer_;
    return inner;
}

ExceptionHook set_exception_hook(ExceptionHook h) {
    ExceptionHook old = hook;
    hook = h ? h : default_hook;
    return old;
}

bool ExceptionGuard::end() {
    if (ended_)
        return caught_;
    ended_ = true;
    std::unique_ptr<PendingException> inner = frame_.close();
    caught_ = inner != nullptr;
    // The outer record is already back, so a failure raised by the hook itself counts against the
    // outer frame.
    if (inner)
        hook(*inner);
    return caught_;
}
