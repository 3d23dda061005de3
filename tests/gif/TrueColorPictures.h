// True-colour fixtures for the quantizer and colour reduction tests: bitmaps
// made from lists of colours, a photo-like picture, palette handles that delete
// themselves and PSNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "platform/gdi/Windows.h"
#include "platform/vcl/Bitmap.h"

namespace truecolor {

// Holds the channels in red, green, blue order, whereas bitmap rows below store blue first. The
// ordering compares red, then green, then blue, so colours can be sorted or kept in ordered sets.
struct Rgb {
    korvane::win::BYTE r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend bool operator<(const Rgb& a, const Rgb& b) {
        return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
    }
};

// Each channel is widened to int so that it prints as a number; a BYTE would go out as a
// character.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

struct PaletteDeleter {
    void operator()(korvane::win::HPALETTE__* palette) const { korvane::win::DeleteObject(palette); }
};
using PalettePtr = std::unique_ptr<korvane::win::HPALETTE__, PaletteDeleter>;

// Asks twice: with no buffer the call returns the number of entries, which sizes the vector, and
// the second call fills it.
inline std::vector<korvane::win::PALETTEENTRY> Entries(korvane::win::HPALETTE palette) {
    std::vector<korvane::win::PALETTEENTRY> entries(korvane::win::GetPaletteEntries(palette, 0, 0, nullptr));
    korvane::win::GetPaletteEntries(palette, 0, static_cast<korvane::win::UINT>(entries.size()), entries.data());
    return entries;
}

// LOGPALETTE ends in an array of entries whose length varies, so it is laid over a byte buffer
// sized for all the colours. The count is stored in a WORD, so the list may hold at most 65535
// colours.
inline PalettePtr MakePalette(const std::vector<Rgb>& colors) {
    std::vector<korvane::win::BYTE> buffer(sizeof(korvane::win::LOGPALETTE) +
                                           colors.size() * sizeof(korvane::win::PALETTEENTRY));
    auto* log = reinterpret_cast<korvane::win::LOGPALETTE*>(buffer.data());
    log->palVersion = korvane::win::kPaletteVersion;
    log->palNumEntries = static_cast<korvane::win::WORD>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) log->palPalEntry[i] = {colors[i].r, colors[i].g, colors[i].b, 0};
    return PalettePtr(korvane::win::CreatePalette(log));
}

// A bitmap of the given format (pf24bit or pf32bit) holding the pixels, rows
// from the top.
inline std::unique_ptr<TBitmap> MakeBitmap(int width, int height, const std::vector<Rgb>& pixels,
                                           TPixelFormat format = pf24bit) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, height);
    // Bytes per pixel; any format other than pf32bit is written as three bytes.
    const int step = format == pf32bit ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<korvane::win::BYTE*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            // The list must hold at least width * height colours. With width 4, the pixel at x =
            // 1, y = 2 is entry 2 * 4 + 1 = 9.
            const Rgb& c = pixels[static_cast<size_t>(y) * width + x];
            // Rows store blue, green, red; the fourth byte of a 32-bit pixel is not set here.
            row[step * x] = c.b;
            row[step * x + 1] = c.g;
            row[step * x + 2] = c.r;
        }
    }
    return bitmap;
}

inline std::unique_ptr<TBitmap> MakeRow(const std::vector<Rgb>& pixels, TPixelFormat format = pf24bit) {
    return MakeBitmap(static_cast<int>(pixels.size()), 1, pixels, format);
}

// The pixels of a 24- or 32-bit bitmap, or of an 8-bit one through its colour table.
inline std::vector<Rgb> Pixels(TBitmap& bitmap) {
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    std::vector<Rgb> pixels;
    std::vector<korvane::win::PALETTEENTRY> table;
    const bool indexed = bitmap.PixelFormat() == pf8bit;
    if (indexed) table = Entries(bitmap.Palette());
    const int step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const korvane::win::BYTE*>(bitmap.ScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (indexed) {
                // An index beyond the palette throws here instead of reading past the table.
                const korvane::win::PALETTEENTRY& e = table.at(row[x]);
                pixels.push_back({e.peRed, e.peGreen, e.peBlue});
            } else {
                pixels.push_back({row[step * x + 2], row[step * x + 1], row[step * x]});
            }
        }
    }
    return pixels;
}

