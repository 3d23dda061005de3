// Whether two images show the same pictures, pixel for pixel, as our painter
// composes them (over the backdrop) and as a browser does (on a canvas that
// starts transparent, alpha included).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gif/GIFImage.h"

inline void ExpectSamePictures(TGIFImage& expected, TGIFImage& actual,
                               std::initializer_list<ComposedScreen> screens = {csBackdrop, csTransparent}) {
    for (ComposedScreen screen : screens) {
        SCOPED_TRACE(screen == csBackdrop ? "over the backdrop" : "on a transparent canvas");
        TGIFComposedFrames a(expected, screen), b(actual, screen);
        while (a.Next()) {
            ASSERT_TRUE(b.Next()) << "picture " << a.FrameIndex();
            const int32_t bytes = a.Screen().GetWidth() * (screen == csTransparent ? 4 : 3);
            for (int32_t y = 0; y < a.Screen().GetHeight(); ++y)
                ASSERT_EQ(0, std::memcmp(a.Screen().ScanLine(y), b.Screen().ScanLine(y), static_cast<size_t>(bytes)))
                    << "row " << y << " of frame " << a.FrameIndex();
        }
        EXPECT_FALSE(b.Next());
    }
}
