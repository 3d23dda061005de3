/*
 * Builds an octree of the colours of a 24-bit bitmap and turns its leaves into a colour table of
 * averages. ScanBitmap packs each pixel into a path code, AddCode counts it in a leaf, and
 * ReduceToLimit folds the deepest nodes into their parents as soon as there are too many leaves.
 * AddCode remembers the route to the last leaf in path_, pathLeaf_ and pathCode_, so similar
 * neighbouring pixels skip most of the descent; merging has to keep that route valid.
 * ExtractColorTable comes last, when all pixels are counted.
 */
#include "gif/convert/ColorQuantizer.h"

#include <bit>
#include <cassert>

#include "gif/model/GIFTypes.h"
#include "gif/render/DIBAccess.h"

using namespace korvane::win;

namespace {
constexpr int kBitsPerChannel = 8;
constexpr int kBytesPerPixel = 3;
constexpr int kBlueOffset = 0;
constexpr int kGreenOffset = 1;
constexpr int kRedOffset = 2;
constexpr int kChildIndexBits = 3;
constexpr uint32_t kChildIndexMask = 0x7;
constexpr int kRedShift = 2;
constexpr int kGreenShift = 1;

// A colour's child indices at all eight levels in one word: the index at level
// L, (red bit 7-L) * 4 + (green bit 7-L) * 2 + (blue bit 7-L), sits in bits
// 3 (7 - L) to 3 (7 - L) + 2. So the first level at which two colours part is
// found from the highest bit in which their codes differ.
struct SpreadTable {
    // Bit i of the value moves to bit 3i, leaving gaps for the other two channels: 5 (binary 101)
    // becomes 65, with bits 0 and 6 set.
    std::array<uint32_t, 1 << kBitsPerChannel> bits{};
    constexpr SpreadTable() {
        for (uint32_t v = 0; v < bits.size(); ++v)
            for (int i = 0; i < kBitsPerChannel; ++i) bits[v] |= ((v >> i) & 1u) << (kChildIndexBits * i);
    }
};
constexpr SpreadTable kSpread;

inline uint32_t ColorCode(BYTE red, BYTE green, BYTE blue) {
    return kSpread.bits[red] << kRedShift | kSpread.bits[green] << kGreenShift | kSpread.bits[blue];
}

// Level 0 reads the top three bits of the code: red 128, green 0, blue 128 gives child 5 there.
inline uint32_t ChildIndex(uint32_t code, int32_t level) {
    return (code >> (kChildIndexBits * (kBitsPerChannel - 1 - level))) & kChildIndexMask;
}

// The first level whose child index differs between two codes; kBitsPerChannel
// when they are equal.
inline int32_t PartingLevel(uint32_t a, uint32_t b) {
    const uint32_t diff = a ^ b;
    // Equal codes need their own answer: a highest bit of -1 would divide to 0 and report level 7.
    if (diff == 0) return kBitsPerChannel;
    const int highest = std::bit_width(diff) - 1;
    // If bit 10 is the highest that differs, 10 / 3 = 3 and the colours part at level 4.
    return kBitsPerChannel - 1 - highest / kChildIndexBits;
}

// Leaves keep sums, not averages, so merging is plain addition and loses no precision.
inline void CountPixel(TOctreeNode* leaf, BYTE red, BYTE green, BYTE blue) {
    ++leaf->PixelTally;
    leaf->RedTotal += red;
    leaf->GreenTotal += green;
    leaf->BlueTotal += blue;
}

BYTE Average(int64_t total, int32_t tally) { return static_cast<BYTE>(total / tally); }

// Visits the leaves depth first in child order. The count is shared by the whole recursion and
// stops it before it writes past the table.
void ExtractLeaves(const TOctreeNode* node, RGBQUAD* table, int32_t& count) {
    if (node == nullptr || count >= TColorQuantizer::kMaxColors) return;
    if (node->LeafFlag) {
        RGBQUAD& entry = table[count++];
        if (node->PixelTally == 0) {
            entry = RGBQUAD{0, 0, 0, 0};
        } else {
            entry = RGBQUAD{Average(node->BlueTotal, node->PixelTally), Average(node->GreenTotal, node->PixelTally),
                            Average(node->RedTotal, node->PixelTally), 0};
        }
        return;
    }
    for (const auto& child : node->Children) ExtractLeaves(child.get(), table, count);
}
}  // namespace

TColorQuantizer::TColorQuantizer(int32_t maxColors, int32_t colorBits)
    : maxColorCount_(maxColors), colorDepthBits_(colorBits) {
    if (maxColors < 1 || maxColors > kMaxColors) RaiseGIFError(quantizermsg::BadColorCount);
    if (colorBits < 0 || colorBits > kMaxColorBits) RaiseGIFError(quantizermsg::BadColorBits);
}

TColorQuantizer::~TColorQuantizer() = default;

