// The descriptor stream's read buffer: every operation on a file must answer
// what the same operation on a memory stream of the same bytes answers, and
// leave the same bytes, wherever the buffer stands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cases below are laid out from this size, so they keep crossing the buffer's edge if it
// changes.
constexpr int32_t kBuffer = THandleStream::kReadBufferSize;

// A file of its own, removed at the end of the test.
class TTempFile {
public:
    TTempFile() {
        // mkstemp creates the file and writes the chosen name over the X's in path_. Only the name
        // is needed afterwards, so the descriptor is closed at once.
        const int fd = mkstemp(path_);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
    }
    ~TTempFile() { std::remove(path_); }
    // Two copies would hold one path, and the first to go would remove the file under the other.
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    std::string Path() const { return path_; }
    void Fill(const Bytes& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Reads through a stream of its own, so it sees only what has reached the file, not bytes
    // still held in the stream under test.
    Bytes Contents() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // The array must be writable and end in six X's for mkstemp; the name takes 27 bytes with its
    // terminator.
    char path_[32] = "/tmp/korvane-stream-XXXXXX";
};

// Bytes that tell their offset: a byte read from the wrong place shows.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    // i * 7 alone repeats every 256 bytes. The term i / 251 breaks that: offset 0 holds 0 and
    // offset 256 holds (1792 + 1) & 0xFF = 1, so a read that is off by 256 is noticed.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Describe indexes its names by these values, so the two lists must keep the same order.
enum class TOp { Read, Write, SeekBegin, SeekCurrent, SeekEnd, SetSize, Size };

// One operation of a script. Size ignores the value, and a write takes its bytes from the runner,
// so the value gives only their count.
struct TStep {
    TOp op;
    int64_t value;  // byte count, offset or size
};

std::string Describe(const TStep& step) {
    static const char* const names[] = {"Read", "Write", "SeekBegin", "SeekCurrent", "SeekEnd", "SetSize", "Size"};
    return std::string(names[static_cast<int>(step.op)]) + "(" + std::to_string(step.value) + ")";
}

// Runs the steps on a file stream over the pattern and on a memory stream of
// the same bytes, and compares every answer, the bytes read, the position after
// each step and, at the end, the file's bytes.
void ExpectSameAsMemory(const std::vector<TStep>& steps, size_t fileSize) {
    const Bytes initial = Pattern(fileSize);
    TTempFile temp;
    temp.Fill(initial);
    TMemoryStream memory;
    // An empty vector may have a null data pointer, so nothing is written for an empty file.
    if (!initial.empty()) memory.WriteBuffer(initial.data(), static_cast<int32_t>(initial.size()));
    // The write left the memory stream at its end, while the file stream starts at 0.
    memory.SetPosition(0);
    {
        TFileStream file(temp.Path(), fmOpenReadWrite);
        // Goes up by one with each write step, so bytes left over from an earlier write differ
        // from the new ones until the value wraps after 256 writes.
        uint8_t writeValue = 0x80;
        for (size_t i = 0; i < steps.size(); ++i) {
            const TStep& step = steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + Describe(step));
            switch (step.op) {
                case TOp::Read: {
                    const auto count = static_cast<int32_t>(step.value);
                    Bytes fromFile(static_cast<size_t>(count)), fromMemory(static_cast<size_t>(count));
                    const int32_t gotFile = file.Read(fromFile.data(), count);
                    const int32_t gotMemory = memory.Read(fromMemory.data(), count);
                    ASSERT_EQ(gotFile, gotMemory);
                    // Both buffers are cut to the count that was read; near the end of the file
                    // that is less than was asked for.
                    fromFile.resize(static_cast<size_t>(gotFile));
                    fromMemory.resize(static_cast<size_t>(gotMemory));
                    ASSERT_EQ(fromFile, fromMemory);
                    break;
                }
                case TOp::Write: {
                    const Bytes data(static_cast<size_t>(step.value), writeValue++);
                    ASSERT_EQ(file.Write(data.data(), static_cast<int32_t>(data.size())),
                              memory.Write(data.data(), static_cast<int32_t>(data.size())));
                    break;
                }
                // A memory stream stops at its start; a file refuses to go before it.
                case TOp::SeekBegin:
                    // The memory stream is not moved when the file must refuse, so the position
                    // check after the step also proves that the refused seek left the file where
                    // it was.
                    if (step.value < 0)
                        ASSERT_EQ(file.Seek(step.value, soBeginning), -1);
                    else
                        ASSERT_EQ(file.Seek(step.value, soBeginning), memory.Seek(step.value, soBeginning));
                    break;
                case TOp::SeekCurrent:
                    // The memory stream's position can stand for the file's, since the two were
                    // found equal after the step before.
                    if (memory.Position() + step.value < 0)
                        ASSERT_EQ(file.Seek(step.value, soCurrent), -1);
                    else
                        ASSERT_EQ(file.Seek(step.value, soCurrent), memory.Seek(step.value, soCurrent));
                    break;
                case TOp::SeekEnd:
                    if (memory.Size() + step.value < 0)
                        ASSERT_EQ(file.Seek(step.value, soEnd), -1);
                    else
                        ASSERT_EQ(file.Seek(step.value, soEnd), memory.Seek(step.value, soEnd));
                    break;
                case TOp::SetSize:
                    // SetSize is not compared by a result; the position and size checks below show
                    // its effect, including a position pulled back by a smaller size.
                    file.SetSize(step.value);
                    memory.SetSize(step.value);
                    break;
                case TOp::Size: ASSERT_EQ(file.Size(), memory.Size()); break;
            }
            // Asking after every step also checks that these questions do not disturb the buffer
            // for the next read or write.
            ASSERT_EQ(file.Position(), memory.Position());
            ASSERT_EQ(file.Size(), memory.Size());
        }
    }
    // The file stream has gone out of scope by now, so the file is compared as the closed stream
    // left it.
    const Bytes expected(memory.Memory(), memory.Memory() + memory.Size());
    EXPECT_EQ(temp.Contents(), expected);
}

