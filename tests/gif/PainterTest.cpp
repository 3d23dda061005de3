// The animation painter: frame timing against a fake clock, passes and loop
// extensions, handlers, stopping, failures, and the compose buffers' surfaces
// checked on the target's pixels.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <numeric>
#include <stdexcept>

#include "PainterTestSupport.h"
#include "platform/rtl/Messages.h"

using namespace korvane::win;

using namespace painter_test;

namespace {

// The two sets differ only in dfThreaded, so a case run with both compares waiting on the
// painter's own thread with sleeping inside the drawing call. dfRepeat lets a loop extension
// count; without it one pass is played.
constexpr TGIFDrawOptions kThreadedPlay = dfThreaded | dfUseTransparency | dfPlayAnimation | dfRepeat;
constexpr TGIFDrawOptions kUnthreadedPlay = dfUseTransparency | dfPlayAnimation | dfRepeat;

// What the handlers saw, in order. Handlers run on the main thread only.
struct Trace {
    std::vector<int32_t> frames;  // ActiveFrame at each BeforeFrameHandler
    std::vector<DWORD> times;     // clock at each BeforeFrameHandler
    int starts = 0, repeats = 0, finishes = 0;
    // Looked up at the time of each event, so a test may set it after Attach; left empty, the
    // event does nothing.
    std::function<void(TGIFPainter*)> afterFrame;

    // The handlers keep references to this Trace and to the clock, so both must live until the
    // image's painters have gone. Attach sets five handlers at once, so a test that wants its own
    // version of one must assign it afterwards.
    void Attach(TGIFImage& image, TFakeClock& clock) {
        // Every event reaches its handler on the main thread, threaded painter or not.
        image.StartHandler = [this](TObject*) {
            EXPECT_TRUE(IsMainThread());
            ++starts;
        };
        image.RepeatHandler = [this](TObject*) { ++repeats; };
        image.FinishHandler = [this](TObject*) {
            EXPECT_TRUE(IsMainThread());
            ++finishes;
        };
        image.BeforeFrameHandler = [this, &clock](TObject* sender) {
            EXPECT_TRUE(IsMainThread());
            frames.push_back(AsPainter(sender)->ActiveFrame);
            times.push_back(clock.Now());
        };
        image.AfterFrameHandler = [this](TObject* sender) {
            if (afterFrame) afterFrame(AsPainter(sender));
        };
    }
    // Gives one value fewer than there were frames, and nothing for none or one. Times 12, 132,
    // 168 give 120 and 36: each value is the delay of the earlier frame, and neither the wait
    // before the first frame nor anything after the last is counted.
    std::vector<DWORD> Durations() const {
        std::vector<DWORD> d;
        for (size_t i = 1; i < times.size(); ++i) d.push_back(times[i] - times[i - 1]);
        return d;
    }
};

// Stops the painter once it has shown `count` frames.
std::function<void(TGIFPainter*)> StopAfter(Trace& trace, size_t count) {
    // BeforeFrameHandler has already logged the current frame when this runs, so a count of 5
    // stops in the event of the fifth frame. The test is >= so that a further frame, should one
    // come, asks again.
    return [&trace, count](TGIFPainter* painter) {
        if (trace.frames.size() >= count) painter->RequestStop();
    };
}

// Plays the image into a bitmap of its size and waits until every painter is gone.
void Play(TGIFImage& image, TGIFDrawOptions flags) {
    image.DrawFlags = flags;
    auto target = MakeTarget(image.GetWidth(), image.GetHeight(), clGray);
    image.Draw(target->Canvas(), Rect(0, 0, image.GetWidth(), image.GetHeight()));
    // The bitmap is local to this function, so a threaded painter must be gone before the return
    // or it would be left with a dead canvas. An unthreaded painter has already ended inside Draw.
    PumpUntilIdle(image);
}

// Only frame 0 carries the loop count: -1 leaves the loop extension out, 0 sets no limit, and 2
// plays both frames twice. The second frame sits at x = 1, so the screen must be at least 2 wide.
std::vector<FrameSpec> TwoFrames(int delay0, int delay1, int loopCount) {
    FrameSpec first{.color = kRed, .delay = delay0, .loopCount = loopCount};
    FrameSpec second{.left = 1, .color = kLime, .delay = delay1};
    return {first, second};
}

// --- Timing

struct TimingCase {
    int speed;
    TGIFDrawOptions flags;
    std::vector<DWORD> durations;  // between frames 0-1, 1-0, 0-1
};

// GoogleTest finds this by argument-dependent lookup and prints it with a failing case, in place
// of the struct's raw bytes.
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.speed << " % " << ((c.flags & dfThreaded) != 0 ? "threaded" : "unthreaded");
}

