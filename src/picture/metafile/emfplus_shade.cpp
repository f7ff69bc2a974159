#include "metafile/emfplus_shade.h"

#include <algorithm>
#include <cmath>

namespace picture::internal {
namespace {

// Nothing: what is there stays.
constexpr Tint kNothing{Color{}, 0};

enum : std::uint32_t {
  kWrapTile = 0,
  kWrapFlipX = 1,
  kWrapFlipY = 2,
  kWrapFlipXY = 3,
  kWrapClamp = 4
};

// The patterns of the hatch styles from light verticals on, 8 by 8 pixels: a row a byte, its
// top bit the leftmost pixel, a set bit a line's.
constexpr std::uint8_t kPatterns[][8] = {
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},  // light vertical
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},  // narrow vertical
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},  // narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},  // dark vertical
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // dark horizontal
    {0x00, 0x00, 0x88, 0x44, 0x22, 0x11, 0x00, 0x00},  // dashed downward diagonal
    {0x00, 0x00, 0x11, 0x22, 0x44, 0x88, 0x00, 0x00},  // dashed upward diagonal
    {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00},  // dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},  // dashed vertical
    {0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04},  // small confetti
    {0xC0, 0xC6, 0x06, 0x00, 0x30, 0x33, 0x03, 0x00},  // large confetti
    {0x81, 0x42, 0x24, 0x18, 0x00, 0x00, 0x00, 0x00},  // zigzag
    {0x00, 0x18, 0x24, 0xC3, 0x00, 0x00, 0x00, 0x00},  // wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},  // diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},  // horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},  // weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},  // plaid
    {0x00, 0x20, 0x10, 0x20, 0x00, 0x02, 0x01, 0x02},  // divot
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},  // dotted grid
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00},  // dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},  // shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},  // trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},  // sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // small grid
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},  // large checker board
    {0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41},  // outlined diamond
    {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18},  // solid diamond
};
constexpr int kFirstPattern = 24;
constexpr int kLastStyle = kFirstPattern + int(std::size(kPatterns)) - 1;

// Whether pixel (x, y) of hatch `style` is a line's: the lines, grids and diagonals by their
// geometry, the percentages by an ordered dither of their share, the rest by their patterns.
// A style past the last is half and half.
bool hatchInk(int style, int x, int y) {
  x &= 7;
  y &= 7;
  if (style >= kFirstPattern && style <= kLastStyle) {
    return (kPatterns[style - kFirstPattern][y] >> (7 - x)) & 1;
  }
  const int down = (x - y + 8) & 7, up = (x + y) & 7;  // along the two diagonals
  switch (style) {
    case 18:
      return (down & 3) == 0;  // light downward and upward diagonals
    case 19:
      return (up & 3) == 0;
    case 20:
      return (down & 3) < 2;  // dark
    case 21:
      return (up & 3) < 2;
    case 22:
      return down < 3;  // wide
    case 23:
      return up < 3;
    default:
      break;
  }
  switch (style) {
    case 0:
      return y == 0;
    case 1:
      return x == 0;
    case 2:
      return x == y;
    case 3:
      return x == 7 - y;
    case 4:
      return x == 0 || y == 0;
    case 5:
      return x == y || x == 7 - y;
    default:
      break;
  }
  static constexpr int kShares[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const int share = style >= 6 && style < 18 ? kShares[style - 6] : 50;
  return kBayer[y & 3][x & 3] * 100 < share * 16;
}

// `v` folded into 0 to 1 by the wrap mode along that axis: tiled, mirrored every other tile,
// or held at the ends.
double wrapped(double v, bool flip, bool clamp) {
  if (clamp) return std::clamp(v, 0.0, 1.0);
  const double tile = std::floor(v);
  const double inside = v - tile;
  return flip && std::fmod(std::abs(tile), 2.0) == 1 ? 1 - inside : inside;
}

// The value of the piecewise-linear blend through (positions[i], values[i]) at `t`.
template <typename Value, typename Mix>
Value blendThrough(const std::vector<double>& positions, const std::vector<Value>& values, double t,
                   Mix mix) {
  const auto after = std::upper_bound(positions.begin(), positions.end(), t);
  if (after == positions.begin()) return values.front();
  if (after == positions.end()) return values.back();
  const auto i = static_cast<std::size_t>(after - positions.begin());
  const double span = positions[i] - positions[i - 1];
  return mix(values[i - 1], values[i], span > 0 ? (t - positions[i - 1]) / span : 1.0);
}

// The colour at `t` (0 to 1) of a gradient from `from` to `to`, by the brush's blend.
Tint gradientAt(const PlusBrush& brush, Tint from, Tint to, double t) {
  if (!brush.blendColors.empty()) {
    return blendThrough(brush.blendPositions, brush.blendColors, t, mixTints);
  }
  if (brush.blendFactors.empty()) return mixTints(from, to, t);
  const double factor = blendThrough(brush.blendPositions, brush.blendFactors, t,
                                     [](double a, double b, double k) { return a + (b - a) * k; });
  return mixTints(from, to, factor);
}

Shade pathGradient(const PlusBrush& brush, const Transform& toTarget) {
  const std::optional<Transform> back = inverse(brush.transform.followedBy(toTarget));
  if (!back || brush.width <= 0 || brush.height <= 0) {
    return {mixTints(brush.fore, brush.back, 0.5), {}};
  }
  const bool blended = !brush.blendColors.empty() || !brush.blendFactors.empty();
  return {brush.fore, [brush, t = *back, blended](double x, double y) {
            // How far out from the centre towards the boundary's box, 0 to 1, along each axis.
            const PointD p = apply(t, x, y);
            const auto reach = [](double v, double centre, double low, double high) {
              const double edge = v < centre ? low : high;
              return edge == centre ? 1.0 : std::abs((v - centre) / (edge - centre));
            };
            const double ax = reach(p.x, brush.x, brush.boxLeft, brush.boxLeft + brush.width);
            const double ay = reach(p.y, brush.y, brush.boxTop, brush.boxTop + brush.height);
            const double out = std::min(brush.round ? std::hypot(ax, ay) : std::max(ax, ay), 1.0);
            // A blend runs from the boundary (0) in to the centre (1).
            return blended ? gradientAt(brush, brush.back, brush.fore, 1 - out)
                           : mixTints(brush.fore, brush.back, out);
          }};
}

Shade linearGradient(const PlusBrush& brush, const Transform& toTarget) {
  const std::optional<Transform> back = inverse(brush.transform.followedBy(toTarget));
  if (!back || brush.width == 0) return {brush.fore, {}};
  const bool flip = brush.wrap == kWrapFlipX || brush.wrap == kWrapFlipXY;
  const bool clamp = brush.wrap == kWrapClamp;
  return {brush.fore, [brush, t = *back, flip, clamp](double x, double y) {
            const double along = (apply(t, x, y).x - brush.x) / brush.width;
            return gradientAt(brush, brush.fore, brush.back, wrapped(along, flip, clamp));
          }};
}

Shade texture(const PlusBrush& brush, const Transform& toTarget) {
  const std::optional<Transform> back = inverse(brush.transform.followedBy(toTarget));
  if (!back || !brush.texture) return {brush.fore, {}};
  const bool flipX = brush.wrap == kWrapFlipX || brush.wrap == kWrapFlipXY;
  const bool flipY = brush.wrap == kWrapFlipY || brush.wrap == kWrapFlipXY;
  const bool clamp = brush.wrap == kWrapClamp;
  return {
      brush.fore, [texture = brush.texture, t = *back, flipX, flipY, clamp](double x, double y) {
        const PointD p = apply(t, x, y);
        if (!sane(p.x) || !sane(p.y)) return kNothing;
        // The pixel of the tile at `v`, every other tile mirrored where the brush flips.
        const auto pixelAt = [](double v, int size, bool flip) {
          return static_cast<std::size_t>(
              tiledIndex(static_cast<std::int64_t>(std::floor(v)), size, flip));
        };
        if (clamp && (p.x < 0 || p.y < 0 || p.x >= texture->width || p.y >= texture->height)) {
          return kNothing;  // a clamped texture covers its own rectangle only
        }
        return texture->tints[pixelAt(p.y, texture->height, flipY) * std::size_t(texture->width) +
                              pixelAt(p.x, texture->width, flipX)];
      }};
}

}  // namespace

