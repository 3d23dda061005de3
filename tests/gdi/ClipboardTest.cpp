// The process-wide clipboard store: opening, ownership of placed data, formats.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gdi/Windows.h"

using namespace korvane::win;

namespace {

// Every test leaves the clipboard closed and empty.
class Clipboard : public ::testing::Test {
protected:
    // Also cleans up after an ASSERT that left the clipboard open, since the same thread may open
    // it again. Emptying frees what the test had placed.
    void TearDown() override {
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
};

HGLOBAL Block(size_t bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }

TEST_F(Clipboard, EveryOperationButTheQueriesNeedsTheClipboardOpenByThisThread) {
    HGLOBAL block = Block(4);
    // A refused call does not take the block, which is why the test still frees it at the end.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);

    ASSERT_TRUE(OpenClipboard(nullptr));
    // Starts out true so that the check below passes only if the thread really ran and was
    // refused.
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(nullptr) != FALSE; }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_TRUE(OpenClipboard(nullptr));  // the same thread may open it again
    // One close undoes both opens, as the second thread can then open the clipboard: opens are not
    // counted.
    EXPECT_TRUE(CloseClipboard());
    std::thread([&] {
        // The thread that opened the clipboard must close it itself, or TearDown could not open
        // it.
        otherOpened = OpenClipboard(nullptr) != FALSE;
        if (otherOpened) CloseClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(Clipboard, PlacedDataBelongsToTheClipboardUntilItIsEmptiedOrReplaced) {
    const UINT gif = RegisterClipboardFormat("Clipboard test format");
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // Taken after emptying, so that the increase checked below comes from placing data.
    const DWORD before = GetClipboardSequenceNumber();
    HGLOBAL first = Block(3);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_EQ(SetClipboardData(gif, first), HandleCast<HANDLE>(first));
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), HandleCast<HANDLE>(bitmap));
    EXPECT_GT(GetClipboardSequenceNumber(), before);
    EXPECT_EQ(GetClipboardData(gif), HandleCast<HANDLE>(first));
    EXPECT_EQ(GetClipboardData(CF_BITMAP), HandleCast<HANDLE>(bitmap));
    EXPECT_EQ(CountClipboardFormats(), 2);
    // Enumeration starts from 0, follows the order of placement and ends with 0.
    EXPECT_EQ(EnumClipboardFormats(0), gif);
    EXPECT_EQ(EnumClipboardFormats(gif), CF_BITMAP);
    EXPECT_EQ(EnumClipboardFormats(CF_BITMAP), 0u);

    // A second item of a format replaces and frees the first.
    HGLOBAL second = Block(5);
    EXPECT_EQ(SetClipboardData(gif, second), HandleCast<HANDLE>(second));
    // GlobalFlags reports GMEM_INVALID_HANDLE for a freed block, which shows that the replacement
    // released it.
    EXPECT_EQ(GlobalFlags(first), GMEM_INVALID_HANDLE);
    EXPECT_EQ(CountClipboardFormats(), 2);
    ASSERT_TRUE(CloseClipboard());

    // The content outlives closing; emptying frees every item.
    EXPECT_TRUE(IsClipboardFormatAvailable(gif));
    // Asking whether a format is available works on a closed clipboard, but fetching the data
    // needs it open.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(gif), HandleCast<HANDLE>(second));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalFlags(second), GMEM_INVALID_HANDLE);
    // A type of 0 means the handle no longer names a GDI object, so the bitmap was deleted too.
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_EQ(GetClipboardData(gif), nullptr);
    ASSERT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, DataOfTheWrongKindIsRefusedAndStaysTheCallers) {
    HGLOBAL block = Block(2);
    HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    struct Case {
        UINT format;
        HANDLE data;
    } cases[] = {
        {CF_BITMAP, HandleCast<HANDLE>(block)},  // a bitmap format needs a bitmap
        {CF_PALETTE, HandleCast<HANDLE>(bitmap)},
        {CF_TEXT, HandleCast<HANDLE>(bitmap)},  // other formats need a memory block
        {CF_TEXT, nullptr},
        {0, HandleCast<HANDLE>(block)},
    };
    // Each mismatch must be refused without side effects: the count stays 0, and the block and
    // bitmap can still be released by the test afterwards, which would fail if the clipboard had
    // taken or freed them.
    for (const Case& c : cases) {
        EXPECT_EQ(SetClipboardData(c.format, c.data), nullptr) << c.format;
    }
    EXPECT_EQ(CountClipboardFormats(), 0);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
