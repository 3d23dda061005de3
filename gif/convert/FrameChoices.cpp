// The optimiser's better choices, each made by coding the candidates and
// keeping the smallest.
#include "gif/convert/FrameChoices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gif/convert/GIFEncoder.h"
#include "gif/convert/ParallelWork.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFColorMap.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFHeader.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/GIFSubImage.h"

namespace {

constexpr int32_t kBytesPerColor = 3;
constexpr int32_t kNoIndex = -1;
// Fewer pixels than the LZW table has codes never fill it.
constexpr int32_t kFillingPixels = 4096 - 258;

// Takes what is written and keeps only its count.
class TCountingStream final : public TStream {
public:
    std::string ClassName() const override { return "TCountingStream"; }
    int32_t Read(void* /*buffer*/, int32_t /*count*/) override { return 0; }
    int32_t Write(const void* /*buffer*/, int32_t count) override {
        bytes_ += count;
        return count;
    }
    int64_t Seek(int64_t /*offset*/, TSeekOrigin /*origin*/) override { return bytes_; }
    int64_t Size() override { return bytes_; }
    int64_t Bytes() const { return bytes_; }

private:
    int64_t bytes_ = 0;
};

int32_t TransparentIndexOf(const TGIFSubImage& frame) {
    return frame.IsTransparent() && frame.ControlExtension() != nullptr ? frame.ControlExtension()->GetTransparentIndex()
                                                                         : kNoIndex;
}

// Bytes a colour table of count entries takes as written (padded to a power of two).
int32_t TableBytes(int32_t count) { return count == 0 ? 0 : kBytesPerColor * (1 << BitsForColors(count)); }

void SetTransparency(TGIFSubImage& frame, int32_t index) {
    TGIFGraphicControlExtension* control = frame.ControlExtension();
    if (index == kNoIndex) {
        if (control != nullptr && control->GetTransparentFlag()) control->SetTransparentFlag(false);
        return;
    }
    if (control == nullptr) {
        auto created = std::make_unique<TGIFGraphicControlExtension>(&frame);
        control = created.get();
        frame.Extensions()->AppendItem(std::move(created));
    }
    control->SetTransparentFlag(true);
    control->SetTransparentIndex(static_cast<uint8_t>(index));
}

// --- Hidden or own pixels -------------------------------------------------------

struct TPixelCandidate {
    std::vector<uint8_t> pixels;
    int32_t transparentIndex = kNoIndex;
    int64_t bytes = -1;
};

struct TPixelChoice {
    bool change = false;
    TPixelCandidate best;
};

// Own pixels where they continue the run coded before them, hidden ones
// elsewhere: a hidden pixel adds to a run of the transparent index, a pixel
// that repeats the screen with its own colour adds to a run of that colour.
std::vector<uint8_t> RunFollowingPixels(const std::vector<uint8_t>& hidden, int32_t hiddenIndex,
                                        const std::vector<uint8_t>& own, int32_t ownIndex) {
    std::vector<uint8_t> mixed(hidden.size());
    const auto t = static_cast<uint8_t>(hiddenIndex);
    int32_t previous = kNoIndex;
    for (size_t i = 0; i < hidden.size(); ++i) {
        uint8_t value = hidden[i];
        const bool showsThrough = ownIndex != kNoIndex && own[i] == ownIndex;
        if (value == t && !showsThrough && previous != t && previous == own[i]) value = own[i];
        mixed[i] = value;
        previous = value;
    }
    return mixed;
}

// The LZW string table as the encoder builds it, to follow while choosing
// pixels: the children of every code in a row of one table. A row is filled
// when its code first gets a child after a restart, so a restart clears
// nothing and a small frame touches few rows.
class TStringTrie {
public:
    // The rows live in a buffer of the thread's own, reused from trie to
    // trie: a fresh one would cost its pages again each time.
    explicit TStringTrie(int32_t firstFree) : firstFree_(firstFree), children_(ThreadRows()) {
        next_ = firstFree_;
    }
    void Restart() {
        ++generation_;
        next_ = firstFree_;
    }
    // The code of prefix + value, or -1.
    int32_t Child(int32_t prefix, uint8_t value) const {
        if (rowGeneration_[static_cast<size_t>(prefix)] != generation_) return kNoIndex;
        return children_[static_cast<size_t>(prefix) * kValues + value];
    }
    // As the encoder: the string gets the next code, or the table starts
    // again (true).
    bool Add(int32_t prefix, uint8_t value) {
        if (next_ >= kRestartCode) {
            Restart();
            return true;
        }
        int16_t* row = children_ + static_cast<size_t>(prefix) * kValues;
        if (rowGeneration_[static_cast<size_t>(prefix)] != generation_) {
            std::fill_n(row, kValues, int16_t{kNoIndex});
            rowGeneration_[static_cast<size_t>(prefix)] = generation_;
        }
        row[value] = static_cast<int16_t>(next_++);
        return false;
    }

private:
    static constexpr int32_t kCodes = 4096;
    static constexpr int32_t kValues = 256;
    static constexpr int32_t kRestartCode = 4095;
    int32_t firstFree_;
    int32_t next_ = 0;
    uint32_t generation_ = 1;
    int16_t* children_;  // not owned: the thread's rows
    static int16_t* ThreadRows() {
        thread_local const std::unique_ptr<int16_t[]> rows =
            std::make_unique_for_overwrite<int16_t[]>(static_cast<size_t>(kCodes) * kValues);
        return rows.get();
    }
    std::array<uint32_t, kCodes> rowGeneration_{};  // the generation each row was filled in; 0: never
};

// Pixel positions in the order the encoder codes them.
std::vector<size_t> CodingOrder(int32_t width, int32_t height, bool interlaced) {
    std::vector<size_t> order;
    order.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto addRow = [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) order.push_back(static_cast<size_t>(y) * width + x);
    };
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) addRow(y);
        return order;
    }
    constexpr int32_t kFirst[] = {0, 4, 2, 1};
    constexpr int32_t kStep[] = {8, 8, 4, 2};
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t y = kFirst[pass]; y < height; y += kStep[pass]) addRow(y);
    return order;
}

