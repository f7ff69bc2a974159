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
  // cut to them, within the work budget of the pixels that lie on the target.
  Painter(TBitmap& target, int x, int y, int width, int height, const MetafileLayout& layout);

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

  // Narrows the clip to the logical rectangle (its bounding box on the target where the
  // world transform turns it); `resetClip` lets the whole picture be drawn again.
  void intersectClip(double left, double top, double right, double bottom);
  void resetClip();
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
  // The logical rectangle at (x, y) of `width` by `height` (either may be negative) filled by
  // a raster operation without a source: the brush (PATCOPY), black or white; operations that
  // combine with what is there are not drawn.
  void patternBlit(double x, double y, double width, double height, std::uint32_t rop);
  // The rectangle of ExtTextOut's opaque option, filled with the background colour.
  void opaqueBox(double left, double top, double right, double bottom);

  // Draws the source rectangle of `dib` stretched over the logical rectangle at (x, y) of
  // `width` by `height`, combined with what is there by the raster operation `rop`; a
  // negative size mirrors. `fromBottom`: the source rectangle's y counts from the bottom row
  // of a bottom-up bitmap.
  void bitmap(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
              std::int64_t srcHeight, double x, double y, double width, double height,
              std::uint32_t rop, bool fromBottom);

 private:
  // A figure of a path, in pixel coordinates.
  struct Figure {
    std::vector<PointD> points;
    bool closed = false;
  };

  void strokeFigure(std::span<const PointD> points, bool closed);
  // What the current brush fills with.
  Paint brushPaint();
  void drawDib(const TBitmap& dib, std::int64_t srcLeft, std::int64_t srcTop, std::int64_t srcWidth,
               std::int64_t srcHeight, double x, double y, double width, double height,
               std::uint32_t rop);
  Color applyRop(std::uint32_t rop, Color source, int x, int y) const;

  Raster raster_;
  DeviceContext dc_;
  FontUse fonts_;
  bool inPath_ = false;
  std::vector<Figure> path_;
};

// Cubic Bézier curves from `start` through groups of three points, as straight segments.
std::vector<LogicalPoint> flattenBeziers(LogicalPoint start, std::span<const LogicalPoint> rest);

}  // namespace picture::internal
