// The painter's blits: rectangles filled by a raster operation without a source, bitmaps
// combined with the brush and the target by one with a source, and bitmaps blended by their
// alpha. A bitmap is stretched by nearest neighbour, never smoothed.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/pixel_codec.h"
#include "metafile/metafile_painter.h"
#include "metafile/record_fields.h"

namespace picture::internal {
namespace {

// Where a brush has no pixels (a hollow one), an operation that asks for the pattern finds
// white, which leaves the source as it is under an AND.
constexpr Color kNoPattern{255, 255, 255};

// The alpha of `value` in `dib`: a 32-bit pixel's byte that no colour mask uses; opaque for
// every other pixel.
class AlphaOf {
 public:
  explicit AlphaOf(const TBitmap& dib) {
    const ColorMasks masks = effectiveMasks(dib.format());
    has_ = dib.bitsPerPixel() == 32 && ((masks.red | masks.green | masks.blue) >> 24) == 0;
  }
  std::uint8_t operator()(std::uint32_t value) const {
    return has_ ? static_cast<std::uint8_t>(value >> 24) : 255;
  }

 private:
  bool has_ = false;
};

// v * weight / 255, to the nearest whole number.
unsigned scaled(unsigned v, unsigned weight) { return (v * weight + 127) / 255; }

}  // namespace

// Rows `top` to `top + srcHeight` and columns `srcX` on; every target pixel takes the source
// pixel under its centre.
template <typename Mix>
void Painter::drawDib(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY,
                      std::int64_t srcWidth, std::int64_t srcHeight, double x, double y,
                      double width, double height, bool fromBottom, Mix mix) {
  if (inPath_) return;
  if (srcWidth < 0) {  // a mirrored source is the same as a mirrored destination
    srcX += srcWidth;
    srcWidth = -srcWidth;
    x += width;
    width = -width;
  }
  if (srcHeight < 0) {
    srcY += srcHeight;
    srcHeight = -srcHeight;
    y += height;
    height = -height;
  }
  std::int64_t srcLeft = srcX;
  std::int64_t srcTop = fromBottom && !dib.topDown() ? dib.height() - srcY - srcHeight : srcY;
  srcLeft = std::clamp<std::int64_t>(srcLeft, 0, dib.width());
  srcTop = std::clamp<std::int64_t>(srcTop, 0, dib.height());
  srcWidth = std::min<std::int64_t>(srcWidth, dib.width() - srcLeft);
  srcHeight = std::min<std::int64_t>(srcHeight, dib.height() - srcTop);
  if (srcWidth <= 0 || srcHeight <= 0) return;
  const PointD a = dc_.toPixel(x, y);
  const PointD b = dc_.toPixel(x + width, y + height);
  if (!sane(a.x) || !sane(a.y) || !sane(b.x) || !sane(b.y)) return;
  const double ax = std::round(a.x), ay = std::round(a.y);
  const double bx = std::round(b.x), by = std::round(b.y);
  if (ax == bx || ay == by) return;
  const Rect& clip = raster_.clip();
  const auto left = std::max<std::int64_t>(clip.left, static_cast<std::int64_t>(std::min(ax, bx)));
  const auto right =
      std::min<std::int64_t>(clip.right, static_cast<std::int64_t>(std::max(ax, bx)));
  const auto top = std::max<std::int64_t>(clip.top, static_cast<std::int64_t>(std::min(ay, by)));
  const auto bottom =
      std::min<std::int64_t>(clip.bottom, static_cast<std::int64_t>(std::max(ay, by)));
  if (left >= right || top >= bottom) return;

  const PixelCodec codec(dib.format());
  std::vector<std::int64_t> columns(static_cast<std::size_t>(right - left));
  for (std::int64_t px = left; px < right; ++px) {
    const double fraction = (static_cast<double>(px) + 0.5 - ax) / (bx - ax);
    columns[static_cast<std::size_t>(px - left)] =
        srcLeft +
        std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * srcWidth), 0, srcWidth - 1);
  }
  for (std::int64_t py = top; py < bottom; ++py) {
    if (!raster_.spend(static_cast<std::uint64_t>(right - left))) return;
    const double fraction = (static_cast<double>(py) + 0.5 - ay) / (by - ay);
    const std::int64_t sy =
        srcTop +
        std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * srcHeight), 0, srcHeight - 1);
    const std::uint8_t* row = dib.scanLine(static_cast<int>(sy));
    for (std::int64_t px = left; px < right; ++px) {
      const std::uint32_t value =
          readValue(row, columns[static_cast<std::size_t>(px - left)], codec.bits());
      const std::optional<Color> color =
          mix(value, codec.decode(value), static_cast<int>(px), static_cast<int>(py));
      if (color) raster_.plot(static_cast<int>(px), static_cast<int>(py), *color);
    }
  }
}