// Trie nodes one search for the longest string may visit: past them it
// follows one value per pixel only.
constexpr int32_t kSearchBudget = 32;

// The longest string of the table that the pixels ahead can spell, a pixel
// that may be hidden or shown spelling either value (hidden first where both
// go equally far).
class TLongestString {
public:
    TLongestString(const TStringTrie& trie, const std::vector<size_t>& order, const std::vector<uint8_t>& hidden,
                   const std::vector<uint8_t>& own, const std::vector<bool>& free, uint8_t t)
        : trie_(trie), order_(order), hidden_(hidden), own_(own), free_(free), t_(t) {}
    // From position pos of the coding order: the values of the string and
    // the node it ends at.
    void Find(size_t pos, std::vector<uint8_t>& values, int32_t& end) {
        bestLength_ = 0;
        budget_ = kSearchBudget;
        path_.clear();
        const size_t i = order_[pos];
        const uint8_t options[2] = {free_[i] ? t_ : hidden_[i], own_[i]};
        const int32_t optionCount = free_[i] && own_[i] != t_ ? 2 : 1;
        for (int32_t o = 0; o < optionCount; ++o) {
            path_.assign(1, options[o]);
            Explore(options[o], pos + 1);
        }
        values = best_;
        end = bestEnd_;
    }

private:
    void Explore(int32_t node, size_t pos) {
        --budget_;
        bool went = false;
        if (pos < order_.size()) {
            const size_t i = order_[pos];
            const uint8_t options[2] = {free_[i] ? t_ : hidden_[i], own_[i]};
            const int32_t optionCount = free_[i] && own_[i] != t_ ? 2 : 1;
            for (int32_t o = 0; o < optionCount; ++o) {
                if (went && budget_ <= 0) break;
                const int32_t child = trie_.Child(node, options[o]);
                if (child == kNoIndex) continue;
                went = true;
                path_.push_back(options[o]);
                Explore(child, pos + 1);
                path_.pop_back();
            }
        }
        if (!went && path_.size() > bestLength_) {
            bestLength_ = path_.size();
            best_ = path_;
            bestEnd_ = node;
        }
    }

    const TStringTrie& trie_;
    const std::vector<size_t>& order_;
    const std::vector<uint8_t>& hidden_;
    const std::vector<uint8_t>& own_;
    const std::vector<bool>& free_;
    uint8_t t_;
    std::vector<uint8_t> path_;
    std::vector<uint8_t> best_;
    size_t bestLength_ = 0;
    int32_t bestEnd_ = kNoIndex;
    int32_t budget_ = 0;
};