// Takes one byte per pixel, so the bitmap must be 8-bit. Only the first GetWidth() bytes of a row
// are copied, which leaves out any padding.
inline std::vector<korvane::win::BYTE> Indices(TBitmap& bitmap) {
    std::vector<korvane::win::BYTE> indices;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const auto* row = static_cast<const korvane::win::BYTE*>(bitmap.ScanLine(y));
        indices.insert(indices.end(), row, row + bitmap.GetWidth());
    }
    return indices;
}

// Soft colour blobs over a sky and a textured ground, with sensor noise: many
// distinct colours, smooth areas and edges.
inline std::vector<Rgb> PhotoPixels(int width, int height, uint32_t seed) {
    // One generator feeds the blobs, then the grid, then the noise, so an added or moved draw
    // changes everything after it for the same seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Blob {
        double x, y, radius, r, g, b;
    };
    std::vector<Blob> blobs(12);
    for (Blob& blob : blobs)
        blob = {unit(rng) * width, unit(rng) * height, (0.05 + 0.2 * unit(rng)) * width, 255 * unit(rng),
                255 * unit(rng), 255 * unit(rng)};
    constexpr int kGrid = 17;
    std::vector<double> grid(kGrid * kGrid);
    for (double& v : grid) v = unit(rng);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<Rgb> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const double gx = u * (kGrid - 1), gy = v * (kGrid - 1);
            // Capping at kGrid - 2 keeps the neighbour at ix + 1 inside the grid. With width 34
            // and x = 33, gx is about 15.53, so columns 15 and 16 are mixed with fx about 0.53.
            const int ix = std::min(static_cast<int>(gx), kGrid - 2), iy = std::min(static_cast<int>(gy), kGrid - 2);
            const double fx = gx - ix, fy = gy - iy;
            // Bilinear mix of the four surrounding grid values, which stays between 0 and 1.
            const double texture = (grid[iy * kGrid + ix] * (1 - fx) + grid[iy * kGrid + ix + 1] * fx) * (1 - fy) +
                                   (grid[(iy + 1) * kGrid + ix] * (1 - fx) + grid[(iy + 1) * kGrid + ix + 1] * fx) * fy;
            double r, g, b;
            // The sky runs from (90, 140, 230) at the top towards (150, 190, 220); the jump to the
            // ground colours halfway down gives a hard edge.
            if (v < 0.5) {
                r = 90 + 120 * v;
                g = 140 + 100 * v;
                b = 230 - 20 * v;
            } else {
                r = 70 + 80 * texture;
                g = 90 + 70 * texture;
                b = 40 + 30 * texture;
            }
            for (const Blob& blob : blobs) {
                const double dx = x - blob.x, dy = y - blob.y;
                // A Gaussian with a standard deviation of half the radius: weight 1 at the centre,
                // about 0.14 at one radius. Blobs are blended in turn, so later ones cover earlier
                // ones.
                const double w = std::exp(-(dx * dx + dy * dy) / (2 * blob.radius * blob.radius / 4));
                r = r * (1 - w) + blob.r * w;
                g = g * (1 - w) + blob.g * w;
                b = b * (1 - w) + blob.b * w;
            }
            auto channel = [&](double value) {
                // Clamped before narrowing, since a BYTE would wrap: 257.6 rounds to 258 and
                // becomes 255, not 2.
                return static_cast<korvane::win::BYTE>(std::clamp(std::lround(value + noise(rng)), 0L, 255L));
            };
            // Braced initialisers are evaluated left to right, which fixes the order of the noise
            // draws as red, green, blue.
            pixels[static_cast<size_t>(y) * width + x] = {channel(r), channel(g), channel(b)};
        }
    return pixels;
}

// Peak signal-to-noise ratio in dB over all three channels.
inline double Psnr(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    double sum = 0;
    // b must be at least as long as a, and a must not be empty, or the mean below becomes 0 / 0.
    for (size_t i = 0; i < a.size(); ++i) {
        const double dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mse = sum / (3.0 * static_cast<double>(a.size()));
    // Equal pictures give infinity instead of a division by zero. If every channel is off by 1,
    // mse is 1 and the result is about 48.13 dB.
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace truecolor
