/*
 * Checks the runtime helpers against fixed values: rounded 32-bit scaling, assignment between
 * persistent objects, pointer and string lists, and memory and file streams. The tests share no
 * state. Exception texts are compared as well as types, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsOnZeroDivisor) {
    struct Case {
        int32_t a, b, c, expected;
    };
    // The product is rounded, not truncated: 5 * 1 / 2 is 2.5 and gives 3, and 7 * 100 / 9 is 77.8
    // and gives 78. -1 reports failure: a zero divisor, or a result beyond int32_t such as
    // 0x40000000 * 4 / 2, which is one more than the largest value.
    const Case cases[] = {
        {5, 1, 2, 3},    {-5, 1, 2, -3},   {5, -1, 2, -3},   {7, 100, 9, 78},  {4, 1, 3, 1},
        {50, 100, 100, 50}, {1, 1, 0, -1}, {-1, 1, 0, -1},   {0, 5, 3, 0},     {0x7FFFFFFF, 2, 1, -1},
        {0x40000000, 4, 2, -1}, {3, 100, 4, 75}, {1, 100, 3, 33}, {2, 100, 3, 67},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Persistent, UnknownAssignmentNamesBothClasses) {
    TStringList lines;
    TMemoryStream stream;
    try {
        lines.Assign(nullptr);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TStringList");
    }
    class TThing : public TPersistent {
    public:
        // The error text takes the source's name from this override.
        std::string ClassName() const override { return "TThing"; }
    } thing;
    try {
        lines.Assign(&thing);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TThing to a TStringList");
    }
}

TEST(List, IndexErrorsAndOrder) {
    TList list;
    int a = 1, b = 2, c = 3;
    list.Add(&a);
    list.Add(&b);
    // Puts c in front, so the order is c, a, b. Extracting a later leaves two items, which makes 2
    // the first index out of range.
    list.Insert(0, &c);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], &c);
    EXPECT_EQ(list.IndexOf(&b), 2);
    EXPECT_EQ(list.Extract(&a), &a);
    EXPECT_EQ(list.Extract(&a), nullptr);
    EXPECT_THROW(list.Get(2), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    try {
        list.Delete(7);
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
}

TEST(Strings, TextSplitsEveryLineBreakKind) {
    TStringList lines;
    // "\r\n" counts as one break, not two, so there are four lines. Text() ends each line with
    // "\n", also the last, which had no break here.
    lines.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines[3], "four");
    EXPECT_EQ(lines.Text(), "one\ntwo\nthree\nfour\n");
    TStringList copy;
    copy.Assign(&lines);
    EXPECT_EQ(copy.Text(), lines.Text());
}

TEST(MemoryStream, ReadWriteSeekAndShortReads) {
    TMemoryStream s;
    const char data[] = "abcdef";
    EXPECT_EQ(s.Write(data, 6), 6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Seek(-2, soEnd), 4);
    char out[8] = {};
    EXPECT_EQ(s.Read(out, 8), 2);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_EQ(s.Read(out, 1), 0);
    s.SetPosition(1);
    EXPECT_EQ(s.Seek(2, soCurrent), 3);
    // Three bytes remain after position 3. Read would return a short count, but ReadBuffer raises
    // unless it gets all 4.
    EXPECT_THROW(s.ReadBuffer(out, 4), EReadError);
    s.SetPosition(10);  // writing past the end fills the gap
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 11);
}

TEST(FileStream, CreateReopenAndErrors) {
    // mkstemp replaces the X's in place, so this must be a writable array.
    char path[] = "/tmp/korvane-rtl-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("hello", 5);
    }
    {
        TFileStream in(path, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(in.Size(), 5);
        char buffer[5];
        in.ReadBuffer(buffer, 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError);
    }
    std::remove(path);
    try {
        TFileStream missing("/nonexistent/file.gif", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // rfind from position 0 matches only a prefix; the rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent/file.gif\". ", 0), 0u);
    }
    EXPECT_THROW(TFileStream("/nonexistent/dir/x", fmCreate), EFCreateError);
}

}  // namespace