TEST(BufferedFileStream, AnswersAsAMemoryStreamDoes) {
    // A file of two buffers and a bit; B stands for the buffer's size.
    const size_t fileSize = 2 * kBuffer + 1234;
    // 64-bit, as the step values are, so sums with it need no casts.
    const int64_t B = kBuffer;
    // Two scripts traced. Back over the start: the read at B + 10 leaves the position at B + 11,
    // the seek by -20 goes to B - 9, and 30 bytes from there cross the buffer's edge. The gap: one
    // byte written 10 past the end makes the file 11 longer; 12 before the new end lies the last
    // old byte, then ten zeros, then the written byte.
    struct TCase {
        const char* what;
        std::vector<TStep> steps;
    } cases[] = {
        {"byte by byte across the first buffer's end",
         {{TOp::SeekBegin, B - 3}, {TOp::Read, 1}, {TOp::Read, 1}, {TOp::Read, 1}, {TOp::Read, 1}, {TOp::Read, 1}}},
        {"a read that spans a buffer boundary", {{TOp::Read, 10}, {TOp::Read, B - 5}, {TOp::Read, 100}}},
        {"reads of a buffer and more go straight through",
         {{TOp::Read, 3}, {TOp::Read, B}, {TOp::Read, B + 17}, {TOp::Read, 50}}},
        {"a byte back, again and again",
         {{TOp::Read, 1}, {TOp::SeekCurrent, -1}, {TOp::Read, 2}, {TOp::SeekCurrent, -1}, {TOp::Read, 1}}},
        {"back over the start of the buffer",
         {{TOp::SeekBegin, B + 10}, {TOp::Read, 1}, {TOp::SeekCurrent, -20}, {TOp::Read, 30}}},
        {"forward past the buffer and back into it",
         {{TOp::Read, 5}, {TOp::SeekCurrent, B + 100}, {TOp::Read, 4}, {TOp::SeekBegin, 2}, {TOp::Read, 8}}},
        {"to the buffer's end exactly, then on", {{TOp::Read, 10}, {TOp::SeekBegin, B}, {TOp::Read, 3}}},
        {"reads at and past the end",
         {{TOp::SeekEnd, -3}, {TOp::Read, 10}, {TOp::Read, 1}, {TOp::SeekCurrent, -2}, {TOp::Read, 5}}},
        {"a seek beyond the end reads nothing",
         {{TOp::SeekBegin, static_cast<int64_t>(fileSize) + 50}, {TOp::Read, 4}, {TOp::Read, 1}}},
        {"a write after a read lands at the position, not after the read-ahead",
         {{TOp::Read, 7}, {TOp::Write, 5}, {TOp::Read, 10}, {TOp::SeekBegin, 0}, {TOp::Read, 30}}},
        {"a write in the middle of the buffered bytes is read back",
         {{TOp::Read, 100}, {TOp::SeekBegin, 40}, {TOp::Write, 20}, {TOp::SeekBegin, 30}, {TOp::Read, 50}}},
        {"a read after a write sees the written bytes",
         {{TOp::SeekBegin, B - 2}, {TOp::Write, 4}, {TOp::SeekCurrent, -6}, {TOp::Read, 10}}},
        {"writing past the end grows the file; the size follows",
         {{TOp::Read, 3}, {TOp::SeekEnd, 0}, {TOp::Write, 9}, {TOp::Size, 0}, {TOp::SeekEnd, -12}, {TOp::Read, 20}}},
        {"a gap written past the end reads as zeros",
         {{TOp::Read, 2}, {TOp::SeekEnd, 10}, {TOp::Write, 1}, {TOp::SeekEnd, -12}, {TOp::Read, 12}}},
        {"a smaller size drops the bytes read ahead",
         {{TOp::Read, 10}, {TOp::SetSize, 20}, {TOp::Read, 100}, {TOp::SeekBegin, 15}, {TOp::Read, 100}}},
        {"a size below the position moves the position",
         {{TOp::SeekBegin, 500}, {TOp::Read, 1}, {TOp::SetSize, 100}, {TOp::Read, 1}}},
        {"a larger size reads as zeros", {{TOp::SeekEnd, -1}, {TOp::Read, 1}, {TOp::SetSize, static_cast<int64_t>(fileSize) + 5}, {TOp::Read, 10}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each script gets a fresh file and memory stream, so no case depends on the one before
        // it.
        ExpectSameAsMemory(c.steps, fileSize);
    }
}

TEST(BufferedFileStream, RandomStepsAnswerAsAMemoryStreamDoes) {
    // Many small steps near each other, as a GIF reader makes them, some large,
    // and now and then a write or a change of size.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The range starts at 0, so an empty file can come up as well.
        const size_t fileSize = std::uniform_int_distribution<size_t>(0, 3 * kBuffer)(random);
        const auto size = static_cast<int64_t>(fileSize);
        // Both limits are included. The seed is fixed, so a failing round comes back in the next
        // run with the same standard library.
        auto pick = [&random](int64_t low, int64_t high) {
            return std::uniform_int_distribution<int64_t>(low, high)(random);
        };
        std::vector<TStep> steps;
        for (int i = 0; i < 300; ++i) {
            // Out of 100: 40 short reads, 5 reads of up to two buffers, 25 seeks from the
            // position, 15 from the start, 5 from the end, 7 writes and 3 changes of size. The
            // limits reach slightly before the start and past the end, so refused seeks and reads
            // beyond the end occur too. They are taken from the starting size, even after the file
            // has grown or shrunk.
            const int64_t kind = pick(0, 99);
            if (kind < 40)
                steps.push_back({TOp::Read, pick(0, 300)});
            else if (kind < 45)
                steps.push_back({TOp::Read, pick(0, 2 * kBuffer)});
            else if (kind < 70)
                steps.push_back({TOp::SeekCurrent, pick(-400, 400)});
            else if (kind < 85)
                steps.push_back({TOp::SeekBegin, pick(-2, size + 100)});
            else if (kind < 90)
                steps.push_back({TOp::SeekEnd, pick(-size - 2, 10)});
            else if (kind < 97)
                steps.push_back({TOp::Write, pick(1, 200)});
            else
                steps.push_back({TOp::SetSize, pick(0, size + 100)});
        }
        ExpectSameAsMemory(steps, fileSize);
        // A failed ASSERT returns only from the helper; without this the remaining rounds would
        // still run and bury the first difference.
        if (HasFatalFailure()) return;
    }
}

TEST(BufferedFileStream, SeeksBeforeTheStartFailAndKeepThePosition) {
    TTempFile temp;
    temp.Fill(Pattern(100));
    TFileStream file(temp.Path(), fmOpenRead);
    uint8_t byte = 0;
    ASSERT_EQ(file.Read(&byte, 1), 1);
    // From position 1 this aims at -4; the two below aim at -1, from the start and from the end of
    // 100 bytes.
    EXPECT_EQ(file.Seek(-5, soCurrent), -1);
    EXPECT_EQ(file.Seek(-1, soBeginning), -1);
    EXPECT_EQ(file.Seek(-101, soEnd), -1);
    EXPECT_EQ(file.Position(), 1);
    // The buffer must have survived the refusals too: the next byte is the one at offset 1, which
    // is 7.
    ASSERT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, Pattern(100)[1]);
}

