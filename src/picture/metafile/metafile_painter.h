// What the metafile records draw, in logical units: figures, rectangles, ellipses, paths,
// text and bitmaps, drawn with the device context's pen, brush and mapping through a Raster.
// A figure drawn while a path is open goes into the path instead.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/bitmap.h"
#include "metafile/device_context.h"
#include "metafile/metafile_player.h"
#include "metafile/metafile_raster.h"
#include "metafile/metafile_text.h"

namespace picture::internal {

class Painter {
 public:
  // Draws the picture of `layout` on `target` into the `width` by `height` pixels at (x, y),
  // cut to them, within the work budget of the pixels that lie on the target (or within
  // `budget` where one is given).
  Painter(TBitmap& target, int x, int y, int width, int height, const MetafileLayout& layout,
          std::uint64_t budget = 0);

  DeviceContext& dc() { return dc_; }
  DcState& state() { return dc_.state(); }
  Raster& raster() { return raster_; }

  // Polygons of `counts` points each, filled with the brush and outlined with the pen.
  void polygons(std::span<const LogicalPoint> points, std::span<const std::size_t> counts);
  void polyline(std::span<const LogicalPoint> points);
  // Lines on from the current position, which moves to the last point.
  void polylineTo(std::span<const LogicalPoint> points);
  void moveTo(double x, double y);
  // Fills pixels [left, right) x [top, bottom); the outline runs along the rectangle's
  // outermost pixels inside it.
  void rectangle(double left, double top, double right, double bottom);
  // The ellipse inside the rectangle.
  void ellipse(double left, double top, double right, double bottom);
  // The rectangle with its corners rounded by quarters of an ellipse `cornerWidth` by
  // `cornerHeight` (logical units; none of either is a plain rectangle).
  void roundRect(double left, double top, double right, double bottom, double cornerWidth,
                 double cornerHeight);
  void plot(double x, double y, Color color);
  // Part of the ellipse inside the rectangle, counterclockwise as seen from the radial
  // through `start` to the one through `end` (the whole ellipse when they are the same): an
  // open arc, a chord (closed by its straight line) or a pie (closed through the centre).
  // A `connected` arc is drawn on from the current position, which it moves to its end.
  enum class ArcShape : std::uint8_t { Arc, Chord, Pie };
  void arc(double left, double top, double right, double bottom, LogicalPoint start,
           LogicalPoint end, ArcShape shape, bool connected = false);
  // The arc of the circle about `centre` from `startDegrees`, `sweepDegrees` on
  // (counterclockwise when positive), drawn on from the current position.
  void angleArc(LogicalPoint centre, double radius, double startDegrees, double sweepDegrees);

  // Clipping, saved and restored with the device context. The clip combined by `op` with the
  // logical rectangle (its bounding box on the target where the world transform turns it):
  // And narrows it, Diff cuts the rectangle out.
  void clipRectangle(double left, double top, double right, double bottom, RegionOp op);
  // The clip combined with the region of `rects` (pixels of the target).
  void clipRegion(std::span<const Rect> rects, RegionOp op);
  // The clip combined with the inside of the current path, which ends.
  void clipPath(RegionOp op);
  // The clip back to the whole picture (within the meta region).
  void resetClip();
  // The meta region becomes what is drawn through now, and the clip is the whole picture again.
  void setMetaClip();
  // Saves the device context, or goes back to a saved one, clip included.
  void saveDc();
  void restoreDc(std::int64_t which);

  void beginPath();
  void closeFigure();
  void abortPath();
  // Ends the path, filling it with the brush and/or outlining it with the pen.
  void endPath(bool fill, bool stroke);

  // Text at the logical reference point, placed by the text alignment.
  // `dx`, when given, holds the logical steps after each character.
  void text(double x, double y, std::u16string_view chars, std::span<const double> dx = {});
  // The first half of a surrogate pair that ended a wide text record, held for the record
  // after it, which may begin with the second half (0: none).
  char16_t& heldHighSurrogate() { return heldHigh_; }
  // The logical rectangle at (x, y) of `width` by `height` (either may be negative) filled by
  // a raster operation without a source: the brush where it uses a pattern, combined with what
  // is there where it uses the destination (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, ...).
  void patternBlit(double x, double y, double width, double height, std::uint32_t rop);
  // The rectangle of ExtTextOut's opaque option, filled with the background colour.
  void opaqueBox(double left, double top, double right, double bottom);

  // Draws the source rectangle of `dib` stretched over the logical rectangle at (x, y) of
  // `width` by `height`, combined with the brush and what is there by the raster operation
  // `rop`; a negative size mirrors. `fromBottom`: the source rectangle's y counts from the
  // bottom row of a bottom-up bitmap.
  void bitmap(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
              std::int64_t srcHeight, double x, double y, double width, double height,
              std::uint32_t rop, bool fromBottom);
  // The same source rectangle laid "over" what is there: each pixel weighted by
  // `constantAlpha` (0 to 255) and, with `sourceAlpha`, by its own alpha, its colours taken
  // as already multiplied by that alpha.
  void alphaBlend(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
                  std::int64_t srcHeight, double x, double y, double width, double height,
                  std::uint8_t constantAlpha, bool sourceAlpha);

 private:
  // A figure of a path, in pixel coordinates.
  struct Figure {
    std::vector<PointD> points;
    bool closed = false;
  };

  void strokeFigure(std::span<const PointD> points, bool closed);
  // What the current brush fills with.
  Paint brushPaint();
  // How far inside a figure's bounding rectangle the centre of its outline runs beyond the
  // usual half pixel: half of what an inside-frame pen is wider than one pixel, else 0.
  double frameInset() const;
  // Every target pixel of the destination rectangle takes the source pixel under its centre,
  // as `mix(value, colour, x, y)` puts it down (none: the pixel stays).
  template <typename Mix>
  void drawDib(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
               std::int64_t srcHeight, double x, double y, double width, double height,
               bool fromBottom, Mix mix);
  // The figures of the path, one after the other, and the points of each.
  void pathFigures(std::vector<PointD>& points, std::vector<std::size_t>& counts) const;
  // The clip combined with `region` by `op`, then cut to the picture.
  void combineClip(const ClipRegion& region, RegionOp op);
  // Draws through the meta region and the clip together from now on.
  void updateDrawClip();

  Raster raster_;
  DeviceContext dc_;
  FontUse fonts_;
  bool inPath_ = false;
  char16_t heldHigh_ = 0;
  std::vector<Figure> path_;
};

// Cubic Bézier curves from `start` through groups of three points, as straight segments.
std::vector<LogicalPoint> flattenBeziers(LogicalPoint start, std::span<const LogicalPoint> rest);

}  // namespace picture::internal
