// Every hostile file that loads is drawn every way a program may draw it, and
// each either draws or fails with a clear message before anything of the
// size its header declares is allocated: the `drawn` column of
// tests/data/hostile/README.md.
#include <gtest/gtest.h>

#include <string>

#include "DrawEveryWay.h"
#include "HostileTable.h"
#include "gif/GIFImage.h"

namespace {

// "draws", or "fails: " and the first failure's message.
std::string DrawOutcome(TGIFImage& image) {
    try {
        DrawEveryWay(image);
    } catch (const Exception& e) {
        return "fails: " + e.Message();
    }
    return "draws";
}

class HostileDrawing : public testing::TestWithParam<THostileFile> {};

TEST_P(HostileDrawing, DrawsOrFailsBeforeAllocating) {
    const THostileFile& row = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Files, HostileDrawing, testing::ValuesIn(HostileTable()), HostileTestName);

}  // namespace