class PainterTiming : public PainterTest, public ::testing::WithParamInterface<TimingCase> {};

// Delays 0 and 2 become the default 10 and the minimum 3 units of 12 ms.
TEST_P(PainterTiming, FrameDurationsFollowDelaysAndSpeed) {
    const TimingCase& c = GetParam();
    auto image = MakeAnimation(2, 1, TwoFrames(0, 2, 2));
    image->SpeedPercent = c.speed;
    Trace trace;
    trace.Attach(*image, clock);
    Play(*image, c.flags);
    // A loop count of 2 means two passes in all, hence four frames and the three durations each
    // case lists.
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(trace.Durations(), c.durations);
    EXPECT_EQ(trace.finishes, 1);
}

// Default delay 10 x 12 ms = 120 ms, scaled by 100 / speed: 60 at 200 % and 240 at 50 %. The
// minimum of 3 units is 36 ms, and it is scaled after being applied, so 18 ms at 200 % is right.
// The third duration is frame 0's delay again.
INSTANTIATE_TEST_SUITE_P(Speeds, PainterTiming,
                         ::testing::Values(TimingCase{100, kThreadedPlay, {120, 36, 120}},
                                           TimingCase{200, kThreadedPlay, {60, 18, 60}},
                                           TimingCase{50, kThreadedPlay, {240, 72, 240}},
                                           TimingCase{100, kUnthreadedPlay, {120, 36, 120}},
                                           TimingCase{200, kUnthreadedPlay, {60, 18, 60}},
                                           TimingCase{50, kUnthreadedPlay, {240, 72, 240}}));

TEST_F(PainterTest, UnthreadedPainterSleepsInSlicesAndCapsLongDelays) {
    // 2000 units are lowered to 1000 without a thread: 12 s in 100 ms slices.
    auto image = MakeAnimation(2, 1, TwoFrames(2000, 2, -1));
    Trace trace;
    trace.Attach(*image, clock);
    Play(*image, kUnthreadedPlay);
    // 1000 x 12 ms = 12000 ms. Without a loop extension there are only two frames and so one
    // duration.
    EXPECT_EQ(trace.Durations(), (std::vector<DWORD>{12000}));
    const std::vector<DWORD> sleeps = clock.Sleeps();
    // 12000 / 100 makes the 120 slices. Frame 1 would be due 36 ms of its own, but nothing is
    // slept after the last frame. The size is asserted because the next lines index the list.
    ASSERT_EQ(sleeps.size(), 1u + 120u);  // the first frame's 12 ms, then the slices
    EXPECT_EQ(sleeps[0], 12u);
    for (size_t i = 1; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 100u);
}

TEST_F(PainterTest, OverrunOfTheWaitIsHalvedIntoTheNextOne) {
    // Every AfterFrameHandler spends 40 ms beyond the wait: half of it comes
    // off each following wait of 120 ms.
    auto image = MakeAnimation(2, 1, TwoFrames(10, 10, 2));
    Trace trace;
    trace.Attach(*image, clock);
    // Replaces the handler set by Attach, so it must come after it. The time is spent on the fake
    // clock, where the painter sees it as an overrun.
    image->AfterFrameHandler = [this](TObject*) { clock.Sleep(40); };
    Play(*image, kThreadedPlay);
    // 120 - 40 / 2 = 100 for each of the three gaps between four frames. Waits() holds only what
    // the painter asks for: the handler's own sleeps are not in it, nor is any wait before frame
    // 0.
    EXPECT_EQ(clock.Waits(), (std::vector<DWORD>{100, 100, 100}));
}

