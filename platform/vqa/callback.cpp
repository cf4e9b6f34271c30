// Callback invocation in its scheduling context.
#include "vqa/callback.h"

#include "vqa/except.h"

// Runs a callback's function with the callback's own context current and puts the caller's context
// back afterwards, so that calls can nest.
SchedContext SchedContext::main_context;
SchedContext* SchedContext::current = &SchedContext::main_context;

void Callback::invoke(void* call_data) const {
    if (!function_)
        return;
    // Declared before the guard, so destroyed after it: the outer context returns last.
    struct Restore {
        SchedContext* outer = SchedContext::current;
        ~Restore() { SchedContext::current = outer; }
    } restore;
    if (context_)
        SchedContext::current = context_;
    ExceptionGuard guard;
    function_(client_, call_data);
}

void Callback::trampoline(void* client, void* call_data) {
    if (client)
        static_cast<const Callback*>(client)->invoke(call_data);
}
