// What an animation shows over one pass: the logical screen after every
// painted frame, with the time the painter then waits before the next one.
// Two animations look the same when their timelines (consecutive equal
// pictures merged) are equal pixel for pixel and hundredth for hundredth.
//
// Header-only and free of the test framework, so that the fuzz targets share
// it with the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFPainter.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/Bitmap.h"

// The time of a picture that stays on the screen with no wait behind it: a
// still image, or a pass that ends after its first frame, where the painter
// has no other frame to go on to.
inline constexpr int32_t kShownToTheEnd = -1;

struct TComposedStep {
    // 24-bit pixels of the logical screen, rows top first, red, green, blue.
    std::vector<uint8_t> rgb;
    // How long the picture is shown, in GIF delay units (hundredths at 100 %
    // speed), or kShownToTheEnd.
    int32_t hundredths = 0;
};

struct TComposedTimeline {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TComposedStep> steps;
};

namespace composed_steps_detail {

inline constexpr int kRgbBytes = 3;

// Time passes only while the painter waits, and every millisecond it waits is
// counted: the sleeps of a painter without a thread (and the waits of a
// threaded one, should one be made).
class TRecordingClock final : public TPainterClock {
public:
    korvane::win::DWORD Now() override { return now_; }
    void Sleep(korvane::win::DWORD ms) override { Pass(ms); }
    korvane::win::DWORD WaitForWake(korvane::win::HANDLE, korvane::win::DWORD ms) override {
        Pass(ms == korvane::win::INFINITE ? 0 : ms);
        return korvane::win::WAIT_TIMEOUT;
    }
    // The milliseconds waited since the last call.
    uint64_t TakeWaited() { return std::exchange(waited_, 0); }

private:
    void Pass(korvane::win::DWORD ms) {
        now_ += ms;
        waited_ += ms;
    }
    korvane::win::DWORD now_ = 0;
    uint64_t waited_ = 0;
};

// The drawing settings and handlers ComposeOnePass sets, given back on every
// way out: the handlers refer to the composing call's locals.
class TDrawSettingsGuard {
public:
    explicit TDrawSettingsGuard(TGIFImage& image)
        : image_(image),
          flags_(image.DrawFlags),
          speed_(image.SpeedPercent),
          backdrop_(image.BackdropColor),
          before_(image.BeforeFrameHandler),
          after_(image.AfterFrameHandler) {}
    ~TDrawSettingsGuard() {
        image_.DrawFlags = flags_;
        image_.SpeedPercent = speed_;
        image_.BackdropColor = backdrop_;
        image_.BeforeFrameHandler = before_;
        image_.AfterFrameHandler = after_;
    }
    TDrawSettingsGuard(const TDrawSettingsGuard&) = delete;
    TDrawSettingsGuard& operator=(const TDrawSettingsGuard&) = delete;

private:
    TGIFImage& image_;
    TGIFDrawOptions flags_;
    int32_t speed_;
    TColor backdrop_;
    TNotifyEvent before_;
    TNotifyEvent after_;
};

inline std::vector<uint8_t> ScreenPixels(TBitmap& screen) {
    const int width = screen.GetWidth();
    const int height = screen.GetHeight();
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * kRgbBytes);
    for (int y = 0; y < height; ++y) {
        // 24-bit rows hold blue, green, red.
        const auto* row = static_cast<const uint8_t*>(screen.ScanLine(y));
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * kRgbBytes;
        for (int x = 0; x < width; ++x) {
            out[x * kRgbBytes + 0] = row[x * kRgbBytes + 2];
            out[x * kRgbBytes + 1] = row[x * kRgbBytes + 1];
            out[x * kRgbBytes + 2] = row[x * kRgbBytes + 0];
        }
    }
    return rgb;
}

inline int32_t ToHundredths(uint64_t ms) {
    // At 100 % speed every wait is a whole number of delay units.
    return static_cast<int32_t>((ms + kPainterDelayUnitMs / 2) / kPainterDelayUnitMs);
}

inline std::string Hex(const std::vector<uint8_t>& rgb, size_t pixel) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[pixel * kRgbBytes], rgb[pixel * kRgbBytes + 1],
                  rgb[pixel * kRgbBytes + 2]);
    return text;
}

inline std::string TimeText(int32_t hundredths) {
    return hundredths == kShownToTheEnd ? std::string("to the end") : std::to_string(hundredths);
}

inline std::string Durations(const TComposedTimeline& timeline) {
    std::string text = "[";
    for (size_t i = 0; i < timeline.steps.size(); ++i) {
        if (i > 0) text += ", ";
        text += TimeText(timeline.steps[i].hundredths);
    }
    return text + "]";
}

}  // namespace composed_steps_detail

// The backdrop the screen starts with: the GIF's background colour when it
// has a global colour table, white otherwise.
inline TColor ComposedBackdrop(TGIFImage& image) {
    return image.GlobalColorTable()->ColorCount() > 0 ? image.BackgroundColor() : clWhite;
}

