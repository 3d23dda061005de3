// Every hostile file that loads is drawn every way a program may draw it, and
// each either draws or fails with a clear message before anything of the
// size its header declares is allocated: the `drawn` column of
// tests/data/hostile/README.md.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/image/GIFPainterClock.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/Bitmap.h"

namespace {

namespace fs = std::filesystem;

const fs::path kHostileDir = fs::path(KORVANE_TEST_DATA_DIR) / "hostile";
constexpr int kCanvasSide = 32;
// A tiled rectangle reaching far past the canvas on every side.
constexpr LONG kFar = LONG{1} << 29;

// Painters wait on this clock without time passing.
class TInstantClock final : public TPainterClock {
public:
    DWORD Now() override { return now_; }
    void Sleep(DWORD ms) override { now_ += ms; }
    DWORD WaitForWake(HANDLE, DWORD ms) override {
        now_ += ms;
        return WAIT_TIMEOUT;
    }

private:
    DWORD now_ = 0;
};

class TClockScope {
public:
    explicit TClockScope(TPainterClock* clock) { SetPainterClock(clock); }
    ~TClockScope() { SetPainterClock(nullptr); }
    TClockScope(const TClockScope&) = delete;
    TClockScope& operator=(const TClockScope&) = delete;
};

// The first frame stretched into the canvas and tiled over a rectangle far
// larger than it; one pass played without a thread into the image's cached
// bitmap, and one tiled onto the canvas itself; the image copied into a
// bitmap. "draws", or "fails: " and the first failure's message.
std::string DrawOutcome(TGIFImage& image) {
    TInstantClock clock;
    const TClockScope scope(&clock);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(kCanvasSide, kCanvasSide);
    const TRect canvasArea = Rect(0, 0, kCanvasSide, kCanvasSide);
    try {
        image.DrawFlags = dfUseTransparency;
        image.Draw(target.Canvas(), canvasArea);
        image.DrawFlags = dfUseTransparency | dfTileArea;
        image.Draw(target.Canvas(), Rect(-kFar, -kFar, kFar, kFar));
        image.DrawFlags = dfUseTransparency | dfPlayAnimation;
        image.Draw(target.Canvas(), canvasArea);
        image.ReleaseCachedBitmap();
        image.DrawFlags = dfUseTransparency | dfPlayAnimation | dfDrawOnTarget | dfTileArea;
        image.Draw(target.Canvas(), canvasArea);
        TBitmap copy;
        copy.Assign(&image);
    } catch (const Exception& e) {
        return "fails: " + e.Message();
    }
    return "draws";
}

struct TDrawnRow {
    std::string file;
    std::string drawn;
};

void PrintTo(const TDrawnRow& row, std::ostream* os) { *os << row.file; }

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of README.md: | `file` | expect | why | drawn |
std::vector<TDrawnRow> DrawnTable() {
    std::vector<TDrawnRow> rows;
    std::ifstream in(kHostileDir / "README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        for (size_t at = 1; at < line.size();) {
            const size_t end = line.find('|', at);
            if (end == std::string::npos) break;
            cells.push_back(Trimmed(line.substr(at, end - at)));
            at = end + 1;
        }
        if (cells.size() != 4) {
            ADD_FAILURE() << "a row without four cells: " << line;
            continue;
        }
        rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[3]});
    }
    return rows;
}

class HostileDrawing : public testing::TestWithParam<TDrawnRow> {};

TEST_P(HostileDrawing, DrawsOrFailsBeforeAllocating) {
    const TDrawnRow& row = GetParam();
    TGIFImage image;
    try {
        image.LoadFromFile((kHostileDir / row.file).string());
    } catch (const Exception& e) {
        EXPECT_EQ(row.drawn, "—") << "does not load: " << e.Message();
        return;
    }
    ASSERT_NE(row.drawn, "—") << "loads, so its drawing is listed";
    const std::string outcome = DrawOutcome(image);
    if (row.drawn == "any")
        EXPECT_TRUE(outcome == "draws" || outcome.starts_with("fails: ")) << outcome;
    else
        EXPECT_EQ(outcome, row.drawn);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileDrawing, testing::ValuesIn(DrawnTable()),
                         [](const testing::TestParamInfo<TDrawnRow>& info) {
                             std::string name = info.param.file.substr(0, info.param.file.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