// The pixels chosen string by string, each the longest the encoder's table
// holds for the pixels ahead (TLongestString).
std::vector<uint8_t> LongestStringPixels(const std::vector<uint8_t>& hidden, int32_t hiddenIndex,
                                         const std::vector<uint8_t>& own, int32_t ownIndex, int32_t width,
                                         int32_t height, bool interlaced, int32_t bits) {
    std::vector<uint8_t> chosen = hidden;
    const auto t = static_cast<uint8_t>(hiddenIndex);
    std::vector<bool> free(hidden.size());
    for (size_t i = 0; i < hidden.size(); ++i) free[i] = hidden[i] == t && !(ownIndex != kNoIndex && own[i] == ownIndex);
    constexpr int32_t kMinCodeSizeFloor = 2;
    TStringTrie trie((1 << std::max(kMinCodeSizeFloor, bits)) + 2);
    const std::vector<size_t> order = CodingOrder(width, height, interlaced);
    TLongestString search(trie, order, hidden, own, free, t);
    std::vector<uint8_t> values;
    int32_t previousEnd = kNoIndex;
    for (size_t pos = 0; pos < order.size();) {
        int32_t end = kNoIndex;
        search.Find(pos, values, end);
        // The string before gets its entry with this string's first value;
        // a table that starts again is searched anew.
        if (previousEnd != kNoIndex && trie.Add(previousEnd, values.front())) search.Find(pos, values, end);
        for (size_t k = 0; k < values.size(); ++k) chosen[order[pos + k]] = values[k];
        pos += values.size();
        previousEnd = end;
    }
    return chosen;
}

// The pixels chosen while following the string table: a pixel that may be
// hidden or shown takes whichever of the two continues the string matched so
// far (hidden first), else whichever continues the run before it. Rows in
// coding order.
std::vector<uint8_t> TableFollowingPixels(const std::vector<uint8_t>& hidden, int32_t hiddenIndex,
                                          const std::vector<uint8_t>& own, int32_t ownIndex, int32_t width,
                                          int32_t height, bool interlaced, int32_t bits) {
    std::vector<uint8_t> chosen = hidden;
    const auto t = static_cast<uint8_t>(hiddenIndex);
    constexpr int32_t kMinCodeSizeFloor = 2;
    TStringTrie trie((1 << std::max(kMinCodeSizeFloor, bits)) + 2);
    std::vector<int32_t> rows;
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
    } else {
        constexpr int32_t kFirst[] = {0, 4, 2, 1};
        constexpr int32_t kStep[] = {8, 8, 4, 2};
        for (int32_t pass = 0; pass < 4; ++pass)
            for (int32_t y = kFirst[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    }
    int32_t prefix = kNoIndex;
    int32_t previous = kNoIndex;
    for (const int32_t y : rows) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = row + static_cast<size_t>(x);
            uint8_t value = hidden[i];
            const bool free = value == t && !(ownIndex != kNoIndex && own[i] == ownIndex);
            if (free && prefix != kNoIndex) {
                if (trie.Child(prefix, t) == kNoIndex &&
                    (trie.Child(prefix, own[i]) != kNoIndex || previous == own[i]))
                    value = own[i];
            } else if (free && previous == own[i]) {
                value = own[i];
            }
            chosen[i] = value;
            previous = value;
            if (prefix == kNoIndex) {
                prefix = value;
                continue;
            }
            const int32_t child = trie.Child(prefix, value);
            if (child != kNoIndex) {
                prefix = child;
                continue;
            }
            trie.Add(prefix, value);
            prefix = value;
        }
    }
    return chosen;
}

// Whether coding the pixels in the given bytes (-1: not at all) may have
// filled the string table: it fills after kFillingPixels codes, each at least
// one bit wider than the code size. Where it cannot, keeping the full table
// codes the same.
bool MayFillTable(int64_t bytes, const uint8_t* pixels, size_t count, int32_t localColors, int32_t widestBits,
                  int32_t transparentIndex) {
    if (bytes < 0 || static_cast<int64_t>(count) < kFillingPixels) return false;
    constexpr int32_t kBitsPerByte = 8;
    constexpr int32_t kMinCodeSize = 2;
    const int32_t bits = TGIFSubImage::CodingFor(pixels, count, localColors, widestBits, transparentIndex).bitsPerPixel;
    return bytes * kBitsPerByte >= int64_t{kFillingPixels} * (std::max(bits, kMinCodeSize) + 1);
}

}  // namespace

int64_t CodedPixelBytes(const uint8_t* pixels, int32_t width, int32_t height, bool interlaced, int32_t localColors,
                        int32_t widestBits, int32_t transparentIndex, EncoderKind encoder, bool keepFullTable) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    TPixelCoding coding;
    try {
        coding = TGIFSubImage::CodingFor(pixels, count, localColors, widestBits, transparentIndex);
        for (size_t i = 0; i < count; ++i)
            if (pixels[i] >= coding.colorCount) return -1;
        TCountingStream counter;
        const std::unique_ptr<TGIFEncoder> coder = TGIFEncoder::Create(encoder, keepFullTable);
        coder->EncodeFrame(&counter, static_cast<uint8_t>(coding.bitsPerPixel), width, height, interlaced, pixels,
                           coding.colorCount);
        return counter.Bytes();
    } catch (const GIFException&) {
        return -1;
    }
}