// One pass of the animation on a 24-bit bitmap of the logical screen filled
// with the backdrop, composed exactly as `gifkit frames --composed` does it:
// a painter without a thread that draws straight onto the bitmap, with
// transparency and the image's dither flags. Time passes only while the
// painter waits, and every step gets the time the painter then waits: no
// control extension or a delay of 0 means 10 units, 1 and 2 mean 3, and, as
// for every painter without a thread, more than 1000 means 1000. An
// optimisation that merges delays beyond that shows here as the shorter
// picture this painter then really shows.
//
// After the frame that ends the pass the painter would stop without waiting.
// It is sent back to frame 0 instead, so that it waits the last frame's delay
// as it does before another pass, and it is stopped before it paints again:
// the last step gets its time too. The wait in front of the first frame
// (one unit, so that the painter yields once) is no part of the animation.
//
// A still image is drawn without a painter and has no time; a pass that
// paints nothing leaves the backdrop on the screen; a screen without extent
// shows nothing. Each gives one step shown to the end. A failure of the
// drawing propagates.
inline TComposedTimeline ComposeOnePass(TGIFImage& image, TColor backdrop) {
    using namespace composed_steps_detail;
    TComposedTimeline result;
    result.width = image.GetWidth();
    result.height = image.GetHeight();
    // A screen without extent shows nothing, whatever its frames hold (a
    // still image would still try to draw its frame onto no area).
    if (result.width <= 0 || result.height <= 0) {
        result.steps.push_back(TComposedStep{{}, kShownToTheEnd});
        return result;
    }
    CheckDrawingArea(result.width, result.height);
    TBitmap screen;
    screen.SetPixelFormat(pf24bit);
    screen.SetSize(result.width, result.height);
    screen.Canvas()->Brush()->SetColor(backdrop);
    screen.Canvas()->FillRect(korvane::win::Rect(0, 0, result.width, result.height));

    const TDrawSettingsGuard settings(image);
    image.BackdropColor = backdrop;
    image.SpeedPercent = kDefaultSpeedPercent;
    image.DrawFlags = static_cast<TGIFDrawOptions>(dfUseTransparency | dfPlayAnimation | dfDrawOnTarget |
                                                   (image.DrawFlags & (dfAllowDither | dfDitherPaletteOnly)));
    TRecordingClock clock;
    bool measuringLast = false;
    image.AfterFrameHandler = [&](TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        const uint64_t waited = clock.TakeWaited();
        if (!result.steps.empty()) result.steps.back().hundredths = ToHundredths(waited);
        result.steps.push_back(TComposedStep{ScreenPixels(screen), kShownToTheEnd});
        const int32_t next = painter->ActiveFrame + 1;
        const bool passEnds = next >= image.FrameCount() || image.FrameAt(next)->IsEmpty();
        if (passEnds && painter->ActiveFrame != 0) {
            painter->ActiveFrame = 0;
            measuringLast = true;
        }
    };
    image.BeforeFrameHandler = [&](TObject* sender) {
        if (!measuringLast) return;
        result.steps.back().hundredths = ToHundredths(clock.TakeWaited());
        static_cast<TGIFPainter*>(sender)->RequestStop();
    };
    {
        const TPainterClockInstallation installation(&clock);
        image.Draw(screen.Canvas(), korvane::win::Rect(0, 0, result.width, result.height));
    }
    if (result.steps.empty()) result.steps.push_back(TComposedStep{ScreenPixels(screen), kShownToTheEnd});
    return result;
}

// The steps as the eye sees them: a step shown for no time is never seen and
// goes (the painter waits at least the minimum delay after every frame, so
// this only matters to steps made by other means), and consecutive equal
// pictures become one, shown for the sum of their times.
inline TComposedTimeline Timeline(const TComposedTimeline& steps) {
    TComposedTimeline merged{steps.width, steps.height, {}};
    for (const TComposedStep& step : steps.steps) {
        if (step.hundredths == 0) continue;
        if (!merged.steps.empty() && merged.steps.back().rgb == step.rgb) {
            TComposedStep& last = merged.steps.back();
            if (last.hundredths == kShownToTheEnd || step.hundredths == kShownToTheEnd)
                last.hundredths = kShownToTheEnd;
            else
                last.hundredths += step.hundredths;
            continue;
        }
        merged.steps.push_back(step);
    }
    return merged;
}

// Empty when the two timelines look the same; otherwise where they part: the
// first differing step, its start time, and its first differing pixel. A
// timeline of one picture shows it at every moment, however long the pass,
// so its time is not compared.
inline std::string DescribeTimelineDifference(const TComposedTimeline& expected, const TComposedTimeline& actual) {
    using namespace composed_steps_detail;
    if (expected.width != actual.width || expected.height != actual.height)
        return "screen " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    const bool still = expected.steps.size() == 1 && actual.steps.size() == 1;
    const std::string summary =
        "; expected times " + Durations(expected) + ", got " + Durations(actual);
    int64_t start = 0;
    const size_t common = std::min(expected.steps.size(), actual.steps.size());
    for (size_t i = 0; i < common; ++i) {
        const TComposedStep& e = expected.steps[i];
        const TComposedStep& a = actual.steps[i];
        const std::string where = "step " + std::to_string(i) + " (from " + std::to_string(start) + " hundredths)";
        if (e.rgb != a.rgb) {
            const auto mismatch = std::mismatch(e.rgb.begin(), e.rgb.end(), a.rgb.begin());
            const size_t pixel = static_cast<size_t>(mismatch.first - e.rgb.begin()) / kRgbBytes;
            const size_t width = static_cast<size_t>(std::max(expected.width, 1));
            return where + ": pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) +
                   ") is " + Hex(a.rgb, pixel) + ", expected " + Hex(e.rgb, pixel) + summary;
        }
        if (!still && e.hundredths != a.hundredths)
            return where + ": shown for " + TimeText(a.hundredths) + " hundredths, expected " +
                   TimeText(e.hundredths) + summary;
        start += std::max(e.hundredths, 0);
    }
    if (expected.steps.size() != actual.steps.size())
        return std::to_string(actual.steps.size()) + " pictures, expected " + std::to_string(expected.steps.size()) +
               "; they part after " + std::to_string(start) + " hundredths" + summary;
    return {};
}
