// The pixel work behind the metafile player: spans, thin lines, wide strokes, polygon fills
// and the built-in text font, all clipped to one rectangle and written through the target's
// pixel format. Every operation spends from one work budget, so that a hostile file cannot
// make a draw run for long; once the budget is gone, nothing more is drawn.
//
//   Raster raster(bitmap, Rect{0, 0, 64, 32}, kBudget);
//   raster.fillPolygons(points, counts, FillRule::EvenOdd, Paint{kRed});
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/pixel_codec.h"
#include "metafile/clip_region.h"
#include "metafile/raster_op.h"

namespace picture::internal {

// A point in pixel coordinates of the target; pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct PointD {
  double x = 0;
  double y = 0;
};

enum class FillRule : std::uint8_t { EvenOdd, Winding };

// The tile of a pattern brush, repeated across the target from its top-left corner.
struct Pattern {
  int width = 0;
  int height = 0;
  std::vector<Color> colors;  // row by row, the top row first
};

// What a fill puts down: a solid colour; or the lines of a hatch pattern (a hatch of -1 is
// solid) in `color`, with `gaps` between them where the background is opaque; or, when
// `pattern` is set, the pattern's tile.
struct Paint {
  Color color;
  int hatch = -1;
  std::optional<Color> gaps = std::nullopt;
  std::shared_ptr<const Pattern> pattern = nullptr;
};

// How a wide line ends and how its segments meet.
enum class LineCap : std::uint8_t { Round, Square, Flat };
enum class LineJoin : std::uint8_t { Round, Bevel, Miter };

struct StrokeShape {
  double width = 1;  // pixels
  LineCap cap = LineCap::Round;
  LineJoin join = LineJoin::Round;
  // A miter longer than this many times the line's width is cut off as a bevel.
  double miterLimit = 10;
};

// The pixel a thin line gives a coordinate: the coordinate rounded (down on a tie), the pixel
// that a fill from it to one more covers, so that lines and fills beside them keep together
// however the picture is scaled.
inline std::int64_t pixelOf(double v) { return static_cast<std::int64_t>(std::ceil(v - 0.5)); }

// The colour `paint` puts on pixel (x, y) of the target; none in the gaps of a hatch over a
// transparent background.
std::optional<Color> paintAt(const Paint& paint, std::int64_t x, std::int64_t y);

// The part [t0, t1] of the segment from `a` to `b` that lies in `clip` widened by `margin`
// on every side; t0 > t1 when none does.
std::pair<double, double> partInside(PointD a, PointD b, const Rect& clip, double margin);

class Raster {
 public:
  // Draws on `target` inside `clip` (cut to the target's edges), spending at most `budget`
  // units of work (about one a pixel or an edge crossing).
  Raster(TBitmap& target, Rect clip, std::uint64_t budget);

  // The rectangle that holds every pixel drawn: the area cut to the clip region's bounds.
  const Rect& clip() const { return clip_; }
  // The rectangle the raster was made with, cut to the target's edges.
  const Rect& area() const { return base_; }
  // Draws only inside `limit` as well (pixels of the target), or again in the whole area when
  // there is none.
  void limitTo(std::shared_ptr<const ClipRegion> limit);
  // How every pixel drawn from now on combines with the one there (copy by default).
  void setOp(RasterOp op) { op_ = op; }
  RasterOp op() const { return op_; }
  bool exhausted() const { return budget_ == 0; }
  std::uint64_t remaining() const { return budget_; }
  // Takes `units` from the budget; false when it is gone.
  bool spend(std::uint64_t units);

  // Pixels [left, right) of row y, cut to the clip.
  void fillSpan(int y, std::int64_t left, std::int64_t right, const Paint& paint);
  void fillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                const Paint& paint);
  // Fills figures of `counts` points each, taken in turn from `points`, each closed; a pixel
  // is filled when its centre lies inside by `rule`.
  void fillPolygons(std::span<const PointD> points, std::span<const std::size_t> counts,
                    FillRule rule, const Paint& paint);
  // The pixels of the area whose centres lie inside the figures by `rule`, as fillPolygons
  // would fill them; nothing when the work budget runs out.
  std::optional<ClipRegion> regionOf(std::span<const PointD> points,
                                     std::span<const std::size_t> counts, FillRule rule);
  // A one-pixel line between the pixels holding `from` and `to`; the pixel of `to` only when
  // `last` is set.
  void line(PointD from, PointD to, bool last, Color color);
  // A polyline `shape.width` pixels wide (thin lines below 1.5), closed back to its first point
  // when `closed` is set, its ends and joins as `shape` says. Each pixel of a wide line is
  // written once, however many of its pieces cover it.
  void stroke(std::span<const PointD> points, bool closed, const StrokeShape& shape, Color color);

  // The colour at (x, y), which must lie in the clip.
  Color pixel(int x, int y) const;
  void plot(int x, int y, Color color);

  // Text in the built-in 5 by 7 font, each glyph cell 6 by 8 pixels times `scale`, the cell's
  // top-left corner at (x, y). Characters outside printable ASCII leave an empty cell.
  void text(std::int64_t x, std::int64_t y, std::u16string_view chars, int scale, Color color);
  static constexpr int kCellWidth = 6;
  static constexpr int kCellHeight = 8;
  static constexpr int kGlyphHeight = 7;  // rows above the baseline

 private:
  std::uint32_t valueOf(Color color);
  // Calls `span(y, from, to)` for the pixel runs of each row in [firstRow, endRow) whose centres
  // lie inside the figures, top to bottom; false when the work budget ran out.
  template <typename SpanFunction>
  bool scanPolygons(std::span<const PointD> points, std::span<const std::size_t> counts,
                    FillRule rule, std::int64_t firstRow, std::int64_t endRow, SpanFunction span);
  // fillSpan inside the clip's rectangle, and there through the raster operation.
  void fillRun(std::uint8_t* row, int y, std::int64_t left, std::int64_t right, const Paint& paint);
  void mixRun(std::uint8_t* row, int y, std::int64_t left, std::int64_t right, const Paint& paint);
  void fillPieces(std::vector<PointD>& points, std::vector<std::size_t>& counts, Color color);

  TBitmap& target_;
  Rect base_;  // the clip the raster was made with
  Rect clip_;
  std::shared_ptr<const ClipRegion> region_;  // none when the clip is the rectangle clip_
  RasterOp op_ = kOpPatternCopy;
  std::uint64_t budget_;
  PixelCodec codec_;
  int bits_;
  Color lastColor_{};
  std::uint32_t lastValue_ = 0;
  bool haveLast_ = false;
};

// The raster's budget as clip regions spend it.
inline SpendWork spendFrom(Raster& raster) {
  return [&raster](std::uint64_t units) { return raster.spend(units); };
}

// Draws through `op` for as long as it lives, then through the operation before.
class ScopedOp {
 public:
  ScopedOp(Raster& raster, RasterOp op) : raster_(raster), before_(raster.op()) {
    raster.setOp(op);
  }
  ~ScopedOp() { raster_.setOp(before_); }
  ScopedOp(const ScopedOp&) = delete;
  ScopedOp& operator=(const ScopedOp&) = delete;

 private:
  Raster& raster_;
  RasterOp before_;
};

}  // namespace picture::internal