TFrameOriginals KeepOriginals(TGIFImage& image) {
    TFrameOriginals originals;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr) continue;
        TFrameOriginal& kept = originals[frame];
        kept.pixels.assign(frame->IndexData(), frame->IndexData() + frame->IndexDataSize());
        kept.left = frame->FrameLeft();
        kept.top = frame->FrameTop();
        kept.width = frame->FrameWidth();
        kept.height = frame->FrameHeight();
        kept.transparentIndex = TransparentIndexOf(*frame);
    }
    return originals;
}

void ChooseSmallestPixels(TGIFImage& image, const TFrameOriginals& originals) {
    struct TWork {
        TGIFSubImage* frame;
        const TFrameOriginal* original;
    };
    std::vector<TWork> work;
    int64_t totalPixels = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        const auto found = originals.find(frame);
        if (frame->IsEmpty() || frame->IndexData() == nullptr || found == originals.end()) continue;
        const TFrameOriginal& original = found->second;
        // Trimming only ever cuts a frame down inside its first rectangle.
        if (frame->FrameLeft() < original.left || frame->FrameTop() < original.top ||
            frame->FrameLeft() + frame->FrameWidth() > original.left + original.width ||
            frame->FrameTop() + frame->FrameHeight() > original.top + original.height)
            continue;
        work.push_back(TWork{frame, &original});
        totalPixels += frame->IndexDataSize();
    }
    const int32_t widest = image.MaxBitsPerPixel();
    const EncoderKind encoder = image.EncoderSetting;
    std::vector<TPixelChoice> choices(work.size());
    ForEachInParallel(static_cast<int32_t>(work.size()), WorkersFor(static_cast<int32_t>(work.size()), totalPixels),
                      [&](int32_t k) {
        const TGIFSubImage& frame = *work[static_cast<size_t>(k)].frame;
        const TFrameOriginal& original = *work[static_cast<size_t>(k)].original;
        const int32_t width = frame.FrameWidth();
        const int32_t height = frame.FrameHeight();
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        std::vector<uint8_t> own(size);
        const int32_t dx = frame.FrameLeft() - original.left;
        const int32_t dy = frame.FrameTop() - original.top;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(own.data() + static_cast<size_t>(y) * width,
                        original.pixels.data() + static_cast<size_t>(y + dy) * original.width + dx,
                        static_cast<size_t>(width));
        std::vector<TPixelFreedom> freedom;
        if (original.freedom.size() == original.pixels.size()) {
            freedom.resize(size);
            for (int32_t y = 0; y < height; ++y)
                std::copy_n(original.freedom.begin() + static_cast<ptrdiff_t>(y + dy) * original.width + dx, width,
                            freedom.begin() + static_cast<ptrdiff_t>(y) * width);
        }
        const bool unchanged = std::memcmp(own.data(), frame.IndexData(), size) == 0 &&
                               TransparentIndexOf(frame) == original.transparentIndex;
        if (unchanged && freedom.empty()) return;
        const int32_t local = frame.LocalColorMap()->ColorCount();
        const int32_t tableColors = frame.EffectiveColorMap()->ColorCount();
        auto weigh = [&](TPixelCandidate& candidate) {
            candidate.bytes = CodedPixelBytes(candidate.pixels.data(), width, height, frame.IsInterlaced(), local,
                                              widest, candidate.transparentIndex, encoder);
        };
        TPixelCandidate hidden{std::vector<uint8_t>(frame.IndexData(), frame.IndexData() + size),
                               TransparentIndexOf(frame)};
        weigh(hidden);
        if (hidden.bytes < 0) return;  // the frame cannot be written as it is; saving says why
        TPixelChoice& choice = choices[static_cast<size_t>(k)];
        std::vector<TPixelCandidate> candidates;
        if (!unchanged) candidates.push_back(TPixelCandidate{own, original.transparentIndex});
        // The hidden pixels as they are, with runs of own colours where they
        // continue a run, and where they continue a string of the table.
        auto bitsFor = [&](const std::vector<uint8_t>& pixels, int32_t index) {
            return TGIFSubImage::CodingFor(pixels.data(), size, local, widest, index).bitsPerPixel;
        };
        if (hidden.transparentIndex != kNoIndex && !unchanged) {
            const int32_t t = hidden.transparentIndex;
            const int32_t bits = bitsFor(hidden.pixels, t);
            candidates.push_back(TPixelCandidate{RunFollowingPixels(hidden.pixels, t, own, original.transparentIndex), t});
            candidates.push_back(TPixelCandidate{TableFollowingPixels(hidden.pixels, t, own, original.transparentIndex,
                                                                      width, height, frame.IsInterlaced(), bits),
                                                 t});
        }
        if (!freedom.empty()) {
            // The index of the table that no pixel keeping its colour uses
            // and whose colour most hidden pixels have: its own pixels then
            // join the transparent runs. Weighed as it is and by longest
            // strings.
            std::array<bool, kMaxColors> kept{};
            std::array<int64_t, kMaxColors> hiddenOwn{};
            int64_t hideable = 0;
            for (size_t i = 0; i < size; ++i) {
                if (freedom[i] == TPixelFreedom::kMustShow) {
                    kept[own[i]] = true;
                } else {
                    ++hideable;
                    if (freedom[i] == TPixelFreedom::kMayHide) ++hiddenOwn[own[i]];
                }
            }
            int32_t c = kNoIndex;
            for (int32_t v = 0; v < tableColors; ++v)
                if (!kept[static_cast<size_t>(v)] &&
                    (c == kNoIndex || hiddenOwn[static_cast<size_t>(v)] > hiddenOwn[static_cast<size_t>(c)]))
                    c = v;
            // Only where hiding found no index: elsewhere the colour's runs
            // were seen to gain next to nothing for the coding they cost.
            if (hideable > 0 && c != kNoIndex && hidden.transparentIndex == kNoIndex) {
                std::vector<uint8_t> pixels(own);
                for (size_t i = 0; i < size; ++i)
                    if (freedom[i] != TPixelFreedom::kMustShow) pixels[i] = static_cast<uint8_t>(c);
                candidates.push_back(TPixelCandidate{LongestStringPixels(pixels, c, own, original.transparentIndex,
                                                                         width, height, frame.IsInterlaced(),
                                                                         bitsFor(pixels, c)),
                                                     c});
                candidates.push_back(TPixelCandidate{std::move(pixels), c});
            }
        }
        for (TPixelCandidate& candidate : candidates) weigh(candidate);
        TPixelCandidate* best = &hidden;
        for (TPixelCandidate& candidate : candidates)
            if (candidate.bytes >= 0 && candidate.bytes < best->bytes) best = &candidate;
        if (best != &hidden) {
            choice.change = true;
            choice.best = std::move(*best);
        }
    });
    for (size_t k = 0; k < work.size(); ++k) {
        if (!choices[k].change) continue;
        TGIFSubImage& frame = *work[k].frame;
        std::memcpy(frame.IndexData(), choices[k].best.pixels.data(), choices[k].best.pixels.size());
        SetTransparency(frame, choices[k].best.transparentIndex);
        frame.ReleaseFrameBitmap();
        frame.ReleaseFrameMask();
    }
}