TEST_F(PainterTest, NegativeSpeedPlaysWithoutWaiting) {
    auto image = MakeAnimation(2, 1, TwoFrames(50, 50, 2));
    // At 100 % the 50 units would be 600 ms a frame. A negative value drops the waits altogether,
    // yet the loop count still holds and the painter still finishes normally.
    image->SpeedPercent = -1;
    Trace trace;
    trace.Attach(*image, clock);
    Play(*image, kThreadedPlay);
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_TRUE(clock.Waits().empty());
    EXPECT_EQ(trace.finishes, 1);
}

// Without a thread, nothing can stop a wait from outside the drawing call: a
// negative speed plays the frames without sleeping (taking the thread's
// messages between them), and speed 0 shows the first frame and ends there,
// as a threaded painter holds it until stopped.
TEST_F(PainterTest, UnthreadedPainterAtSpeedZeroOrBelowNeverSleeps) {
    struct Case {
        int speed;
        // Whether a quit message is already in the thread's queue when the drawing starts.
        bool quitWaiting;
        std::vector<int32_t> frames;
        int finishes;
    };
    // With a quit waiting, not even frame 0 is shown. At speed 0 the painter ends early after
    // frame 0, so it fires no FinishHandler although nobody stopped it.
    for (const Case& c : {Case{-1, false, {0, 1, 0, 1}, 1}, Case{-1, true, {}, 0}, Case{0, false, {0}, 0}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << (c.quitWaiting ? ", quit waiting" : ""));
        auto image = MakeAnimation(2, 1, TwoFrames(50, 50, 2));
        image->SpeedPercent = c.speed;
        Trace trace;
        trace.Attach(*image, clock);
        // Posted before Play because an unthreaded painter gives the test no other moment: Draw
        // returns only when the painter has ended.
        if (c.quitWaiting) PostQuitMessage(0);
        Play(*image, kUnthreadedPlay);
        EXPECT_EQ(trace.frames, c.frames);
        EXPECT_EQ(trace.finishes, c.finishes);
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_EQ(PainterCount(*image), 0);
        MSG msg;
        // Taking the message out is also the clean-up: left in the queue, it would end the
        // unthreaded painters of the next round or of later tests before their first frame. In the
        // rounds without a quit, the queue must be empty.
        EXPECT_EQ(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE, c.quitWaiting) << "the quit is put back";
    }
}

// --- Stopping a threaded painter in its wait

struct HoldCase {
    int speed;
    int delay;
    DWORD wait;  // the wait the painter asks for after frame 0
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << "speed " << c.speed << ", delay " << c.delay; }

class PainterHold : public PainterTest, public ::testing::WithParamInterface<HoldCase> {};

// Speed 0 holds the first frame until stopped; so does a very long delay.
// RequestStop cuts the wait short and no FinishHandler fires.
TEST_P(PainterHold, RequestStopEndsTheWait) {
    auto image = MakeAnimation(2, 1, TwoFrames(GetParam().delay, 10, 0));
    image->SpeedPercent = GetParam().speed;
    Trace trace;
    trace.Attach(*image, clock);
    image->DrawFlags = kThreadedPlay;
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    // The stop must meet a painter that is already waiting. Sent earlier, it could end the painter
    // before the wait was asked for, and Waits() would be empty.
    ASSERT_TRUE(clock.WaitUntilBlocked());
    image->StopActivePainter();
    PumpUntilIdle(*image);
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0}));
    // Exactly one entry: the painter woke from the long wait and ended, without going on to frame
    // 1 or waiting again.
    EXPECT_EQ(clock.Waits(), (std::vector<DWORD>{GetParam().wait}));
    EXPECT_EQ(trace.finishes, 0);
    EXPECT_EQ(image->ActivePainter, nullptr);
}

// 60000 x 12 ms = 720000 ms, so the limit of 1000 units for unthreaded painters does not apply
// here. Speed 0 asks for INFINITE whatever the delay is.
INSTANTIATE_TEST_SUITE_P(Waits, PainterHold,
                         ::testing::Values(HoldCase{0, 10, INFINITE}, HoldCase{100, 60000, 720000}));

