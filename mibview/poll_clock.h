// The poll engine's counting, apart from its timer: a pass on the tick at which the counter
// first exceeds 2.5 times the rate (so passes are floor(2.5 * rate) + 2 ticks apart), and the
// indicator's colour index running 1, 2, 3, 4, 3, 2, 1, 0, 1, ... one step per tick.
#pragma once

namespace pollclock {

// The counter polling starts with, so that its first tick runs a pass at once.
inline constexpr int start_count = 10000;

// One tick's count: true when a pass is due now, the counter then starting again at 0.
inline bool due(int& counter, int rate) {
    if (double(counter) > 2.5 * double(rate)) {
        counter = 0;
        return true;
    }
    ++counter;
    return false;
}

// The indicator's next colour, 0 to 4.
inline int nextBlink(int& index, char& up) {
    if (up) {
        if (++index == 5) {
            index = 3;
            up = 0;
        }
    } else if (--index < 0) {
        index = 1;
        up = 1;
    }
    return index;
}

} // namespace pollclock
