// Stopping a painter and deleting its image from inside the painter's own
// events, threaded and not: the call returns at once, the painter fires
// nothing more and ends when the event returns. Also the ordinary stop from
// outside, which waits until the painter has gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "PainterTestSupport.h"
#include "platform/rtl/Classes.h"

using namespace korvane::win;

using namespace painter_test;

namespace {

constexpr TGIFDrawOptions kThreadedPlay = dfThreaded | dfUseTransparency | dfPlayAnimation | dfRepeat;
constexpr TGIFDrawOptions kUnthreadedPlay = dfUseTransparency | dfPlayAnimation | dfRepeat;

// A hang inside an event cannot be unwound; this turns it into a failure that
// names the case, instead of a test run that stalls until its time limit.
class THangWatch {
public:
    explicit THangWatch(std::string what) : what_(std::move(what)), watcher_([this] { Watch(); }) {}
    ~THangWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }

private:
    static constexpr auto kLimit = std::chrono::seconds(60);
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, kLimit, [this] { return done_; })) return;
        std::fprintf(stderr, "hung: %s\n", what_.c_str());
        std::abort();
    }
    std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_;
};

// Runs the main thread's hand-overs for about the given time.
void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) CheckSynchronize(5);
}

TEST(PainterStopFromEvent, StopActivePainterOnTheThirdFrameOfACorpusAnimation) {
    const std::filesystem::path path = std::filesystem::path(KORVANE_CORPUS_DIR) / "gdk-pixbuf/test-animation.gif";
    if (!std::filesystem::is_regular_file(path)) GTEST_SKIP() << "corpus not present: " << path;
    THangWatch watch("StopActivePainter from the AfterFrameHandler");
    TGIFImage image;
    image.LoadFromFile(path.string());
    ASSERT_EQ(image.FrameCount(), 10);
    int frames = 0;
    int returned = 0;
    image.AfterFrameHandler = [&](TObject*) {
        if (++frames != 3) return;
        image.StopActivePainter();
        ++returned;
    };
    auto target = MakeTarget(image.GetWidth(), image.GetHeight(), clGray);
    image.Draw(target->Canvas(), Rect(0, 0, image.GetWidth(), image.GetHeight()));
    PumpFor(std::chrono::seconds(1));
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(PainterCount(image), 0);
    EXPECT_EQ(image.ActivePainter, nullptr);
}

// --- Every stop and delete from inside every event

enum class Event { Start, BeforeFrame, AfterFrame, Repeat, Finish };
enum class Action { StopActivePainter, StopAllPainters, ClearImage, DeleteImage };

const char* Name(Event event) {
    switch (event) {
        case Event::Start: return "Start";
        case Event::BeforeFrame: return "BeforeFrame";
        case Event::AfterFrame: return "AfterFrame";
        case Event::Repeat: return "Repeat";
        case Event::Finish: return "Finish";
    }
    return "";
}

const char* Name(Action action) {
    switch (action) {
        case Action::StopActivePainter: return "StopActivePainter";
        case Action::StopAllPainters: return "StopAllPainters";
        case Action::ClearImage: return "ClearImage";
        case Action::DeleteImage: return "DeleteImage";
    }
    return "";
}

void Perform(Action action, std::unique_ptr<TGIFImage>& image) {
    switch (action) {
        case Action::StopActivePainter: image->StopActivePainter(); break;
        case Action::StopAllPainters: image->StopAllPainters(); break;
        case Action::ClearImage: image->ClearImage(); break;
        case Action::DeleteImage: image.reset(); break;
    }
}

// Three frames played twice (a loop extension of count 2 on frame 0).
std::unique_ptr<TGIFImage> TwoPasses(int delay) {
    return MakeAnimation(3, 1, {FrameSpec{.color = kRed, .delay = delay, .loopCount = 2},
                                FrameSpec{.left = 1, .color = kLime, .delay = 1},
                                FrameSpec{.left = 2, .color = kBlue, .delay = 1}});
}

