// gifkit frames: writes the frames of a GIF file as pictures.
#pragma once

#include <string>

enum class TFramesFormat { Png, Bmp };

// Writes OUTDIR/frame-000.png, frame-001.png, ... (or .bmp): each frame's own
// bitmap, or with composed every step of the animation as a painter shows it
// on the logical screen. Answers the exit status: 0 on success, 1 when the
// file could not be loaded or a picture not written (the error is printed on
// standard error).
int RunFrames(const std::string& file, const std::string& outDir, bool composed, TFramesFormat format);
