// A node of the octree colour quantizer. A node at level L splits its colours
// by bit 7 - L of red, green and blue (child index red * 4 + green * 2 + blue);
// a leaf stands for one palette colour and holds the sums of the pixels that
// fell into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/rtl/SysUtils.h"

class TOctreeNode : public TObject {
public:
    static constexpr int kChildCount = 8;
    // Levels that can hold non-leaf nodes: 0 (the root) to 7.
    static constexpr int kReducibleLevels = 8;
    // Heads of the per-level lists of nodes that have not been merged yet; the
    // nodes themselves are owned by their parents.
    using TReducibleLists = std::array<TOctreeNode*, kReducibleLevels>;

    // A node of the given level: a leaf when the level equals colorBits (which
    // counts it into leafTotal), else pushed onto the front of its level's list.
    // Neither the lists nor the count are owned.
    TOctreeNode(int32_t level, TReducibleLists& reducibleLists, int32_t& leafTotal, int32_t colorBits);
    // Frees the children, from index 7 down to 0.
    ~TOctreeNode() override;
    TOctreeNode(const TOctreeNode&) = delete;
    TOctreeNode& operator=(const TOctreeNode&) = delete;

    std::string ClassName() const override { return "TOctreeNode"; }

    bool LeafFlag = false;
    int32_t PixelTally = 0;
    // 64 bits: a 32-bit sum of one channel overflows past 8,421,504 white pixels.
    int64_t RedTotal = 0;
    int64_t GreenTotal = 0;
    int64_t BlueTotal = 0;
    TOctreeNode* NextReducible = nullptr;  // not owned; null for leaves
    std::array<std::unique_ptr<TOctreeNode>, kChildCount> Children;
};
