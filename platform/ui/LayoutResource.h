// Declares a layout embedded by korvane_embed_layout (platform/ui/EmbedLayout.cmake).
#pragma once

#include <string_view>

#define KORVANE_LAYOUT(symbol) extern const std::string_view symbol
