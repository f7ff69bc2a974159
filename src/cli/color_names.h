// Colours as the command line takes them: the CSS names (the X11 colour names as the web
// settled them: red, navy, rebeccapurple, grey and gray alike) and transparent, or hexadecimal
// #rgb, #rgba, #rrggbb and #rrggbbaa, all in any letter case.
//
//   std::optional<NamedColor> gap = parseColor("#20304080");  // {{32, 48, 64}, 128}
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/bitmap.h"

namespace cli {

struct NamedColor {
  picture::Color rgb;
  std::uint8_t alpha = 255;  // 0 is wholly transparent
};

// The colour `text` names, or nothing.
std::optional<NamedColor> parseColor(std::string_view text);

}  // namespace cli
