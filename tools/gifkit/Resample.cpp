/*
 * Scales a picture by weighted sums, first along the rows and then along the columns. MakeTaps
 * works out, for one axis, which source pixels feed a target pixel and with what weights;
 * ResizeBgra calls it once per axis. Values stay float and unclamped between the passes, and are
 * rounded to bytes only at the end, when the colour is divided by alpha again.
 */
#include "tools/gifkit/Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int kChannels = 4;
constexpr int kAlpha = 3;
constexpr double kLobes = 3.0;

double Sinc(double x) {
    // The limit at 0 is 1; computing it would divide 0 by 0 and spread NaN into the sums.
    if (std::abs(x) < 1e-9) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double Lanczos(double x) { return std::abs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0; }

// For every target position the first source index and the normalised weights.
struct TTaps {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<float> weights;
    // Weights reserved per target position: those of position i begin at i * stride, and just the
    // first count[i] of them are used.
    int32_t stride = 0;
};

// Shrinking stretches the filter over more source pixels. From 100 to 50 the scale is 0.5, the
// support 6 and the stride 13; position 0 has its center at 0.5, so the range -5 to 6 is cut to 0
// to 6, which is 7 weights. Enlarging keeps the support at 3 and the stride at 7.
TTaps MakeTaps(int32_t from, int32_t to) {
    const double scale = static_cast<double>(to) / from;
    const double support = scale < 1 ? kLobes / scale : kLobes;
    const double stretch = scale < 1 ? scale : 1.0;
    TTaps taps;
    taps.stride = static_cast<int32_t>(std::ceil(support)) * 2 + 1;
    taps.first.resize(static_cast<size_t>(to));
    taps.count.resize(static_cast<size_t>(to));
    taps.weights.assign(static_cast<size_t>(to) * static_cast<size_t>(taps.stride), 0.0f);
    for (int32_t i = 0; i < to; ++i) {
        // Maps pixel centres, which lie at half positions, onto each other; without the two halves
        // the picture would shift when scaled.
        const double center = (i + 0.5) / scale - 0.5;
        const auto low = std::max<int32_t>(0, static_cast<int32_t>(std::floor(center - support)) + 1);
        const auto high = std::min<int32_t>(from - 1, static_cast<int32_t>(std::floor(center + support)));
        const int32_t n = std::min(high - low + 1, taps.stride);
        double total = 0;
        float* w = taps.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.stride);
        for (int32_t k = 0; k < n; ++k) {
            w[k] = static_cast<float>(Lanczos((low + k - center) * stretch));
            total += w[k];
        }
        // The weights seldom add up to exactly 1, least of all where the border cuts the filter
        // off. Dividing by their sum keeps an even area at its own value up to the edge.
        if (total != 0)
            for (int32_t k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / total);
        taps.first[static_cast<size_t>(i)] = low;
        taps.count[static_cast<size_t>(i)] = std::max(n, 0);
    }
    return taps;
}

// The filter has negative lobes, so sums next to a sharp edge can fall below 0 or rise above 255;
// the clamp keeps them from wrapping around in the cast.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
}  // namespace

std::vector<uint8_t> ResizeBgra(const std::vector<uint8_t>& source, int32_t width, int32_t height, int32_t newWidth,
                                int32_t newHeight) {
    // Premultiplied floats of the source.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<float> premultiplied(pixels * kChannels);
    for (size_t p = 0; p < pixels; ++p) {
        const float alpha = source[p * kChannels + kAlpha] / 255.0f;
        for (int c = 0; c < kAlpha; ++c) premultiplied[p * kChannels + c] = source[p * kChannels + c] * alpha;
        premultiplied[p * kChannels + kAlpha] = source[p * kChannels + kAlpha];
    }
    // Across: width -> newWidth.
    const TTaps across = MakeTaps(width, newWidth);
    std::vector<float> wide(static_cast<size_t>(newWidth) * static_cast<size_t>(height) * kChannels, 0.0f);
    for (int32_t y = 0; y < height; ++y) {
        const float* in = premultiplied.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * kChannels;
        float* out = wide.data() + static_cast<size_t>(y) * static_cast<size_t>(newWidth) * kChannels;
        for (int32_t x = 0; x < newWidth; ++x) {
            const float* w = across.weights.data() + static_cast<size_t>(x) * static_cast<size_t>(across.stride);
            const float* s = in + static_cast<size_t>(across.first[static_cast<size_t>(x)]) * kChannels;
            float sum[kChannels] = {};
            for (int32_t k = 0; k < across.count[static_cast<size_t>(x)]; ++k)
                for (int c = 0; c < kChannels; ++c) sum[c] += w[k] * s[k * kChannels + c];
            for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = sum[c];
        }
    }
    // Down: height -> newHeight, back to straight alpha.
    const TTaps down = MakeTaps(height, newHeight);
    std::vector<uint8_t> result(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * kChannels);
    const size_t rowFloats = static_cast<size_t>(newWidth) * kChannels;
    std::vector<float> row(rowFloats);
    for (int32_t y = 0; y < newHeight; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const float* w = down.weights.data() + static_cast<size_t>(y) * static_cast<size_t>(down.stride);
        for (int32_t k = 0; k < down.count[static_cast<size_t>(y)]; ++k) {
            const float* s = wide.data() + static_cast<size_t>(down.first[static_cast<size_t>(y)] + k) * rowFloats;
            for (size_t i = 0; i < rowFloats; ++i) row[i] += w[k] * s[i];
        }
        uint8_t* out = result.data() + static_cast<size_t>(y) * rowFloats;
        for (int32_t x = 0; x < newWidth; ++x) {
            // Alpha is clamped before it divides, as it may overshoot like the colours. A colour
            // of 200 at alpha 128 was stored as about 100.4 and comes back as 200 when multiplied
            // by 255 / 128; where alpha is 0 the colour becomes 0 and nothing is divided.
            const float alpha = std::clamp(row[static_cast<size_t>(x) * kChannels + kAlpha], 0.0f, 255.0f);
            const float unmultiply = alpha > 0 ? 255.0f / alpha : 0.0f;
            for (int c = 0; c < kAlpha; ++c) out[x * kChannels + c] = ToByte(row[static_cast<size_t>(x) * kChannels + c] * unmultiply);
            out[x * kChannels + kAlpha] = ToByte(alpha);
        }
    }
    return result;
}