TEST_F(PainterTest, DestroyingTheImageStopsItsThreadedPainter) {
    auto image = MakeAnimation(2, 1, TwoFrames(60000, 10, 0));
    Trace trace;
    trace.Attach(*image, clock);
    image->DrawFlags = kThreadedPlay;
    auto target = MakeTarget(2, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    // The image goes first, while the trace, the clock and the target its painter uses are still
    // alive.
    image.reset();
    // With the image gone there is no painter list to wait on, so this runs hand-overs until none
    // is left. An event fired too late would then show up in the trace checked below.
    while (CheckSynchronize(20)) {
    }
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0}));
    EXPECT_EQ(trace.finishes, 0);
}

// --- Passes and loop extensions

struct PassCase {
    const char* name;
    std::vector<FrameSpec> frames;
    TGIFDrawOptions flags;
    size_t stopAfter;  // 0: let it end by itself
    std::vector<int32_t> shown;
    int repeats;
    int finishes;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PainterPasses : public PainterTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PainterPasses, FramesShownInOrder) {
    const PassCase& c = GetParam();
    auto image = MakeAnimation(5, 1, c.frames);
    Trace trace;
    trace.Attach(*image, clock);
    // Needed by the cases that would otherwise play without end; Play would never return for them.
    if (c.stopAfter != 0) trace.afterFrame = StopAfter(trace, c.stopAfter);
    Play(*image, c.flags);
    EXPECT_EQ(trace.frames, c.shown);
    // StartHandler belongs to the painter, not to the pass, so repeats do not add to it.
    EXPECT_EQ(trace.starts, 1);
    EXPECT_EQ(trace.repeats, c.repeats);
    EXPECT_EQ(trace.finishes, c.finishes);
}

// Frame i lies at x = i, so the screen must be at least count wide. A loopFrame of -1 matches no
// index and leaves every frame without a loop extension.
std::vector<FrameSpec> Frames(int count, int loopFrame, int loopCount) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(FrameSpec{.left = static_cast<uint16_t>(i), .delay = 1,
                                   .loopCount = i == loopFrame ? loopCount : -1});
    return frames;
}

std::vector<FrameSpec> WithEmptyFrame() {
    std::vector<FrameSpec> frames = Frames(3, -1, -1);
    // The empty frame stands in the middle so that the case can tell ending the pass from
    // skipping: skipping would go on to show frame 2.
    frames[1].empty = true;
    return frames;
}