TEST(BufferedFileStream, SizeFollowsAnotherWriterOfTheFile) {
    TTempFile temp;
    temp.Fill(Pattern(10));
    TFileStream file(temp.Path(), fmOpenRead);
    uint8_t bytes[4] = {};
    ASSERT_EQ(file.Read(bytes, 4), 4);
    {
        // Appends through a second descriptor. The inner scope closes it, which flushes the text
        // before the size is asked for.
        std::ofstream more(temp.Path(), std::ios::binary | std::ios::app);
        more << "appended";
    }
    // 10 + 8 bytes. A size remembered from the first read would still say 10.
    EXPECT_EQ(file.Size(), 18);
    EXPECT_EQ(file.Position(), 4);
}

TEST(BufferedDescriptorStream, PutsTheDescriptorBackAtItsPosition) {
    // The descriptor outlives the stream: whoever goes on with it finds it where
    // the stream stood, not where the stream had read ahead to.
    TTempFile temp;
    temp.Fill(Pattern(1000));
    const int fd = open(temp.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The stream has to be destroyed before the descriptor is examined, hence the inner scope.
        THandleStream stream(fd);
        uint8_t bytes[10] = {};
        ASSERT_EQ(stream.Read(bytes, 10), 10);
        EXPECT_EQ(stream.Seek(-3, soCurrent), 7);
    }
    // A seek by 0 reports the descriptor's offset without moving it. The stream read 10 bytes and
    // went back 3, so 7 is due.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    close(fd);
}