void Painter::patternBlit(double x, double y, double width, double height, std::uint32_t rop) {
  RasterOp op = ternaryOp(rop);
  if (inPath_ || usesSource(op) || op == kOpDestination) return;
  Paint paint;
  if (usesPattern(op)) {
    if (!state().brush.visible) return;
    paint = brushPaint();
  } else if (!usesDestination(op)) {  // BLACKNESS, WHITENESS: one colour, put down as it is
    paint.color = combine(op, Color{}, Color{}, Color{});
    op = kOpPatternCopy;
  }
  const LogicalPoint corners[4] = {
      {x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  const std::vector<PointD> pixels = dc_.toPixels(corners);
  for (const PointD& p : pixels) {
    if (!sane(p.x) || !sane(p.y)) return;
  }
  const std::size_t four = 4;
  const ScopedOp mix(raster_, op);
  raster_.fillPolygons(pixels, std::span<const std::size_t>(&four, 1), FillRule::Winding, paint);
}

void Painter::bitmap(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY,
                     std::int64_t srcWidth, std::int64_t srcHeight, double x, double y,
                     double width, double height, std::uint32_t rop, bool fromBottom) {
  const RasterOp op = ternaryOp(rop);
  if (!usesSource(op)) {  // the bitmap plays no part
    patternBlit(x, y, width, height, rop);
    return;
  }
  std::optional<Paint> pattern;
  if (usesPattern(op)) pattern = state().brush.visible ? brushPaint() : Paint{kNoPattern};
  const bool readsTarget = usesDestination(op);
  drawDib(dib, srcX, srcY, srcWidth, srcHeight, x, y, width, height, fromBottom,
          [&](std::uint32_t, Color source, int px, int py) -> std::optional<Color> {
            if (op == kOpSourceCopy) return source;
            const Color p = pattern ? paintAt(*pattern, px, py).value_or(kNoPattern) : Color{};
            const Color d = readsTarget ? raster_.pixel(px, py) : Color{};
            return combine(op, p, source, d);
          });
}

void Painter::alphaBlend(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY,
                         std::int64_t srcWidth, std::int64_t srcHeight, double x, double y,
                         double width, double height, std::uint8_t constantAlpha,
                         bool sourceAlpha) {
  if (constantAlpha == 0) return;
  const AlphaOf alphaOf(dib);
  drawDib(dib, srcX, srcY, srcWidth, srcHeight, x, y, width, height, false,
          [&](std::uint32_t value, Color source, int px, int py) -> std::optional<Color> {
            const unsigned alpha = scaled(sourceAlpha ? alphaOf(value) : 255, constantAlpha);
            if (alpha == 0 && sourceAlpha) return std::nullopt;
            // Premultiplied "over": the source's colour weighted by the constant alpha, plus
            // what the source's alpha leaves of the target.
            const Color under = raster_.pixel(px, py);
            auto over = [&](std::uint8_t s, std::uint8_t d) {
              return static_cast<std::uint8_t>(
                  std::min(255u, scaled(s, constantAlpha) + scaled(d, 255 - alpha)));
            };
            return Color{over(source.red, under.red), over(source.green, under.green),
                         over(source.blue, under.blue)};
          });
}

}  // namespace picture::internal