// --- Colour tables ---------------------------------------------------------------

namespace {

using TUseCounts = std::array<uint64_t, kMaxColors>;

TUseCounts CountUse(const TGIFSubImage& frame) {
    TUseCounts counts{};
    const uint8_t* pixels = frame.IndexData();
    for (int32_t i = 0; i < frame.IndexDataSize(); ++i) ++counts[pixels[i]];
    return counts;
}

uint32_t Rgb(const TGIFColorMap::TGIFColor& c) {
    return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
}

int64_t CodedNow(const TGIFSubImage& frame, int32_t widest, EncoderKind encoder) {
    return CodedPixelBytes(frame.IndexData(), frame.FrameWidth(), frame.FrameHeight(), frame.IsInterlaced(),
                           frame.LocalColorMap()->ColorCount(), widest, TransparentIndexOf(frame), encoder);
}

void ReleaseCaches(TGIFSubImage& frame) {
    frame.ReleaseFrameBitmap();
    frame.ReleaseFrameMask();
}

// A local table whose colours the global table holds, or can take, gives way
// to it when the frame then takes fewer bytes (the global table's growth
// counted in).
void MoveToGlobal(TGIFImage& image, TGIFSubImage& frame, EncoderKind encoder, bool globalMayGrow) {
    TGIFColorMap* global = image.GlobalColorTable();
    TGIFLocalColorMap* local = frame.LocalColorMap();
    const int32_t localCount = local->ColorCount();
    const TUseCounts use = CountUse(frame);
    for (int32_t v = localCount; v < kMaxColors; ++v)
        if (use[static_cast<size_t>(v)] != 0) return;  // pixels past the table draw as nothing a table could hold
    const int32_t transparent = TransparentIndexOf(frame);
    if (transparent >= localCount) return;

    std::array<int32_t, kMaxColors> target{};
    target.fill(kNoIndex);
    std::vector<TGIFColorMap::TGIFColor> added;
    std::array<bool, kMaxColors> taken{};
    const int32_t globalCount = global->ColorCount();
    for (int32_t v = 0; v < localCount; ++v) {
        if (use[static_cast<size_t>(v)] == 0 || v == transparent) continue;
        const uint32_t rgb = Rgb(local->Entries()[v]);
        int32_t found = kNoIndex;
        for (int32_t g = 0; g < globalCount && found == kNoIndex; ++g)
            if (Rgb(global->Entries()[g]) == rgb) found = g;
        for (size_t a = 0; a < added.size() && found == kNoIndex; ++a)
            if (Rgb(added[a]) == rgb) found = globalCount + static_cast<int32_t>(a);
        if (found == kNoIndex) {
            if (!globalMayGrow || globalCount + static_cast<int32_t>(added.size()) >= kMaxColors) return;
            found = globalCount + static_cast<int32_t>(added.size());
            added.push_back(local->Entries()[v]);
        }
        target[static_cast<size_t>(v)] = found;
        taken[static_cast<size_t>(found)] = true;
    }
    int32_t newTransparent = kNoIndex;
    if (transparent != kNoIndex) {
        for (int32_t g = 0; g < globalCount + static_cast<int32_t>(added.size()) && newTransparent == kNoIndex; ++g)
            if (!taken[static_cast<size_t>(g)]) newTransparent = g;
        if (newTransparent == kNoIndex) {
            if (!globalMayGrow || globalCount + static_cast<int32_t>(added.size()) >= kMaxColors) return;
            newTransparent = globalCount + static_cast<int32_t>(added.size());
            added.push_back(TGIFColorMap::TGIFColor{0, 0, 0});
        }
        target[static_cast<size_t>(transparent)] = newTransparent;
    }
    std::vector<uint8_t> moved(frame.IndexData(), frame.IndexData() + frame.IndexDataSize());
    for (uint8_t& p : moved) p = static_cast<uint8_t>(target[p]);

    const int32_t newGlobalCount = globalCount + static_cast<int32_t>(added.size());
    const int32_t widest = image.MaxBitsPerPixel();
    const int64_t before = CodedNow(frame, widest, encoder) + TableBytes(localCount);
    if (before < 0) return;
    const int64_t coded = CodedPixelBytes(moved.data(), frame.FrameWidth(), frame.FrameHeight(), frame.IsInterlaced(),
                                          0, std::max(widest, BitsForColors(newGlobalCount)), newTransparent, encoder);
    if (coded < 0) return;
    const int64_t after = coded + TableBytes(newGlobalCount) - TableBytes(globalCount);
    if (after >= before) return;

    for (const TGIFColorMap::TGIFColor& c : added)
        global->AppendColor(TGIFColorMap::TripleToColor(c.Red, c.Green, c.Blue));
    std::memcpy(frame.IndexData(), moved.data(), moved.size());
    local->TruncateColors(0);
    local->NotifyChanged();
    SetTransparency(frame, newTransparent);
    ReleaseCaches(frame);
}

// A frame on the global table that uses few of its colours gets a table of
// just those, ordered by use, when its narrower codes repay the table. The
// weighing reads only the frame and the global table, so frames are weighed
// on several cores; the tables are given on the calling thread.
struct TNarrowTable {
    bool pays = false;
    std::vector<int32_t> used;  // the global indices, in their new order
    std::vector<uint8_t> pixels;
    int32_t transparentIndex = kNoIndex;
};

TNarrowTable WeighNarrowTable(const TGIFColorMap& global, const TGIFSubImage& frame, int32_t widest,
                              EncoderKind encoder) {
    TNarrowTable narrow;
    const int32_t globalCount = global.ColorCount();
    const TUseCounts use = CountUse(frame);
    const int32_t transparent = TransparentIndexOf(frame);
    if (transparent >= globalCount) return narrow;
    std::vector<int32_t> used;
    for (int32_t v = 0; v < kMaxColors; ++v) {
        if (use[static_cast<size_t>(v)] == 0 && v != transparent) continue;
        if (v >= globalCount) return narrow;  // a pixel past the table keeps the table it draws through
        used.push_back(v);
    }
    if (used.empty()) return narrow;
    const TPixelCoding now =
        TGIFSubImage::CodingFor(frame.IndexData(), static_cast<size_t>(frame.IndexDataSize()), 0, widest, transparent);
    const auto count = static_cast<int32_t>(used.size());
    if (BitsForColors(count) >= now.bitsPerPixel) return narrow;
    const int64_t before = CodedNow(frame, widest, encoder);
    if (before < 0) return narrow;
    std::stable_sort(used.begin(), used.end(), [&](int32_t a, int32_t b) {
        return use[static_cast<size_t>(a)] > use[static_cast<size_t>(b)];
    });
    std::array<uint8_t, kMaxColors> target{};
    for (int32_t k = 0; k < count; ++k) target[static_cast<size_t>(used[static_cast<size_t>(k)])] = static_cast<uint8_t>(k);
    std::vector<uint8_t> narrowed(frame.IndexData(), frame.IndexData() + frame.IndexDataSize());
    for (uint8_t& p : narrowed) p = target[p];
    const int32_t newTransparent = transparent == kNoIndex ? kNoIndex : target[static_cast<size_t>(transparent)];
    const int64_t coded = CodedPixelBytes(narrowed.data(), frame.FrameWidth(), frame.FrameHeight(),
                                          frame.IsInterlaced(), count, widest, newTransparent, encoder);
    if (coded < 0 || coded + TableBytes(count) >= before) return narrow;
    narrow.pays = true;
    narrow.used = std::move(used);
    narrow.pixels = std::move(narrowed);
    narrow.transparentIndex = newTransparent;
    return narrow;
}

void GiveNarrowTables(TGIFImage& image, EncoderKind encoder) {
    TGIFColorMap* global = image.GlobalColorTable();
    std::vector<TGIFSubImage*> frames;
    int64_t pixels = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr || frame->LocalColorMap()->ColorCount() > 0) continue;
        frames.push_back(frame);
        pixels += frame->IndexDataSize();
    }
    const int32_t widest = image.MaxBitsPerPixel();
    std::vector<TNarrowTable> tables(frames.size());
    ForEachInParallel(static_cast<int32_t>(frames.size()), WorkersFor(static_cast<int32_t>(frames.size()), pixels),
                      [&](int32_t k) {
                          tables[static_cast<size_t>(k)] =
                              WeighNarrowTable(*global, *frames[static_cast<size_t>(k)], widest, encoder);
                      });
    for (size_t k = 0; k < frames.size(); ++k) {
        TNarrowTable& narrow = tables[k];
        if (!narrow.pays) continue;
        TGIFSubImage& frame = *frames[k];
        TGIFLocalColorMap* local = frame.LocalColorMap();
        for (int32_t v : narrow.used) {
            const TGIFColorMap::TGIFColor& c = global->Entries()[v];
            local->AppendColor(TGIFColorMap::TripleToColor(c.Red, c.Green, c.Blue));
        }
        local->SetSorted(true);
        std::memcpy(frame.IndexData(), narrow.pixels.data(), narrow.pixels.size());
        SetTransparency(frame, narrow.transparentIndex);
        ReleaseCaches(frame);
    }
}