TEST(BufferedDescriptorStream, StartsAtTheDescriptorsOffset) {
    TTempFile temp;
    temp.Fill(Pattern(300));
    const int fd = open(temp.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Moves the descriptor before the stream exists, so the stream has to take over this offset
    // and not assume 0.
    ASSERT_EQ(lseek(fd, 200, SEEK_SET), 200);
    {
        THandleStream stream(fd);
        EXPECT_EQ(stream.Position(), 200);
        uint8_t byte = 0;
        ASSERT_EQ(stream.Read(&byte, 1), 1);
        // (200 * 7) & 0xFF = 120; the byte at offset 0 would be 0.
        EXPECT_EQ(byte, Pattern(300)[200]);
        EXPECT_EQ(stream.Position(), 201);
        // The size is that of the whole file, not of the 100 bytes after the starting offset.
        EXPECT_EQ(stream.Size(), 300);
    }
    close(fd);
}

TEST(BufferedDescriptorStream, PipesAreNotReadAhead) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    // With the writing end closed, a reader that wants more than the three bytes meets the end of
    // the data and does not block.
    close(ends[1]);
    {
        THandleStream stream(ends[0]);
        char c = 0;
        ASSERT_EQ(stream.Read(&c, 1), 1);
        EXPECT_EQ(c, 'a');
    }
    char rest[4] = {};
    // Bytes taken from a pipe cannot be put back by a seek. Had the stream fetched more than the
    // one byte asked for, fewer than two would be left here.
    EXPECT_EQ(read(ends[0], rest, sizeof rest), 2);
    EXPECT_EQ(std::string(rest, 2), "bc");
    close(ends[0]);
}

// --- Gathered writes ------------------------------------------------------------

