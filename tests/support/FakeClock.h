// A clock for tests: sleeping only moves time on, and every reading of the tick counter
// moves it on by a set step, so busy loops end without real waiting.
#pragma once

#include "umcClock.h"

#include <QCoreApplication>
#include <vector>

namespace kesto::test {

class FakeClock : public TmcClock {
public:
    std::uint32_t now = 1000;
    std::uint32_t tickStep = 1;
    std::vector<int> sleeps;

    void Sleep(int Milliseconds) override
    {
        sleeps.push_back(Milliseconds);
        now += static_cast<std::uint32_t>(Milliseconds);
    }
    std::uint32_t GetTickCount() override
    {
        const std::uint32_t t = now;
        now += tickStep;
        return t;
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    int totalSleptMs() const
    {
        int total = 0;
        for (int s : sleeps)
            total += s;
        return total;
    }
};

} // namespace kesto::test
