// gifkit frames: writes the frames of a GIF file as pictures.
#pragma once

#include <string>

enum class TFramesFormat { Png, Bmp };

// Writes OUTDIR/frame-000.png, frame-001.png, ... (or .bmp): each frame's own
// pixels, or with composed every step of the animation on the logical screen.
// PNGs are RGBA, transparent where the frame or the screen is (the screen
// composed onto transparency, as browsers show it); BMPs have the frame's
// bitmap, or the screen on the GIF's background colour. Answers the exit
// status: 0 on success, 1 when the file could not be loaded or composed or a
// picture not written (the error is printed on standard error); a failed run
// removes the folders it made, with what it wrote into them.
int RunFrames(const std::string& file, const std::string& outDir, bool composed, TFramesFormat format);
