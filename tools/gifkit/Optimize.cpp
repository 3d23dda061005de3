#include "tools/gifkit/Optimize.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/ProgressBar.h"

namespace {

constexpr int kExitFailure = 1;
// The optimiser is asked for no colour reduction: the picture keeps its colours.
constexpr int32_t kReductionBits = 8;

int Fail(TProgressBar& bar, const std::string& file, const char* message) {
    bar.Message("gifkit: " + file + ": " + message);
    return kExitFailure;
}

bool IsDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Writes the image to out and answers the bytes written. A regular file is
// replaced as a whole (SaveToFile writes beside it and renames); a device or
// a pipe, which has no size to read back, is given the bytes counted in memory.
int64_t Save(TGIFImage& image, const std::string& out) {
    if (!IsDevice(out)) {
        image.SaveToFile(out);
        struct stat info {};
        return ::stat(out.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    }
    TMemoryStream bytes;
    image.SaveToStream(&bytes);
    TFileStream file(out, fmCreate);
    bytes.SaveToStream(&file);
    return bytes.Size();
}

}  // namespace

int RunOptimize(const std::string& in, const std::string& out, OptimizeOptions steps, EncoderKind encoder) {
    TProgressBar bar;
    TGIFImage image;
    image.OnProgress = [&bar](TObject*, TProgressStage, uint8_t percent, bool, const TRect&, const std::string& message) {
        bar.Report(percent, message);
    };
    image.WarningHandler = [&](TObject*, Severity, const std::string& message) {
        bar.Message("gifkit: " + in + ": warning: " + message);
    };
    bar.SetLabel(in);
    int64_t inBytes = 0;
    try {
        TMappedFileStream stream(in);
        inBytes = stream.Size();
        image.LoadFromStream(&stream);
        image.OptimizeImage(steps, rdNone, dkNearestColor, kReductionBits);
    } catch (const std::bad_alloc&) {
        return Fail(bar, in, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, in, e.what());
    }
    image.EncoderSetting = encoder;
    bar.SetLabel(out);
    int64_t outBytes = 0;
    try {
        outBytes = Save(image, out);
    } catch (const std::bad_alloc&) {
        return Fail(bar, out, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, out, e.what());
    }
    bar.Finish();
    std::printf("%s: %lld bytes\n%s: %lld bytes\nratio: %.4f\n", in.c_str(), static_cast<long long>(inBytes),
                out.c_str(), static_cast<long long>(outBytes),
                inBytes > 0 ? static_cast<double>(outBytes) / static_cast<double>(inBytes) : 0.0);
    return 0;
}
