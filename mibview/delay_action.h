// DelayAction and its list: a column or row addition that arrives while a table viewer runs a
// request waits here and is carried out later, one per 100 ms tick, once the viewer is idle.
#pragma once

#include <X11/Intrinsic.h>

#include <chrono>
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

// The pending actions in arrival order and the one timer that drives them. A tick still pending
// when the viewer goes reaches no viewer.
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
    bool timerPending() const { return ticket_ != nullptr; }
    // Makes the tick again when it is long overdue (the viewer calls it as a request ends).
    void kick();

    // What a tick's timer carries: the list, or none once the list gave the tick up.
    struct Ticket {
        DelayActionList* list = nullptr;
    };

    static void delayTimerCB(XtPointer list, XtIntervalId*);
    void delayTimer();

private:
    void arm();
    void giveUpTicket();

    XtAppContext app_ = nullptr;
    Hooks hooks_;
    std::deque<std::unique_ptr<DelayAction>> actions_;
    // The pending tick. Its timer is never removed: a list that goes, or takes its tick for
    // lost, gives the ticket up, and the tick then finds no list.
    std::unique_ptr<Ticket> ticket_;
    std::chrono::steady_clock::time_point armed_;
};