// Orders the global table by how many frames use each colour, then by how
// often: a frame that uses few colours finds them at low indices and codes
// in a narrow code size, while a frame that uses them all codes the same in
// any order. Colours no pixel uses go (the background's stays).
void SortGlobalByFramesUsing(TGIFImage& image) {
    TGIFColorMap* global = image.GlobalColorTable();
    const int32_t count = global->ColorCount();
    if (count <= 1) return;
    std::array<uint64_t, kMaxColors> frames{};
    std::array<uint64_t, kMaxColors> uses{};
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr || frame->EffectiveColorMap() != global) continue;
        const TUseCounts use = CountUse(*frame);
        for (int32_t v = 0; v < count; ++v) {
            if (use[static_cast<size_t>(v)] == 0) continue;
            ++frames[static_cast<size_t>(v)];
            uses[static_cast<size_t>(v)] += use[static_cast<size_t>(v)];
        }
        // A transparent index that no pixel uses still names a colour.
        const int32_t transparent = TransparentIndexOf(*frame);
        if (transparent >= 0 && transparent < count && use[static_cast<size_t>(transparent)] == 0)
            ++frames[static_cast<size_t>(transparent)];
    }
    const int32_t background = image.ImageHeader()->BackgroundIndex();
    if (background < count && frames[static_cast<size_t>(background)] == 0) frames[static_cast<size_t>(background)] = 1;
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t v = 0; v < count; ++v) order[static_cast<size_t>(v)] = v;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        if (frames[static_cast<size_t>(a)] != frames[static_cast<size_t>(b)])
            return frames[static_cast<size_t>(a)] > frames[static_cast<size_t>(b)];
        return uses[static_cast<size_t>(a)] > uses[static_cast<size_t>(b)];
    });
    int32_t kept = count;
    while (kept > 1 && frames[static_cast<size_t>(order[static_cast<size_t>(kept - 1)])] == 0) --kept;
    bool same = kept == count;
    for (int32_t k = 0; k < count && same; ++k) same = order[static_cast<size_t>(k)] == k;
    if (same) return;
    TColorIndexTable table;
    for (int32_t v = 0; v < kMaxColors; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    for (int32_t k = 0; k < count; ++k) table[static_cast<size_t>(order[static_cast<size_t>(k)])] = static_cast<uint8_t>(k);
    global->RemapPixels(table);
    global->RemapReservedIndex(table);
    std::array<TGIFColorMap::TGIFColor, kMaxColors> moved{};
    for (int32_t v = 0; v < count; ++v) moved[table[static_cast<size_t>(v)]] = global->Entries()[v];
    std::copy_n(moved.begin(), count, global->Entries());
    global->TruncateColors(kept);
    global->SetSorted(true);
    global->NotifyChanged();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->EffectiveColorMap() == global) ReleaseCaches(*frame);
    }
}

}  // namespace

