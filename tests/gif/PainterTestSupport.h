// Helpers for the painter and drawing tests: animations built by program, a
// clock that only moves when a painter waits, and a pump that runs the main
// thread's hand-overs until an image's painters are gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainter.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Bitmap.h"

namespace painter_test {

// Global colour table of every test animation.
inline constexpr TColor kPalette[] = {clBlack, clRed, clLime, clBlue, clWhite, clYellow};
enum ColorIndex : uint8_t { kBlack, kRed, kLime, kBlue, kWhite, kYellow };

inline constexpr int kNoControl = -1;
inline constexpr int kOpaque = -1;

struct FrameSpec {
    uint16_t left = 0, top = 0, width = 1, height = 1;
    uint8_t color = kRed;
    int delay = kNoControl;  // hundredths; kNoControl: no Graphic Control Extension
    uint8_t disposal = fdKeep;
    int transparentIndex = kOpaque;
    int loopCount = -1;  // >= 0: a loop extension in front of the frame
    bool empty = false;  // a frame without pixels
    // Pixel overrides within the frame: (x, y, index).
    std::vector<std::array<uint16_t, 3>> pixels{};
};

inline std::unique_ptr<TGIFImage> MakeAnimation(uint16_t width, uint16_t height, const std::vector<FrameSpec>& specs) {
    auto image = std::make_unique<TGIFImage>();
    image->ImageHeader()->SetLogicalWidth(width);
    image->ImageHeader()->SetLogicalHeight(height);
    for (TColor color : kPalette) image->GlobalColorTable()->AppendColor(color);
    for (const FrameSpec& shape : specs) {
        auto frame = std::make_unique<TGIFSubImage>(image.get());
        TGIFSubImage* f = frame.get();
        if (shape.loopCount >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(f);
            loop->SetLoopCount(static_cast<uint16_t>(shape.loopCount));
            f->Extensions()->AppendItem(std::move(loop));
        }
        if (shape.delay != kNoControl) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(f);
            control->SetDelayTime(static_cast<uint16_t>(shape.delay));
            control->SetDisposalMethod(static_cast<FrameDisposal>(shape.disposal));
            if (shape.transparentIndex != kOpaque) {
                control->SetTransparentIndex(static_cast<uint8_t>(shape.transparentIndex));
                control->SetTransparentFlag(true);
                f->SetIsTransparent(true);
            }
            f->Extensions()->AppendItem(std::move(control));
        }
        if (!shape.empty) {
            f->PlaceFrame(shape.left, shape.top, shape.width, shape.height);
            std::fill(f->IndexData(), f->IndexData() + f->IndexDataSize(), shape.color);
            for (const auto& p : shape.pixels) f->IndexData()[p[1] * shape.width + p[0]] = static_cast<uint8_t>(p[2]);
        }
        image->FrameList()->AppendItem(std::move(frame));
    }
    return image;
}

// Time moves only when a painter sleeps or waits. A wait at least as long as
// kBlockingWait (or without limit) really blocks on the wake event, so that
// only RequestStop ends it.
class TFakeClock : public TPainterClock {
public:
    static constexpr korvane::win::DWORD kBlockingWait = 600000;

    korvane::win::DWORD Now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void Sleep(korvane::win::DWORD ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ms == 0) return;
        sleeps_.push_back(ms);
        now_ += ms;
    }
    korvane::win::DWORD WaitForWake(korvane::win::HANDLE event, korvane::win::DWORD ms) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waits_.push_back(ms);
            if (ms < kBlockingWait) {
                now_ += ms;
                return korvane::win::WAIT_TIMEOUT;
            }
            blocked_ = true;
        }
        const korvane::win::DWORD result = korvane::win::WaitForSingleObject(event, korvane::win::INFINITE);
        std::lock_guard<std::mutex> lock(mutex_);
        blocked_ = false;
        return result;
    }
    // Runs the main thread's hand-overs until a painter is held in a blocking
    // wait; false when none got there within a generous guard time.
    bool WaitUntilBlocked() {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < guard) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (blocked_) return true;
            }
            CheckSynchronize(5);
        }
        return false;
    }
    std::vector<korvane::win::DWORD> Waits() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }
    std::vector<korvane::win::DWORD> Sleeps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }

private:
    std::mutex mutex_;
    korvane::win::DWORD now_ = 5000;
    bool blocked_ = false;
    std::vector<korvane::win::DWORD> waits_;
    std::vector<korvane::win::DWORD> sleeps_;
};

inline int32_t PainterCount(TGIFImage& image) {
    const TThreadList::Locked list(*image.PainterList());
    return list->Count();
}

// Runs hand-overs until the image has no painter left (a guard of ten
// seconds turns a hang into a failure), then the pending self-deletions.
inline void PumpUntilIdle(TGIFImage& image) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PainterCount(image) != 0) {
        if (std::chrono::steady_clock::now() > guard) {
            ADD_FAILURE() << "painters still running";
            return;
        }
        CheckSynchronize(5);
    }
    while (CheckSynchronize(20)) {
    }
}

// A bitmap of the given size filled with one colour.
inline std::unique_ptr<TBitmap> MakeTarget(int width, int height, TColor fill) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas()->Brush()->SetColor(fill);
    bitmap->Canvas()->FillRect(korvane::win::Rect(0, 0, width, height));
    return bitmap;
}

inline TGIFPainter* AsPainter(TObject* sender) { return static_cast<TGIFPainter*>(sender); }

// Installs a fake clock for the test's painters.
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override { SetPainterClock(&clock); }
    void TearDown() override {
        while (CheckSynchronize(0)) {
        }
        SetPainterClock(nullptr);
    }
    TFakeClock clock;
};

}  // namespace painter_test
