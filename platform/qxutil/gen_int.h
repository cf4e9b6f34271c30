// GenInt: a source of consecutive integers (identifiers, invoke ids, counters).
#pragma once

class GenInt {
public:
    explicit GenInt(long first = 1) : next_(first) {}
    // The next integer; each call yields one more than the last.
    long next() { return next_++; }
    // The integer next() will yield, without taking it.
    long peek() const { return next_; }
    void reset(long first) { next_ = first; }

private:
    long next_;
};
