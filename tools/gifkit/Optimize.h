// gifkit optimize: makes a GIF file smaller with the component's optimiser,
// keeping what the animation shows and when.
#pragma once

#include <string>

#include "gif/GIFImage.h"

// Loads in, runs OptimizeImage with steps (a set of optTrimFrames,
// optHideUnchanged, optCleanUp and optColorMaps) and saves the result to out
// with encoder; out is replaced only by a complete file. Prints the sizes of
// in and out and their ratio on standard output, and a progress bar on
// standard error when it is a terminal. Answers the exit status: 0 on
// success, 1 when loading, optimising or saving failed (the error names the
// file on standard error and out is left as it was).
int RunOptimize(const std::string& in, const std::string& out, OptimizeOptions steps, EncoderKind encoder);