// The count is of passes, so 3 gives two repeats. A later pass starts at the frame holding the
// extension: LoopOnFrame2Of5 shows 0 to 4, then 2 to 4, eight frames with one repeat. In
// Count0ThreadedPlaysUntilStopped, the stop at the seventh frame falls in the fourth pass, hence
// three repeats. Cases that are stopped expect no finish.
INSTANTIATE_TEST_SUITE_P(
    Loops, PainterPasses,
    ::testing::Values(
        PassCase{"Count3Threaded", Frames(2, 0, 3), kThreadedPlay, 0, {0, 1, 0, 1, 0, 1}, 2, 1},
        PassCase{"Count3Unthreaded", Frames(2, 0, 3), kUnthreadedPlay, 0, {0, 1, 0, 1, 0, 1}, 2, 1},
        PassCase{"Count0ThreadedPlaysUntilStopped", Frames(2, 0, 0), kThreadedPlay, 7, {0, 1, 0, 1, 0, 1, 0}, 3, 0},
        PassCase{"Count0UnthreadedPlaysOnce", Frames(2, 0, 0), kUnthreadedPlay, 0, {0, 1}, 0, 1},
        PassCase{"LoopOnFrame2Of5", Frames(5, 2, 2), kThreadedPlay, 0, {0, 1, 2, 3, 4, 2, 3, 4}, 1, 1},
        PassCase{"WithoutRepeatOnePass", Frames(2, 0, 3), kThreadedPlay & ~dfRepeat, 0, {0, 1}, 0, 1},
        PassCase{"NoLoopExtensionOnePass", Frames(3, -1, -1), kThreadedPlay, 0, {0, 1, 2}, 0, 1},
        PassCase{"RepeatForever", Frames(2, -1, -1), kThreadedPlay | dfRepeatForever, 5, {0, 1, 0, 1, 0}, 2, 0},
        PassCase{"EmptyFrameEndsThePass", WithEmptyFrame(), kThreadedPlay, 0, {0}, 0, 1}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(PainterTest, AfterFrameHandlerChoosingFrameZeroAlternatesFrames) {
    auto image = MakeAnimation(3, 1, Frames(3, -1, -1));
    Trace trace;
    trace.Attach(*image, clock);
    trace.afterFrame = [&trace](TGIFPainter* painter) {
        // Writing 0 during frame 0 changes nothing, so the painter moves on to frame 1. During
        // frame 1 it is a real change, and frame 0 is shown next. Frame 2 is never reached.
        painter->ActiveFrame = 0;
        // The last frame never comes, so the pass cannot end by itself and the test has to stop
        // it.
        if (trace.frames.size() >= 6) painter->RequestStop();
    };
    Play(*image, kUnthreadedPlay);
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
}

TEST_F(PainterTest, StopAllPaintersAsksUnthreadedPaintersToStopAndReturns) {
    auto image = MakeAnimation(3, 1, Frames(3, 0, 0));
    Trace trace;
    trace.Attach(*image, clock);
    // The painter runs in the drawing call beneath this handler, on the same thread. A stop that
    // waited for it here would wait for itself.
    trace.afterFrame = [&image](TGIFPainter*) { image->StopAllPainters(); };
    Play(*image, kUnthreadedPlay);
    EXPECT_EQ(trace.frames, (std::vector<int32_t>{0}));
    EXPECT_EQ(trace.finishes, 0);
    EXPECT_EQ(PainterCount(*image), 0);
}

TEST_F(PainterTest, QuitMessageIsPutBackAndEndsAnUnthreadedPainter) {
    auto image = MakeAnimation(2, 1, Frames(2, -1, -1));
    Trace trace;
    trace.Attach(*image, clock);
    constexpr int kExitCode = 7;
    // The exit code travels in the message's wParam, so a value other than 0 shows that the
    // painter puts back the quit with its code and not just any quit.
    PostQuitMessage(kExitCode);
    Play(*image, kUnthreadedPlay);
    EXPECT_TRUE(trace.frames.empty());  // the quit arrives during the wait before frame 0
    EXPECT_EQ(trace.finishes, 0);
    MSG msg;
    // Asserted because msg is read next, and removed so that later tests start with an empty
    // queue.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(kExitCode));
}

// --- Failures

TEST_F(PainterTest, UnthreadedFailureReachesTheDrawingCall) {
    auto image = MakeAnimation(2, 1, Frames(2, -1, -1));
    Trace trace;
    trace.Attach(*image, clock);
    // Takes the place of the tracing handler, so trace.frames stays empty in this test.
    image->BeforeFrameHandler = [](TObject*) { throw EInvalidOperation("handler failed"); };
    image->DrawFlags = kUnthreadedPlay;
    auto target = MakeTarget(2, 1, clGray);
    // Written out instead of using EXPECT_THROW because the message is checked too: the handler's
    // own exception must arrive, not another of the same type.
    try {
        image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "handler failed");
    }
    EXPECT_EQ(trace.finishes, 0);
    // The exception leaves through Draw, so the painter must be taken off the list, and
    // ActivePainter and DrawingBusy reset, while it unwinds.
    EXPECT_EQ(PainterCount(*image), 0);
    EXPECT_EQ(image->ActivePainter, nullptr);
    EXPECT_FALSE(image->DrawingBusy);
}

TEST_F(PainterTest, ThreadedFailureIsReportedAsAWarningOfTheImage) {
    auto image = MakeAnimation(2, 1, Frames(2, -1, -1));
    Trace trace;
    trace.Attach(*image, clock);
    // The handler runs on the main thread but the painter does not, so the exception has to cross
    // back to the painter. Draw has already returned by then and cannot throw it, which leaves the
    // image's WarningHandler. Frame 0 passes, so the failure comes in the middle of the playing.
    image->BeforeFrameHandler = [](TObject* sender) {
        if (AsPainter(sender)->ActiveFrame == 1) throw EInvalidOperation("handler failed");
    };
    std::vector<std::string> warnings;
    image->WarningHandler = [&warnings](TObject*, Severity, const std::string& message) {
        warnings.push_back(message);
    };
    Play(*image, kThreadedPlay);
    EXPECT_EQ(warnings, (std::vector<std::string>{"handler failed"}));
    EXPECT_EQ(trace.finishes, 0);
}

// --- Composing through the buffers

// A 4 x 1 screen on a grey target: frame 0 covers it in red, frame 1 puts
// lime at x = 1, frame 2 blue at x = 2, frame 3 (restore-previous, so that
// buffers are made) yellow at x = 3. The target is read after frames 1 and 2.
struct ComposeCase {
    const char* name;
    // How frames 0 and 1 are disposed of; the disposals of frames 2 and 3 are the same in every
    // case.
    uint8_t disposal0, disposal1;
    std::array<TColor, 4> afterFrame1, afterFrame2;
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class PainterCompose : public PainterTest, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(PainterCompose, SurfaceTableOnTargetPixels) {
    const ComposeCase& c = GetParam();
    auto image = MakeAnimation(4, 1,
                               {FrameSpec{.width = 4, .color = kRed, .delay = 1, .disposal = c.disposal0},
                                FrameSpec{.left = 1, .color = kLime, .delay = 1, .disposal = c.disposal1},
                                FrameSpec{.left = 2, .color = kBlue, .delay = 1, .disposal = fdKeep},
                                FrameSpec{.left = 3, .color = kYellow, .delay = 1, .disposal = fdRestorePrevious}});
    auto target = MakeTarget(4, 1, clGray);
    std::vector<std::array<TColor, 4>> seen;
    // A disposal takes effect when the next frame is composed, so the row after frame 1 shows what
    // became of frame 0, and the row after frame 2 what became of frame 1.
    image->AfterFrameHandler = [&](TObject* sender) {
        if (AsPainter(sender)->ActiveFrame == 1 || AsPainter(sender)->ActiveFrame == 2) {
            std::array<TColor, 4> row{};
            for (int x = 0; x < 4; ++x) row[x] = target->Canvas()->Pixels(x, 0);
            seen.push_back(row);
        }
    };
    // Without dfThreaded, Draw returns only when the pass is over, so the rows are complete at the
    // next line. dfDrawOnTarget lets the handler find each composed frame on the target itself.
    image->DrawFlags = dfUseTransparency | dfPlayAnimation | dfDrawOnTarget;
    image->Draw(target->Canvas(), Rect(0, 0, 4, 1));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], c.afterFrame1);
    EXPECT_EQ(seen[1], c.afterFrame2);
}