void ShareColorMaps(TGIFImage& image) {
    if (image.FrameCount() == 0) return;
    TGIFColorMap* global = image.GlobalColorTable();
    const bool hasGlobal = global->ColorCount() > 0;
    if (hasGlobal) global->OptimizeColorMap();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        // Without a global table, frames without a table of their own draw
        // with the first frame's colours: those keep their order.
        if (!hasGlobal && i == 0) continue;
        if (frame->LocalColorMap()->ColorCount() > 0) frame->LocalColorMap()->OptimizeColorMap();
    }
    if (!hasGlobal || global->ColorCount() == 0) return;
    const EncoderKind encoder = image.EncoderSetting;
    // Colours appended to the global table would give a colour to what names
    // none now: pixels of its frames past it, or the background index.
    bool globalMayGrow = image.ImageHeader()->BackgroundIndex() < global->ColorCount();
    for (int32_t i = 0; i < image.FrameCount() && globalMayGrow; ++i) {
        const TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr || frame->EffectiveColorMap() != global) continue;
        const uint8_t* pixels = frame->IndexData();
        const int32_t transparent = TransparentIndexOf(*frame);
        globalMayGrow = std::none_of(pixels, pixels + frame->IndexDataSize(), [&](uint8_t v) {
            return v >= global->ColorCount() && v != transparent;
        });
    }
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr || frame->LocalColorMap()->ColorCount() == 0) continue;
        MoveToGlobal(image, *frame, encoder, globalMayGrow);
    }
    // The global table by the frames that draw with it now.
    SortGlobalByFramesUsing(image);
    GiveNarrowTables(image, encoder);
    SortGlobalByFramesUsing(image);
}

