// The poll engine's counting, apart from its timer: a pass on the tick at which the counter
// first exceeds 2.5 times the rate (so passes are floor(2.5 * rate) + 2 ticks apart), and the
// indicator's colour index running 1, 2, 3, 4, 3, 2, 1, 0, 1, ... one step per tick.
#pragma once

struct PollClock {
    int rate = 1;    // seconds, as the poll popup's scale gives it
    int counter = 0; // ticks since the last pass
    int blinkIndex = 0;
    char blinkUp = 1;

    // Polling starts: the first tick runs a pass at once.
    void start() { counter = 10000; }
    // One tick's count: true when a pass is due now (the counter then starts again at 0).
    bool tick() {
        if (double(counter) > 2.5 * double(rate)) {
            counter = 0;
            return true;
        }
        ++counter;
        return false;
    }
    // The indicator's next colour, 0 to 4.
    int advanceBlink() {
        if (blinkUp) {
            if (++blinkIndex == 5) {
                blinkIndex = 3;
                blinkUp = 0;
            }
        } else if (--blinkIndex < 0) {
            blinkIndex = 1;
            blinkUp = 1;
        }
        return blinkIndex;
    }
};
