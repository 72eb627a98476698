// The longest stretch without a turn of the event loop during a command,
// seen from the event loop itself: every pass of the event dispatcher (a
// processEvents call, nested or not) counts as a turn, whoever makes it.
// The stretch runs from the start of one pass to the start of the next, so
// the time a pass itself takes (the repaint) counts too. Start before the
// command, Stop after it (and its repaint): the work before the first turn
// and after the last counts as well.
#pragma once

#include <QAbstractEventDispatcher>
#include <QObject>

#include <algorithm>
#include <chrono>

namespace bench {

class TGapMeter {
public:
    TGapMeter()
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        FAwake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { Turn(); });
        FBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { Turn(); });
    }
    ~TGapMeter()
    {
        QObject::disconnect(FAwake);
        QObject::disconnect(FBlock);
    }
    TGapMeter(const TGapMeter&) = delete;
    TGapMeter& operator=(const TGapMeter&) = delete;

    void Start()
    {
        FRunning = true;
        FLongest = 0;
        FTurns = 0;
        FLast = TClock::now();
    }
    // The longest stretch since Start, in milliseconds.
    double Stop()
    {
        Turn();
        FRunning = false;
        return FLongest;
    }
    long Turns() const { return FTurns; }

private:
    using TClock = std::chrono::steady_clock;

    void Turn()
    {
        if (!FRunning) return;
        const auto now = TClock::now();
        FLongest = std::max(FLongest, std::chrono::duration<double, std::milli>(now - FLast).count());
        FLast = now;
        ++FTurns;
    }

    QMetaObject::Connection FAwake;
    QMetaObject::Connection FBlock;
    bool FRunning = false;
    double FLongest = 0;
    long FTurns = 0;
    TClock::time_point FLast;
};

}  // namespace bench