void ChooseTableKeeping(TGIFImage& image) {
    if (image.EncoderSetting == ekRLE) return;
    std::vector<TGIFSubImage*> frames;
    int64_t pixels = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr) continue;
        if (frame->IndexDataSize() < kFillingPixels) {
            frame->SetKeepsFullTable(false);
            continue;
        }
        frames.push_back(frame);
        pixels += frame->IndexDataSize();
    }
    const int32_t widest = image.MaxBitsPerPixel();
    const EncoderKind encoder = image.EncoderSetting;
    std::vector<uint8_t> keep(frames.size());
    ForEachInParallel(static_cast<int32_t>(frames.size()), WorkersFor(static_cast<int32_t>(frames.size()), pixels),
                      [&](int32_t k) {
        const TGIFSubImage& frame = *frames[static_cast<size_t>(k)];
        auto coded = [&](bool keepFullTable) {
            return CodedPixelBytes(frame.IndexData(), frame.FrameWidth(), frame.FrameHeight(), frame.IsInterlaced(),
                                   frame.LocalColorMap()->ColorCount(), widest, TransparentIndexOf(frame), encoder,
                                   keepFullTable);
        };
        const int64_t restarted = coded(false);
        if (!MayFillTable(restarted, frame.IndexData(), static_cast<size_t>(frame.IndexDataSize()),
                          frame.LocalColorMap()->ColorCount(), widest, TransparentIndexOf(frame)))
            return;
        const int64_t kept = coded(true);
        keep[static_cast<size_t>(k)] = kept >= 0 && kept < restarted;
    });
    for (size_t k = 0; k < frames.size(); ++k) frames[k]->SetKeepsFullTable(keep[k] != 0);
}
