// Watches the X server from a connection of its own, on a thread of its own,
// for a balloon: a viewable override-redirect window whose top is at a given
// row. It does not touch GTK, so it keeps looking while the main thread sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class TBalloonWatcher {
public:
    TBalloonWatcher(int top, uint32_t bodyColor);
    ~TBalloonWatcher();
    TBalloonWatcher(const TBalloonWatcher&) = delete;
    TBalloonWatcher& operator=(const TBalloonWatcher&) = delete;

    // A balloon was seen with the body colour (0xRRGGBB) painted.
    bool SeenPainted() const { return seenPainted_; }
    // A balloon is on the screen at the latest look.
    bool SeenNow() const { return seenNow_; }

private:
    void Run();

    const int top_;
    const uint32_t bodyColor_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seenPainted_{false};
    std::atomic<bool> seenNow_{true};
    std::thread thread_;
};
