#include "tools/gifkit/Optimize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "gif/convert/GIFEncoder.h"
#include "gif/convert/LossyCoding.h"
#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/ProgressBar.h"
#include "tools/gifkit/StandardStreams.h"

namespace {

constexpr int kExitFailure = 1;
// The optimiser is asked for no colour reduction: the picture keeps its colours.
constexpr int32_t kReductionBits = 8;
constexpr int32_t kBytesPerScreenPixel = 3;
constexpr double kPeakSquared = 255.0 * 255.0;

int Fail(TProgressBar& bar, const std::string& file, const char* message) {
    bar.Message("gifkit: " + file + ": " + message);
    return kExitFailure;
}

// The PSNR in dB of the pictures the second image shows against the first,
// over every composed frame of one pass (both have the same frames);
// infinity when they are the same.
double ComposedPsnr(TGIFImage& reference, TGIFImage& changed) {
    TGIFComposedFrames a(reference);
    TGIFComposedFrames b(changed);
    double squares = 0;
    int64_t samples = 0;
    while (a.Next() && b.Next()) {
        TBitmap& sa = a.Screen();
        TBitmap& sb = b.Screen();
        const int32_t width = sa.GetWidth();
        for (int32_t y = 0; y < sa.GetHeight(); ++y) {
            const auto* ra = static_cast<const uint8_t*>(sa.ScanLine(y));
            const auto* rb = static_cast<const uint8_t*>(sb.ScanLine(y));
            for (int32_t x = 0; x < width * kBytesPerScreenPixel; ++x) {
                const double d = static_cast<double>(ra[x]) - static_cast<double>(rb[x]);
                squares += d * d;
            }
        }
        samples += static_cast<int64_t>(width) * sa.GetHeight() * kBytesPerScreenPixel;
    }
    if (samples == 0 || squares == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(kPeakSquared / (squares / static_cast<double>(samples)));
}

// The whole of the file into memory, read straight into place: the input's
// bytes are kept, as they may be the output.
void ReadWhole(const std::string& fileName, TMemoryStream& memory) {
    constexpr int64_t kLargestRead = int64_t{1} << 30;
    TMappedFileStream stream(fileName);
    const int64_t size = stream.Size();
    memory.SetSize(size);
    for (int64_t done = 0; done < size;) {
        const auto part = static_cast<int32_t>(std::min(kLargestRead, size - done));
        stream.ReadBuffer(memory.Memory() + done, part);
        done += part;
    }
    memory.SetPosition(0);
}

}  // namespace

int RunOptimize(const std::string& in, const std::string& out, const TOptimizeRequest& request) {
    TProgressBar bar;
    TGIFImage image;
    image.OnProgress = [&bar](TObject*, TProgressStage, uint8_t percent, bool, const TRect&, const std::string& message) {
        bar.Report(percent, message);
    };
    image.WarningHandler = [&](TObject*, Severity, const std::string& message) {
        bar.Message("gifkit: " + in + ": warning: " + message);
    };
    bar.SetLabel(in);
    TMemoryStream input;
    double psnr = 0;
    std::string psnrProblem;
    TMemoryStream optimized;
    try {
        ReadWhole(InputPath(in), input);
        image.LoadFromStream(&input);
        image.EncoderSetting = request.encoder;
        image.OptimizeImage(request.steps, rdNone, dkNearestColor, kReductionBits);
        if (request.lossyDistance > 0) {
            // The lossless result is the reference the lossy one is measured against.
            TGIFImage lossless;
            image.SaveToStream(&optimized);
            optimized.SetPosition(0);
            lossless.LoadFromStream(&optimized);
            optimized.Clear();
            ApplyLossyCoding(image, request.lossyDistance);
            try {
                psnr = ComposedPsnr(lossless, image);
            } catch (const std::exception& e) {
                psnrProblem = e.what();  // the pictures cannot be composed; the file is still written
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(bar, in, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, in, e.what());
    }
    bar.SetLabel(out);
    try {
        image.SaveToStream(&optimized);
    } catch (const std::bad_alloc&) {
        return Fail(bar, out, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, out, e.what());
    }
    // Never larger than the input: when optimising did not pay, the input's
    // own bytes are the output.
    const int64_t inBytes = input.Size();
    const bool unchanged = optimized.Size() >= inBytes;
    TMemoryStream& chosen = unchanged ? input : optimized;
    try {
        WriteOutput(out, chosen.Memory(), chosen.Size());
    } catch (const std::bad_alloc&) {
        return Fail(bar, out, SOutOfMemory);
    } catch (const std::exception& e) {
        return Fail(bar, out, e.what());
    }
    bar.Finish();
    // The report goes where it cannot become part of the picture.
    FILE* report = IsRegularFileOutput(out) ? stdout : stderr;
    const int64_t outBytes = chosen.Size();
    std::fprintf(report, "%s: %lld bytes\n%s: %lld bytes%s\nratio: %.4f\n", in.c_str(),
                 static_cast<long long>(inBytes), out.c_str(), static_cast<long long>(outBytes),
                 unchanged ? " (the input unchanged: optimising did not make it smaller)" : "",
                 inBytes > 0 ? static_cast<double>(outBytes) / static_cast<double>(inBytes) : 0.0);
    if (request.lossyDistance > 0 && !unchanged) {
        if (!psnrProblem.empty())
            std::fprintf(report, "psnr: not measured: %s (lossy %d)\n", psnrProblem.c_str(), request.lossyDistance);
        else if (std::isinf(psnr))
            std::fprintf(report, "psnr: inf dB (lossy %d)\n", request.lossyDistance);
        else
            std::fprintf(report, "psnr: %.2f dB (lossy %d)\n", psnr, request.lossyDistance);
    }
    return 0;
}
