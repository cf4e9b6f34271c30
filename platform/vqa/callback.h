// Callback and SchedContext: a function with its client pointer, run in a scheduling context.
//
// A scheduling context names where a callback belongs; SchedContext::current is the one running
// now (the main context unless a callback of another context runs). Invoking a callback makes
// its context current for the call and drops, through the exception hook, any exception record
// the function leaves pending, so that a callback's failure does not leak into whoever ran it.
#pragma once

class SchedContext {
public:
    constexpr SchedContext() = default;
    constexpr explicit SchedContext(const char* name) : name_(name) {}
    SchedContext(const SchedContext&) = delete;
    SchedContext& operator=(const SchedContext&) = delete;

    const char* name() const { return name_; }

    // The context callbacks are being run in now.
    static SchedContext* current;
    // The process's main context, current outside every callback.
    static SchedContext main_context;

private:
    const char* name_ = "main";
};

class Callback {
public:
    using Function = void (*)(void* client, void* call_data);

    Callback() = default;
    // A callback of the context current at construction.
    Callback(Function function, void* client)
        : context_(SchedContext::current), function_(function), client_(client) {}
    Callback(SchedContext* context, Function function, void* client)
        : context_(context ? context : SchedContext::current), function_(function),
          client_(client) {}

    Function function() const { return function_; }
    void* client() const { return client_; }
    SchedContext* context() const { return context_; }
    explicit operator bool() const { return function_ != nullptr; }
    bool operator==(const Callback& other) const {
        return function_ == other.function_ && client_ == other.client_;
    }

    // Calls the function with the client and `call_data` (nothing for an empty callback).
    void invoke(void* call_data = nullptr) const;
    void operator()(void* call_data = nullptr) const { invoke(call_data); }

    // For the dispatcher and other C-style registries: `client` is a Callback*.
    static void trampoline(void* client, void* call_data);

private:
    SchedContext* context_ = SchedContext::current;
    Function function_ = nullptr;
    void* client_ = nullptr;
};