std::int64_t tiledIndex(std::int64_t i, std::int64_t size, bool mirror) {
  const std::int64_t period = mirror ? 2 * size : size;
  const std::int64_t m = ((i % period) + period) % period;
  return m < size ? m : period - 1 - m;
}

std::optional<Transform> inverse(const Transform& t) {
  const double det = t.m11 * t.m22 - t.m12 * t.m21;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const Transform i{t.m22 / det, -t.m12 / det, -t.m21 / det, t.m11 / det, 0, 0};
  return Transform{
      i.m11, i.m12, i.m21, i.m22, -(t.dx * i.m11 + t.dy * i.m21), -(t.dx * i.m12 + t.dy * i.m22)};
}

PointD apply(const Transform& t, double x, double y) {
  return {t.m11 * x + t.m21 * y + t.dx, t.m12 * x + t.m22 * y + t.dy};
}

Tint mixTints(Tint a, Tint b, double t) {
  auto mix = [t](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + (q - p) * t));
  };
  return {Color{mix(a.color.red, b.color.red), mix(a.color.green, b.color.green),
                mix(a.color.blue, b.color.blue)},
          mix(a.alpha, b.alpha)};
}

Shade brushShade(const PlusBrush& brush, const Transform& toTarget, PointD origin) {
  switch (brush.kind) {
    case PlusBrush::Kind::Solid:
      break;
    case PlusBrush::Kind::Hatch: {
      const int ox = static_cast<int>(std::lround(std::clamp(origin.x, -1e6, 1e6)));
      const int oy = static_cast<int>(std::lround(std::clamp(origin.y, -1e6, 1e6)));
      return {brush.fore, [brush, ox, oy](double x, double y) {
                const bool ink =
                    hatchInk(brush.hatch, int(std::floor(x)) - ox, int(std::floor(y)) - oy);
                return ink ? brush.fore : brush.back;
              }};
    }
    case PlusBrush::Kind::PathGradient:
      return pathGradient(brush, toTarget);
    case PlusBrush::Kind::LinearGradient:
      return linearGradient(brush, toTarget);
    case PlusBrush::Kind::Texture:
      return texture(brush, toTarget);
  }
  return {brush.fore, {}};
}

}  // namespace picture::internal