// The events of TwoPasses played to its end, in order.
std::vector<std::string> WholeRun() {
    std::vector<std::string> run{"Start"};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass > 0) run.emplace_back("Repeat");
        for (int frame = 0; frame < 3; ++frame) run.insert(run.end(), {"BeforeFrame", "AfterFrame"});
    }
    run.emplace_back("Finish");
    return run;
}

// Logs every event and acts in the chosen one. Each handler holds a share of
// `held`, as does every painter's copy of it, so the test sees when the
// painters are gone even after their image is.
struct TEventScript {
    std::vector<std::string> log;
    std::shared_ptr<int> held = std::make_shared<int>(0);
    bool acted = false;

    void Attach(std::unique_ptr<TGIFImage>& image, Event trigger, int occurrence, Action action) {
        for (Event event : {Event::Start, Event::BeforeFrame, Event::AfterFrame, Event::Repeat, Event::Finish}) {
            TNotifyEvent handler = [this, &image, event, trigger, occurrence, action, held = held](TObject*) {
                EXPECT_TRUE(IsMainThread());
                log.emplace_back(Name(event));
                if (event != trigger || acted || Count(Name(event)) != occurrence) return;
                acted = true;
                Perform(action, image);
                log.emplace_back("returned");
            };
            switch (event) {
                case Event::Start: image->StartHandler = handler; break;
                case Event::BeforeFrame: image->BeforeFrameHandler = handler; break;
                case Event::AfterFrame: image->AfterFrameHandler = handler; break;
                case Event::Repeat: image->RepeatHandler = handler; break;
                case Event::Finish: image->FinishHandler = handler; break;
            }
        }
    }
    int Count(const std::string& name) const { return static_cast<int>(std::count(log.begin(), log.end(), name)); }

    // Runs hand-overs until the painters and the image have let go of every
    // handler; false when that takes longer than a generous guard time.
    bool PumpUntilReleased(std::unique_ptr<TGIFImage>& image) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < guard) {
            if (acted && image) {
                image->StartHandler = image->BeforeFrameHandler = image->AfterFrameHandler = nullptr;
                image->RepeatHandler = image->FinishHandler = nullptr;
            }
            if (held.use_count() == 1) return true;
            CheckSynchronize(5);
        }
        return false;
    }
};

struct StopCase {
    Event event;
    Action action;
    bool threaded;
};

class PainterStopInEvent : public PainterTest, public ::testing::WithParamInterface<StopCase> {};

// The stop returns inside the event; the painter fires nothing after that
// event and is gone once the event has returned; a living image is left idle.
TEST_P(PainterStopInEvent, ReturnsAtOnceAndThePainterEndsAfterTheEvent) {
    const StopCase& c = GetParam();
    THangWatch watch(std::string(Name(c.action)) + " in " + Name(c.event));
    const int occurrence = c.event == Event::BeforeFrame ? 2 : c.event == Event::AfterFrame ? 3 : 1;
    std::unique_ptr<TGIFImage> image = TwoPasses(1);
    TEventScript script;
    script.Attach(image, c.event, occurrence, c.action);
    image->DrawFlags = c.threaded ? kThreadedPlay : kUnthreadedPlay;
    auto target = MakeTarget(3, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 3, 1));
    ASSERT_TRUE(script.PumpUntilReleased(image)) << "painters still running";

    std::vector<std::string> expected = WholeRun();
    int seen = 0;
    const auto cut = std::find_if(expected.begin(), expected.end(),
                                  [&](const std::string& e) { return e == Name(c.event) && ++seen == occurrence; });
    ASSERT_NE(cut, expected.end());
    expected.erase(cut + 1, expected.end());
    expected.emplace_back("returned");
    EXPECT_EQ(script.log, expected);

    if (c.action == Action::DeleteImage) return;
    EXPECT_EQ(PainterCount(*image), 0);
    EXPECT_EQ(image->ActivePainter, nullptr);
    EXPECT_FALSE(image->DrawingBusy);
}

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& info) {
    return std::string(Name(info.param.action)) + "In" + Name(info.param.event) +
           (info.param.threaded ? "Threaded" : "Unthreaded");
}

