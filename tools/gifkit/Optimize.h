// gifkit optimize: makes a GIF file smaller with the component's optimiser,
// keeping what the animation shows and when.
#pragma once

#include <string>

#include "gif/GIFImage.h"

struct TOptimizeRequest {
    // OptimizeImage's options: the steps (optTrimFrames, optHideUnchanged,
    // optCleanUp, optColorMaps) and the better choices (optSmallestFrames,
    // optShareColorMaps).
    OptimizeOptions steps = kSmallestOptimizeOptions;
    EncoderKind encoder = ekLZW;
    // 0: lossless. Otherwise the colour distance of ApplyLossyCoding.
    int32_t lossyDistance = 0;
};

// Loads in ("-": standard input), optimises it as the request says and
// writes the result to out ("-": standard output), or the input's own bytes
// when the result is not smaller; a regular file is replaced only by a
// complete one. Prints the sizes of in and out, their ratio and, lossy, the
// PSNR of the pictures against the lossless result, on standard output, or
// on standard error when out is not a regular file; a progress bar on
// standard error when it is a terminal. Answers the exit status: 0 on
// success, 1 when loading, optimising or saving failed (the error names the
// file on standard error and out is left as it was).
int RunOptimize(const std::string& in, const std::string& out, const TOptimizeRequest& request);