// Writes of every size, crossing the buffer's end, with the position asked
// for, seeks back to overwrite and sizes between them: the stream answers as a
// memory stream does, and the file ends with the same bytes.
TEST(GatheredWriteStream, AnswersAsAMemoryStreamDoesAndLeavesTheSameBytes) {
    TTempFile temp;
    const int fd = open(temp.Path().c_str(), O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    TMemoryStream memory;
    // A fixed seed: mt19937 gives the same numbers everywhere, so a failing step can be repeated.
    std::mt19937 random(11);
    {
        TBufferedWriteStream stream(fd, temp.Path());
        uint8_t value = 0;
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(step);
            // Of ten kinds, 0 to 6 write, 7 seeks back, 8 goes to the end and 9 asks for the size.
            // Kind 0 writes 17 bytes more than the buffer holds; 1 to 6 write 1 to 3000 bytes.
            const int kind = static_cast<int>(random() % 10);
            if (kind < 7) {
                // Mostly small, now and then larger than the whole buffer.
                const int32_t count = kind == 0 ? TBufferedWriteStream::kWriteBufferSize + 17
                                                : static_cast<int32_t>(random() % 3000) + 1;
                const Bytes data(static_cast<size_t>(count), value++);
                ASSERT_EQ(stream.Write(data.data(), count), memory.Write(data.data(), count));
            } else if (kind == 7) {
                // The check for an empty stream avoids a remainder by zero. Otherwise the target
                // lies before the end, so a following write overwrites old bytes and may run on
                // past the end.
                const int64_t back = memory.Size() > 0 ? static_cast<int64_t>(random() % memory.Size()) : 0;
                ASSERT_EQ(stream.Seek(back, soBeginning), memory.Seek(back, soBeginning));
            } else if (kind == 8) {
                ASSERT_EQ(stream.Seek(0, soEnd), memory.Seek(0, soEnd));
            } else {
                ASSERT_EQ(stream.Size(), memory.Size());
            }
            ASSERT_EQ(stream.Position(), memory.Position());
        }
        // Brings out what is still gathered while the stream exists, so that Failed speaks for the
        // last bytes too.
        stream.Flush();
        EXPECT_FALSE(stream.Failed());
    }
    close(fd);
    EXPECT_EQ(temp.Contents(), Bytes(memory.Memory(), memory.Memory() + memory.Size()));
}

// A write that the system refuses names the file, where the stream knows it,
// and the system's reason.
TEST(GatheredWriteStream, AWriteThatFailsNamesItsCause) {
    // The device accepts an open but refuses writes for lack of space, which gives a failure on
    // demand; systems without it skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this system has no /dev/full";
    const std::string full = "Cannot write file \"/dev/full\". No space left on device";
    const Bytes small(100, 1);
    // Twice the buffer, so it cannot all be held back and the failure has to come during the
    // write. The 100 small bytes fit, and their failure waits for the flush.
    const Bytes large(static_cast<size_t>(TBufferedWriteStream::kWriteBufferSize) * 2, 2);
    {
        SCOPED_TRACE("gathered, failing at the flush");
        const int fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        TBufferedWriteStream stream(fd, "/dev/full");
        // Stands outside the try block because it must succeed: the bytes are only gathered here.
        stream.WriteBuffer(small.data(), static_cast<int32_t>(small.size()));
        try {
            stream.Flush();
            ADD_FAILURE() << "no exception";
        } catch (const EWriteError& e) {
            EXPECT_EQ(std::string(e.what()), full);
        }
        // The failure is remembered after the exception has been caught.
        EXPECT_TRUE(stream.Failed());
        close(fd);
    }
    {
        SCOPED_TRACE("gathered, failing while written");
        const int fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        TBufferedWriteStream stream(fd, "/dev/full");
        try {
            stream.WriteBuffer(large.data(), static_cast<int32_t>(large.size()));
            ADD_FAILURE() << "no exception";
        } catch (const EWriteError& e) {
            EXPECT_EQ(std::string(e.what()), full);
        }
        close(fd);
    }
    {
        SCOPED_TRACE("a file stream");
        TFileStream file("/dev/full", fmCreate);
        try {
            // Unlike the gathering stream, a file stream reports the failure from the write
            // itself, without a flush.
            file.WriteBuffer(small.data(), static_cast<int32_t>(small.size()));
            ADD_FAILURE() << "no exception";
        } catch (const EWriteError& e) {
            EXPECT_EQ(std::string(e.what()), full);
        }
    }
    {
        SCOPED_TRACE("a descriptor stream, which knows no file name");
        const int fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
        {
            // Made from a bare descriptor, so the message has only the general text and the
            // system's reason. The inner scope ends the stream before its descriptor is closed.
            THandleStream stream(fd);
            try {
                stream.WriteBuffer(small.data(), static_cast<int32_t>(small.size()));
                ADD_FAILURE() << "no exception";
            } catch (const EWriteError& e) {
                EXPECT_EQ(std::string(e.what()), "Stream write error. No space left on device");
            }
        }
        close(fd);
    }
}

}  // namespace