std::vector<StopCase> EveryStopInEveryEvent() {
    std::vector<StopCase> cases;
    for (bool threaded : {true, false})
        for (Event event : {Event::Start, Event::BeforeFrame, Event::AfterFrame, Event::Repeat, Event::Finish})
            for (Action action : {Action::StopActivePainter, Action::StopAllPainters, Action::ClearImage,
                                  Action::DeleteImage})
                cases.push_back(StopCase{event, action, threaded});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Events, PainterStopInEvent, ::testing::ValuesIn(EveryStopInEveryEvent()), StopCaseName);

// A stop from one painter's event still waits for the image's other threaded
// painters; only the painter whose event is running is left to end after it.
TEST_F(PainterTest, StopAllPaintersFromAnEventWaitsForTheOtherPainters) {
    THangWatch watch("StopAllPainters with a second painter");
    auto image = TwoPasses(1);
    auto target = MakeTarget(3, 1, clGray);
    auto otherTarget = MakeTarget(3, 1, clGray);
    TGIFPainter* other = nullptr;
    std::vector<int32_t> listedAfterStop;
    bool acted = false;
    image->AfterFrameHandler = [&](TObject* sender) {
        if (sender == other || acted) return;
        acted = true;
        image->StopAllPainters();
        const TThreadList::Locked list(*image->PainterList());
        for (int32_t i = 0; i < list->Count(); ++i) listedAfterStop.push_back(list->Get(i) == sender ? 1 : 2);
    };
    // The second painter holds its first frame (speed 0) until it is stopped.
    image->SpeedPercent = 0;
    image->StartPainter(&other, otherTarget->Canvas(), kThreadedPlay | dfDrawOnTarget, Rect(0, 0, 3, 1));
    ASSERT_NE(other, nullptr);
    other->BeginPainting();
    ASSERT_TRUE(clock.WaitUntilBlocked());
    image->SpeedPercent = 100;
    image->DrawFlags = kThreadedPlay;
    image->Draw(target->Canvas(), Rect(0, 0, 3, 1));
    PumpUntilIdle(*image);
    EXPECT_TRUE(acted);
    EXPECT_EQ(listedAfterStop, (std::vector<int32_t>{1})) << "only the painter of the running event is left";
    EXPECT_EQ(other, nullptr);
}

// --- The ordinary stop from outside the events waits until the painter has gone

class PainterStopOutside : public PainterTest, public ::testing::WithParamInterface<Action> {};

TEST_P(PainterStopOutside, WaitsForAThreadedPainterHeldInItsWait) {
    THangWatch watch(std::string(Name(GetParam())) + " from outside");
    std::unique_ptr<TGIFImage> image = TwoPasses(60000);
    TEventScript script;
    script.Attach(image, Event::Finish, 0, GetParam());  // never acts
    image->DrawFlags = kThreadedPlay;
    auto target = MakeTarget(3, 1, clGray);
    image->Draw(target->Canvas(), Rect(0, 0, 3, 1));
    ASSERT_TRUE(clock.WaitUntilBlocked());
    Perform(GetParam(), image);
    if (image) {
        EXPECT_EQ(PainterCount(*image), 0) << "the stop returned before the painter had gone";
        EXPECT_EQ(image->ActivePainter, nullptr);
    }
    script.acted = true;
    ASSERT_TRUE(script.PumpUntilReleased(image));
    EXPECT_EQ(script.log, (std::vector<std::string>{"Start", "BeforeFrame", "AfterFrame"}));
}

INSTANTIATE_TEST_SUITE_P(Stops, PainterStopOutside,
                         ::testing::Values(Action::StopActivePainter, Action::StopAllPainters, Action::ClearImage,
                                           Action::DeleteImage),
                         [](const ::testing::TestParamInfo<Action>& info) { return std::string(Name(info.param)); });

}  // namespace
