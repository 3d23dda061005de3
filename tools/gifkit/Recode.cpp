/*
 * Loads a GIF, sets the encoder asked for and writes the picture again, answering 1 with a line on
 * standard error for the errors it catches.
 */
#include "tools/gifkit/Recode.h"

#include <cstdio>
#include <new>

#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/StandardStreams.h"

namespace {

// The error is named after the file it concerns: the input while loading,
// the output while saving.
int Fail(const std::string& file, const char* message) {
    std::fprintf(stderr, "gifkit: %s: %s\n", file.c_str(), message);
    return 1;
}

}  // namespace

int RunRecode(const std::string& in, const std::string& out, EncoderKind encoder) {
    TGIFImage image;
    try {
        TMappedFileStream stream(InputPath(in));
        image.LoadFromStream(&stream);
    } catch (const Exception& e) {
        return Fail(in, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(in, SOutOfMemory);
    }
    image.EncoderSetting = encoder;
    try {
        // For standard output the GIF is first encoded whole in memory, so an error while encoding
        // leaves no partial picture there; a named file goes through SaveToFile instead.
        if (IsStandardOutput(out)) {
            TMemoryStream bytes;
            image.SaveToStream(&bytes);
            WriteOutput(out, bytes.Memory(), bytes.Size());
        } else {
            image.SaveToFile(out);
        }
    } catch (const Exception& e) {
        return Fail(out, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(out, SOutOfMemory);
    }
    return 0;
}
