/*
 * Nodes count or link themselves as they are built; with colorBits 8, a level 8 node is a leaf, so
 * eight lists suffice.
 */
#include "gif/convert/OctreeNode.h"

TOctreeNode::TOctreeNode(int32_t level, TReducibleLists& reducibleLists, int32_t& leafTotal, int32_t colorBits) {
    if (level == colorBits) {
        LeafFlag = true;
        ++leafTotal;
    } else {
        NextReducible = reducibleLists[static_cast<size_t>(level)];
        reducibleLists[static_cast<size_t>(level)] = this;
    }
}

TOctreeNode::~TOctreeNode() {
    for (int i = kChildCount - 1; i >= 0; --i) Children[static_cast<size_t>(i)].reset();
}
