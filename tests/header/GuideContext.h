// What the guide's code blocks (docs/using-the-gif-component.md) take as
// given: the names of a program around them. extract_guide.py binds the
// members of guide::Context, in this order, to the names the blocks use.
#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gif/GIFImage.h"

namespace guide {

struct Context {
    TGIFImage image;                  // an animation loaded from animation.gif
    const uint8_t* data = nullptr;    // the same file's bytes
    int32_t size = 0;
    int32_t x = 0, y = 0;             // a pixel of every frame
    TBitmap view;                     // the host's view of the image, w x h
    int32_t w = 0, h = 0;
    std::vector<TBitmap*> pictures;   // true-colour pictures to make an animation of
    TMemoryStream stream;             // where a block writes GIF data
};

// Runs one block, reporting an exception with the guide's line.
void RunBlock(int line, const std::function<void()>& block);

}  // namespace guide

// The host's own functions that blocks call.
void UseTransparentIndex(int32_t index);
std::string Name(int32_t frameIndex);
void RequestRepaint();
void ShowBitmap(TBitmap& bitmap);

// Made by extract_guide.py from the guide.
void RunGuideBlocks(guide::Context& context);
