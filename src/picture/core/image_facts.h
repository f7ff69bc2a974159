// What a picture's file says beside its pixels that another file can keep: the resolution and
// the colour space. Readers fill it in where their files hold it; writers that have a place for
// it write it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace picture {

// Pixels per unit across and down; without a unit (`perMetre` false) only their ratio counts.
struct Resolution {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool perMetre = true;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

struct ImageFacts {
  std::optional<Resolution> resolution;
  // An embedded colour profile, as the file held it (uncompressed), and its name where the
  // file gives one.
  std::vector<std::uint8_t> iccProfile;
  std::string iccName;
  // The picture is declared sRGB, with this rendering intent (0 to 3).
  std::optional<std::uint8_t> srgbIntent;
  friend bool operator==(const ImageFacts&, const ImageFacts&) = default;
};

// The resolution of a BMP header's pixels per metre; nothing unless both are above 0.
inline std::optional<Resolution> resolutionOfPelsPerMetre(std::int32_t x, std::int32_t y) {
  if (x <= 0 || y <= 0) return std::nullopt;
  return Resolution{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), true};
}

}  // namespace picture
