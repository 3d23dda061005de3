// Octree colour quantizer: derives a palette of at most MaxColorCount colours
// from a true-colour picture. Every pixel descends the tree to the leaf of its
// colour (created on first use); whenever the leaves outnumber MaxColorCount,
// the most recently created non-leaf node of the deepest level that still has
// one folds its leaf children into itself. Pixel counts never enter that
// choice: depth first, then recency.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gif/convert/OctreeNode.h"
#include "gif/render/DIBReader.h"
#include "platform/gdi/Windows.h"

namespace quantizermsg {
inline constexpr const char* BadColorCount = "Quantizer colour count must lie between 1 and 256";
inline constexpr const char* BadColorBits = "Quantizer colour bits must lie between 0 and 8";
}  // namespace quantizermsg

class TColorQuantizer : public TObject {
public:
    static constexpr int32_t kMaxColors = 256;
    static constexpr int32_t kMaxColorBits = 8;

    // An empty tree. Raises GIFException with quantizermsg::BadColorCount for a
    // maxColors outside 1 .. 256 and quantizermsg::BadColorBits for colorBits
    // outside 0 .. 8 (8 makes every leaf first stand for one exact colour).
    TColorQuantizer(int32_t maxColors, int32_t colorBits);
    ~TColorQuantizer() override;
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    std::string ClassName() const override { return "TColorQuantizer"; }

    // Adds every pixel of a 24-bit reader's bitmap, rows from the top, pixels
    // from the left, merging after each pixel until LeafTotal <= MaxColorCount.
    // Raises GIFException "Unsupported PixelFormat" for a reader of another format.
    bool ScanBitmap(TDIBReader* reader);

    // Writes one entry (blue, green, red, 0) per leaf, depth first with children
    // in index order: the leaf's average colour (sums divided by PixelTally,
    // truncating), or black for a leaf without pixels. Writes LeafTotal entries
    // (never more than the table holds) and leaves the rest of the table alone.
    void ExtractColorTable(korvane::win::RGBQUAD (&table)[kMaxColors]) const;

    // Counts one pixel into the subtree at node (a node of the given level,
    // 0 .. ColorDepthBits; created there when empty). Does not merge.
    void AddPixelColor(std::unique_ptr<TOctreeNode>& node, korvane::win::BYTE red, korvane::win::BYTE green,
                       korvane::win::BYTE blue, int32_t level);
    // Folds the children of the most recently created node of the deepest level
    // that still has unmerged nodes into that node, which becomes a leaf. Does
    // nothing and answers false when there is no such node.
    bool MergeDeepestNode();

    const TOctreeNode* Root() const { return root_.get(); }
    int32_t LeafTotal() const { return leafTotal_; }
    const TOctreeNode::TReducibleLists& ReducibleLists() const { return reducibleLists_; }
    int32_t MaxColorCount() const { return maxColorCount_; }
    int32_t ColorDepthBits() const { return colorDepthBits_; }

private:
    static constexpr int kPathLength = kMaxColorBits + 1;

    // Counts one pixel given by its interleaved code (see ColorCode) into the
    // tree, starting from the remembered path of the previous pixel where the
    // two colours agree on the leading bits.
    void AddCode(uint32_t code, korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue);
    void ReduceToLimit();

    std::unique_ptr<TOctreeNode> root_;
    int32_t leafTotal_ = 0;
    TOctreeNode::TReducibleLists reducibleLists_{};
    int32_t maxColorCount_;
    int32_t colorDepthBits_;

    // The nodes the last pixel passed, by level, down to its leaf at pathLeaf_
    // (not owned); pathLeaf_ is -1 before the first pixel. Merging a node on
    // the path shortens it; nothing else can free a node of it.
    std::array<TOctreeNode*, kPathLength> path_{};
    int32_t pathLeaf_ = -1;
    uint32_t pathCode_ = 0;
};