bool TColorQuantizer::ScanBitmap(TDIBReader* reader) {
    if (reader->PixelFormat() != pf24bit) RaiseGIFError(dibmsg::UnsupportedPixelFormat);
    TBitmap* bitmap = reader->Bitmap();
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        const auto* pixel = static_cast<const BYTE*>(reader->RowAddress(y));
        for (int32_t x = 0; x < width; ++x, pixel += kBytesPerPixel) {
            const BYTE red = pixel[kRedOffset];
            const BYTE green = pixel[kGreenOffset];
            const BYTE blue = pixel[kBlueOffset];
            AddCode(ColorCode(red, green, blue), red, green, blue);
            // Checked after each pixel, so the tree stays small however many colours the bitmap
            // has.
            if (leafTotal_ > maxColorCount_) ReduceToLimit();
        }
    }
    return true;
}

void TColorQuantizer::AddCode(uint32_t code, BYTE red, BYTE green, BYTE blue) {
    TOctreeNode* node;
    int32_t level;
    if (pathLeaf_ < 0) {
        if (!root_) root_ = std::make_unique<TOctreeNode>(0, reducibleLists_, leafTotal_, colorDepthBits_);
        node = root_.get();
        level = 0;
        path_[0] = node;
    } else {
        // Down to the parting level this colour takes the previous pixel's way.
        level = PartingLevel(code, pathCode_);
        // Both colours share every step down to the leaf: with the leaf at level 5, a first
        // difference at level 6 cannot change it.
        if (level >= pathLeaf_) {
            pathCode_ = code;
            CountPixel(path_[static_cast<size_t>(pathLeaf_)], red, green, blue);
            return;
        }
        node = path_[static_cast<size_t>(level)];
    }
    while (!node->LeafFlag) {
        auto& child = node->Children[ChildIndex(code, level)];
        ++level;
        if (!child) child = std::make_unique<TOctreeNode>(level, reducibleLists_, leafTotal_, colorDepthBits_);
        node = child.get();
        path_[static_cast<size_t>(level)] = node;
    }
    pathLeaf_ = level;
    pathCode_ = code;
    CountPixel(node, red, green, blue);
}

// Walks down from the given node without using the remembered path. The level must be that node's
// depth, because it selects the bits of the code. Nothing is merged here, so the leaf count may
// exceed the limit afterwards.
void TColorQuantizer::AddPixelColor(std::unique_ptr<TOctreeNode>& node, BYTE red, BYTE green, BYTE blue,
                                    int32_t level) {
    assert(level >= 0 && level <= colorDepthBits_);
    const uint32_t code = ColorCode(red, green, blue);
    std::unique_ptr<TOctreeNode>* slot = &node;
    for (;;) {
        if (!*slot) *slot = std::make_unique<TOctreeNode>(level, reducibleLists_, leafTotal_, colorDepthBits_);
        TOctreeNode* current = slot->get();
        if (current->LeafFlag) {
            CountPixel(current, red, green, blue);
            return;
        }
        slot = &current->Children[ChildIndex(code, level)];
        ++level;
    }
}

void TColorQuantizer::ReduceToLimit() {
    while (leafTotal_ > maxColorCount_)
        if (!MergeDeepestNode()) break;
}

bool TColorQuantizer::MergeDeepestNode() {
    // A tree of leaves at level 0 (colour bits 0) has nothing to merge.
    if (colorDepthBits_ == 0) return false;
    // Leaves lie no deeper than colorDepthBits_, so the deepest node that can have children is one
    // level above.
    int32_t level = colorDepthBits_ - 1;
    while (level > 0 && reducibleLists_[static_cast<size_t>(level)] == nullptr) --level;
    TOctreeNode* node = reducibleLists_[static_cast<size_t>(level)];
    if (node == nullptr) return false;
    reducibleLists_[static_cast<size_t>(level)] = node->NextReducible;
    node->NextReducible = nullptr;

    // Deeper levels have no unmerged nodes left, so every child is a leaf.
    int32_t merged = 0;
    for (auto& child : node->Children) {
        if (!child) continue;
        node->RedTotal += child->RedTotal;
        node->GreenTotal += child->GreenTotal;
        node->BlueTotal += child->BlueTotal;
        node->PixelTally += child->PixelTally;
        child.reset();
        ++merged;
    }
    node->LeafFlag = true;
    // The children vanish and their parent becomes a leaf: five children free four places, a
    // single child none, which is why ReduceToLimit loops.
    leafTotal_ -= merged - 1;

    // The remembered path ran through a child just destroyed, so it now ends at the merged node.
    // Otherwise AddCode would follow a dangling pointer.
    if (pathLeaf_ > level && path_[static_cast<size_t>(level)] == node) pathLeaf_ = level;
    return true;
}

// Entries after the last leaf keep what the caller put there.
void TColorQuantizer::ExtractColorTable(RGBQUAD (&table)[kMaxColors]) const {
    int32_t count = 0;
    ExtractLeaves(root_.get(), table, count);
}
