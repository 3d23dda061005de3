// gifkit recode: writes a GIF file again with the encoder of one's choice.
#pragma once

#include <string>

#include "gif/GIFImage.h"

// Loads in and saves it to out with encoder; out is replaced only by a
// complete file. Answers the exit status: 0 on success, 1 when loading or
// saving failed (the error is printed on standard error).
int RunRecode(const std::string& in, const std::string& out, EncoderKind encoder);
