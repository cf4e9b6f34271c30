// DelayAction and its list: a column or row addition that arrives while a table viewer runs a
// request waits here and is carried out later, one per 100 ms tick, once the viewer is idle.
#pragma once

#include <X11/Intrinsic.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

struct DelayAction {
    // What the queued call is: addColumn, addColumns or addRow of the viewer.
    enum Kind { column = 0, classColumns = 1, agentRow = 2 };
    DelayAction(std::string text, int kind) : text(std::move(text)), kind(kind) {}
    std::string text;
    int kind;
};

// The pending actions in arrival order and the one timer that drives them; the timer goes with
// the list.
class DelayActionList {
public:
    struct Hooks {
        std::function<bool()> running; // the viewer runs a request now
        std::function<bool()> stopped; // the viewer's window is closing
        std::function<void(const DelayAction&)> run;
    };
    static constexpr unsigned long tick_ms = 100;

    DelayActionList() = default;
    DelayActionList(XtAppContext app, Hooks hooks) : app_(app), hooks_(std::move(hooks)) {}
    // Gives a default-made list its timer's context and its viewer; before the first insert.
    void bind(XtAppContext app, Hooks hooks) {
        app_ = app;
        hooks_ = std::move(hooks);
    }
    bool bound() const { return app_ != nullptr; }
    ~DelayActionList();
    DelayActionList(const DelayActionList&) = delete;
    DelayActionList& operator=(const DelayActionList&) = delete;

    // Appends the action; the first one of an empty list starts the timer.
    void insert(std::unique_ptr<DelayAction> action);
    std::size_t size() const { return actions_.size(); }
    bool timerPending() const { return timer_ != 0; }

    static void delayTimerCB(XtPointer list, XtIntervalId*);
    void delayTimer();

private:
    void arm();

    XtAppContext app_ = nullptr;
    Hooks hooks_;
    std::deque<std::unique_ptr<DelayAction>> actions_;
    XtIntervalId timer_ = 0;
};