// Short names, so that each expected row below reads as the four pixels from x = 0 to x = 3.
constexpr TColor R = clRed, L = clLime, B = clBlue, G = clGray;

// Follow x = 1 after frame 2. Kept, it stays lime. Restored to background, it becomes the grey
// saved from the target, not the red of frame 0. Restored to previous, it shows what lay there
// before frame 1: red if frame 0 was kept, grey if frame 0 had itself been cleared. That is why
// the last rows differ between PreviousAfterKeptDrawsOnTarget and PreviousAfterBackgroundRebuilds.
INSTANTIATE_TEST_SUITE_P(
    Disposals, PainterCompose,
    ::testing::Values(
        ComposeCase{"Unspecified", fdKeep, fdUnspecified, {R, L, R, R}, {R, L, B, R}},
        ComposeCase{"Keep", fdKeep, fdKeep, {R, L, R, R}, {R, L, B, R}},
        ComposeCase{"BackgroundRestoresSavedLook", fdKeep, fdRestoreBackground, {R, L, R, R}, {R, G, B, R}},
        ComposeCase{"PreviousAfterKeptDrawsOnTarget", fdKeep, fdRestorePrevious, {R, L, R, R}, {R, R, B, R}},
        ComposeCase{"PreviousAfterUnspecified", fdUnspecified, fdRestorePrevious, {R, L, R, R}, {R, R, B, R}},
        ComposeCase{"PreviousAfterBackgroundRebuilds", fdRestoreBackground, fdRestorePrevious, {G, L, G, G},
                    {G, G, B, G}},
        ComposeCase{"PreviousAfterPrevious", fdRestorePrevious, fdRestorePrevious, {G, L, G, G}, {G, G, B, G}},
        // Disposal values 4 to 7 name no disposal and are composed as "not specified".
        ComposeCase{"PreviousAfterUndefinedDrawsOnTarget", 5, fdRestorePrevious, {R, L, R, R}, {R, R, B, R}},
        ComposeCase{"UndefinedIsDrawnAndKept", fdKeep, 5, {R, L, R, R}, {R, L, B, R}}),
    [](const ::testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

// An 8 x 8 file whose second frame, a 4 x 4 red square, has disposal value 4:
// it shows whether or not another frame restores (the compose buffers are
// made only then), and the value read stays as it was.
TEST_F(PainterTest, AFrameOfUndefinedDisposalShowsWhateverTheOtherFramesDo) {
    // The first round has a restoring frame and so composes through buffers; the second has none
    // and draws without them.
    for (const uint8_t third : {uint8_t{fdRestoreBackground}, uint8_t{fdKeep}}) {
        SCOPED_TRACE(testing::Message() << "third frame's disposal " << int{third});
        auto built = MakeAnimation(8, 8,
                                   {FrameSpec{.width = 8, .height = 8, .color = kWhite, .delay = 1, .disposal = 0},
                                    FrameSpec{.left = 2, .top = 2, .width = 4, .height = 4, .color = kRed, .delay = 1,
                                              .disposal = 4},
                                    FrameSpec{.left = 7, .top = 7, .color = kBlue, .delay = 1, .disposal = third},
                                    FrameSpec{.color = kLime, .delay = 1, .disposal = 0}});
        TMemoryStream file;
        built->SaveToStream(&file);
        // Saving leaves the stream at its end, and loading reads from the current position.
        file.SetPosition(0);
        TGIFImage image;
        image.LoadFromStream(&file);
        ASSERT_EQ(image.FrameAt(1)->ControlExtension()->GetDisposalMethod(), 4);

        auto target = MakeTarget(8, 8, clGray);
        std::vector<TColor> square;
        image.AfterFrameHandler = [&](TObject* sender) {
            if (AsPainter(sender)->ActiveFrame == 1)
                for (int y = 2; y < 6; ++y)
                    for (int x = 2; x < 6; ++x) square.push_back(target->Canvas()->Pixels(x, y));
        };
        image.DrawFlags = dfUseTransparency | dfPlayAnimation | dfDrawOnTarget;
        image.Draw(target->Canvas(), Rect(0, 0, 8, 8));
        // The handler collects x and y from 2 to 5, which is 4 x 4 = 16 pixels, once, as the
        // animation is played for one pass.
        EXPECT_EQ(square, std::vector<TColor>(16, clRed));
        EXPECT_EQ(target->Canvas()->Pixels(4, 4), clRed) << "the square is kept under the later frames";
    }
}

TEST_F(PainterTest, UndefinedDisposalStillTakesItsDelay) {
    auto image = MakeAnimation(2, 1,
                               {FrameSpec{.delay = 5, .disposal = 5}, FrameSpec{.left = 1, .delay = 5}});
    Trace trace;
    trace.Attach(*image, clock);
    Play(*image, kThreadedPlay);
    // 5 x 12 ms = 60 ms, the same as for a frame whose disposal is defined.
    EXPECT_EQ(trace.Durations(), (std::vector<DWORD>{60}));
}

// Frame 0 is red at x = 0 and transparent at x = 1; frame 1 puts lime at x = 1.
// Clearing each pass returns frame 0's area to the saved grey before frame 0
// is drawn again, so lime vanishes under its transparent pixel.
TEST_F(PainterTest, ClearEachPassRestoresFrameZeroAreaOnEveryPass) {
    for (const bool clear : {false, true}) {
        auto image = MakeAnimation(
            2, 1,
            {FrameSpec{.width = 2, .color = kRed, .delay = 1, .transparentIndex = kBlack, .loopCount = 2,
                       .pixels = {{1, 0, kBlack}}},
             FrameSpec{.left = 1, .color = kLime, .delay = 1}});
        auto target = MakeTarget(2, 1, clGray);
        // The pixel at x = 1 each time frame 0 has been drawn, one entry for each of the two
        // passes. The first is grey either way, since frame 0 is transparent there and lime has
        // not been drawn yet.
        std::vector<TColor> second;
        image->AfterFrameHandler = [&](TObject* sender) {
            if (AsPainter(sender)->ActiveFrame == 0) second.push_back(target->Canvas()->Pixels(1, 0));
        };
        image->DrawFlags = dfUseTransparency | dfPlayAnimation | dfRepeat | dfDrawOnTarget |
                           (clear ? dfClearEachPass : 0);
        image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
        // Without clearing there are no buffers and frames are drawn straight on.
        EXPECT_EQ(second, (std::vector<TColor>{clGray, clear ? clGray : clLime})) << "clear " << clear;
    }
}

TEST_F(PainterTest, CheckTargetDCEndsAPainterOnAMemoryTarget) {
    for (const TGIFDrawOptions flags : {kUnthreadedPlay, kThreadedPlay}) {
        auto image = MakeAnimation(2, 1, {FrameSpec{.delay = 1, .disposal = fdRestoreBackground},
                                          FrameSpec{.left = 1, .delay = 1}});
        Trace trace;
        trace.Attach(*image, clock);
        auto target = MakeTarget(2, 1, clGray);
        // The target is a bitmap's canvas, with no window behind it, and that is what makes the
        // check fail.
        image->DrawFlags = flags | dfDrawOnTarget | dfCheckTargetDC;
        image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
        PumpUntilIdle(*image);
        // BeforeFrameHandler has fired, which is why frame 0 is in the trace, but the painter ends
        // before it changes the target, and without a finish event.
        EXPECT_EQ(target->Canvas()->Pixels(0, 0), clGray);
        EXPECT_EQ(trace.frames, (std::vector<int32_t>{0}));
        EXPECT_EQ(trace.finishes, 0);
    }
}

TEST_F(PainterTest, FillColorPrefersBackdropThenBackgroundThenWindow) {
    auto image = MakeAnimation(2, 1, Frames(2, -1, -1));
    auto target = MakeTarget(2, 1, clGray);
    image->ImageHeader()->SetBackgroundIndex(kBlue);
    // The constructor stores the painter's address here. The inner blocks destroy each painter
    // before the next one is given the same slot.
    TGIFPainter* slot = nullptr;
    {
        image->BackdropColor = clYellow;
        TGIFPainter painter(image.get(), target->Canvas(), Rect(0, 0, 2, 1), dfUseTransparency, &slot);
        EXPECT_EQ(slot, &painter);
        EXPECT_EQ(painter.FillColor(), clYellow);
    }
    {
        // clNone counts as no backdrop, so the choice falls to the background index, which names
        // blue in the global colour table.
        image->BackdropColor = clNone;
        TGIFPainter painter(image.get(), target->Canvas(), Rect(0, 0, 2, 1), dfUseTransparency, &slot);
        EXPECT_EQ(painter.FillColor(), clBlue);
    }
    // With the colour table emptied, the background index has no entry to refer to, and the window
    // colour is the last resort.
    image->GlobalColorTable()->ResetMap();
    TGIFPainter painter(image.get(), target->Canvas(), Rect(0, 0, 2, 1), dfUseTransparency, &slot);
    // clWindow is a system colour constant, not an RGB value, so it is resolved before it is
    // compared.
    EXPECT_EQ(painter.FillColor(), static_cast<TColor>(ColorToRGB(clWindow)));
}

}  // namespace
