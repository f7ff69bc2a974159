// The metafile player: a small device context (objects, colours, modes, the mapping from
// logical units to the picture's pixels, a path) driven by the records of a Windows or an
// enhanced metafile, drawing through a Raster.
#include "metafile/metafile_player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp_format.h"
#include "byte_source.h"
#include "errors.h"
#include "metafile/metafile_raster.h"
#include "pixel_codec.h"

namespace picture::internal {
namespace {

// A record's bytes, read by helpers that give 0 for anything past the end: callers check
// has() for the fields they need, and a field that is not there never reads outside.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  bool has(std::size_t at, std::size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::uint16_t u16(std::size_t at) const { return has(at, 2) ? bmp::readU16le(bytes_, at) : 0; }
  std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const { return has(at, 4) ? bmp::readU32le(bytes_, at) : 0; }
  std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
  std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count) const {
    return has(at, count) ? bytes_.subspan(at, count) : std::span<const std::uint8_t>();
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

Color colorRef(std::uint32_t value) {
  return Color{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16)};
}

// Pen, brush and background styles shared by both kinds.
constexpr std::uint32_t kPenStyleMask = 0x0F;
constexpr std::uint32_t kPenNull = 5;
constexpr std::uint32_t kPenGeometric = 0x00010000;
constexpr std::uint32_t kBrushSolid = 0;
constexpr std::uint32_t kBrushNull = 1;
constexpr std::uint32_t kBrushHatched = 2;
constexpr std::uint32_t kBackgroundOpaque = 2;
constexpr std::uint32_t kFillWinding = 2;

// Text alignment flags.
constexpr std::uint32_t kAlignUpdateCurrent = 1;
constexpr std::uint32_t kAlignRight = 2;
constexpr std::uint32_t kAlignCenter = 6;
constexpr std::uint32_t kAlignBottom = 8;
constexpr std::uint32_t kAlignBaseline = 24;
constexpr std::uint32_t kTextOpaque = 2;  // ExtTextOut option: fill the rectangle first
constexpr std::uint32_t kTextClipped = 4;

// Raster operations of the bitmap records.
constexpr std::uint32_t kRopSourceCopy = 0x00CC0020;
constexpr std::uint32_t kRopSourcePaint = 0x00EE0086;
constexpr std::uint32_t kRopSourceAnd = 0x008800C6;
constexpr std::uint32_t kRopSourceInvert = 0x00660046;
constexpr std::uint32_t kRopNotSourceCopy = 0x00330008;

// Mapping modes of enhanced metafiles.
constexpr std::uint32_t kMapText = 1;
constexpr std::uint32_t kMapLoMetric = 2;
constexpr std::uint32_t kMapHiMetric = 3;
constexpr std::uint32_t kMapLoEnglish = 4;
constexpr std::uint32_t kMapHiEnglish = 5;
constexpr std::uint32_t kMapTwips = 6;
constexpr std::uint32_t kMapIsotropic = 7;
constexpr std::uint32_t kMapAnisotropic = 8;

constexpr std::size_t kMaxSavedStates = 1024;
constexpr std::size_t kMaxObjects = 65536;
constexpr int kMaxTextScale = 64;
constexpr int kBezierSteps = 16;
constexpr std::uint32_t kDibPaletteColors = 1;
constexpr std::uint64_t kMaxDibPixels = std::uint64_t{1} << 26;

struct Pen {
  bool visible = true;
  Color color{0, 0, 0};
  double width = 0;  // logical units; 0 or a cosmetic pen draws one pixel wide
};

struct Brush {
  bool visible = true;
  Paint paint{Color{255, 255, 255}};
};

struct Font {
  double height = 0;  // logical units; 0 is the default size
};

struct Object {
  enum class Type : std::uint8_t { Free, Pen, Brush, Font, Other } type = Type::Free;
  Pen pen;
  Brush brush;
  Font font;
};

struct Transform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  // This transform followed by `then`.
  Transform followedBy(const Transform& then) const {
    return {m11 * then.m11 + m12 * then.m21,         m11 * then.m12 + m12 * then.m22,
            m21 * then.m11 + m22 * then.m21,         m21 * then.m12 + m22 * then.m22,
            dx * then.m11 + dy * then.m21 + then.dx, dx * then.m12 + dy * then.m22 + then.dy};
  }
};

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  Color textColor{0, 0, 0};
  Color backColor{255, 255, 255};
  bool opaqueBackground = true;
  FillRule fillRule = FillRule::EvenOdd;
  std::uint32_t textAlign = 0;
  std::uint32_t mapMode = kMapText;
  double windowX = 0, windowY = 0, windowWidth = 1, windowHeight = 1;
  double viewportX = 0, viewportY = 0, viewportWidth = 1, viewportHeight = 1;
  Transform world;
  double currentX = 0, currentY = 0;  // logical
};

// A figure of a path, in pixel coordinates.
struct Figure {
  std::vector<PointD> points;
  bool closed = false;
};

// The records' logical points, as read.
struct LogicalPoint {
  double x = 0;
  double y = 0;
};

bool sane(double v) { return std::isfinite(v) && std::abs(v) < 1e9; }

// The size in bytes of a BITMAPINFO at the start of `dib`: header, masks and colour table.
std::optional<std::size_t> bitmapInfoSize(const Fields& dib) {
  const std::uint32_t headerSize = dib.u32(0);
  if (headerSize == bmp::kCoreHeaderSize) {
    const std::uint16_t bits = dib.u16(10);
    return headerSize + (bits <= 8 ? (std::size_t{1} << bits) * 3 : 0);
  }
  if (headerSize < bmp::kInfoHeaderSize || !dib.has(0, headerSize)) return std::nullopt;
  const std::uint16_t bits = dib.u16(14);
  const std::uint32_t compression = dib.u32(16);
  std::uint32_t colors = dib.u32(32);
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  if (colors > bmp::kMaxColorTable) return std::nullopt;
  std::size_t size = headerSize + std::size_t{colors} * 4;
  if (compression == bmp::kCompressionBitFields && headerSize == bmp::kInfoHeaderSize) {
    size += bmp::kMaskBytes;
  }
  return size;
}

// The pixels of the bitmap the header declares when they are no more than its bits can
// describe, so that the bitmap reader never allocates more than the record justifies; else 0.
std::uint64_t justifiedDibPixels(const Fields& info, std::size_t bitsSize) {
  const std::uint32_t headerSize = info.u32(0);
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bitCount = 0;
  std::uint32_t compression = bmp::kCompressionNone;
  if (headerSize == bmp::kCoreHeaderSize) {
    width = info.u16(4);
    height = info.u16(6);
    bitCount = info.u16(10);
  } else if (info.has(0, bmp::kInfoHeaderSize)) {
    width = info.s32(4);
    height = std::abs(std::int64_t{info.s32(8)});
    bitCount = info.u16(14);
    compression = info.u32(16);
  } else {
    return 0;
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return 0;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxDibPixels) return 0;
  if (compression == bmp::kCompressionRle8 || compression == bmp::kCompressionRle4) {
    // Two bytes of run-length data give at most 255 pixels.
    return pixels <= std::uint64_t{bitsSize} * 128 + 65536 ? pixels : 0;
  }
  const std::uint64_t bytes =
      rowStride(static_cast<std::uint64_t>(width), bitCount) * static_cast<std::uint64_t>(height);
  return bytes <= bitsSize ? pixels : 0;
}

// Reads a DIB (BITMAPINFO and bits) with the bitmap reader, through a BMP file image. The
// decoding is paid for from the raster's budget, a unit a pixel.
std::optional<TBitmap> readDib(const Fields& info, std::span<const std::uint8_t> bits,
                               Raster& raster) {
  const std::uint64_t pixels = justifiedDibPixels(info, bits.size());
  if (pixels == 0 || !raster.spend(pixels)) return std::nullopt;
  const std::size_t infoSize = info.size();
  std::vector<std::uint8_t> file(bmp::kFileHeaderSize + infoSize + bits.size());
  const auto total = static_cast<std::uint32_t>(file.size());
  const auto offBits = static_cast<std::uint32_t>(bmp::kFileHeaderSize + infoSize);
  file[0] = 'B';
  file[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    file[10 + i] = static_cast<std::uint8_t>(offBits >> (8 * i));
  }
  std::span<const std::uint8_t> header = info.bytes(0, infoSize);
  std::copy(header.begin(), header.end(), file.begin() + bmp::kFileHeaderSize);
  std::copy(bits.begin(), bits.end(), file.begin() + offBits);
  TBitmap bitmap;
  try {
    MemorySource source(file);
    bitmap.loadFromSource(source);
  } catch (const PictureError&) {
    return std::nullopt;
  }
  if (!bitmap.hasPixels()) return std::nullopt;
  return bitmap;
}

// Pixels of the picture's rectangle at (x, y) that lie on the target.
std::uint64_t visiblePixels(const TBitmap& target, int x, int y, int width, int height) {
  const std::int64_t columns =
      std::min<std::int64_t>(std::int64_t{x} + width, target.width()) - std::max(x, 0);
  const std::int64_t rows =
      std::min<std::int64_t>(std::int64_t{y} + height, target.height()) - std::max(y, 0);
  if (columns <= 0 || rows <= 0) return 0;
  return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
}

class Player {
 public:
  Player(TBitmap& target, int x, int y, int width, int height, const MetafileLayout& layout)
      : raster_(target, Rect{x, y, x + width, y + height},
                workBudget(visiblePixels(target, x, y, width, height))),
        layout_(layout),
        left_(x),
        top_(y),
        width_(width),
        height_(height) {
    if (layout.kind == MetafileKind::Wmf) {
      dc_.windowX = layout.windowLeft;
      dc_.windowY = layout.windowTop;
      dc_.windowWidth = layout.windowWidth;
      dc_.windowHeight = layout.windowHeight;
      objects_.resize(std::min<std::size_t>(layout.objectSlots, kMaxObjects));
    }
  }

  void playWmf(std::span<const std::uint8_t> bytes) {
    std::size_t at = layout_.firstRecord;
    for (std::uint32_t played = 0; played < kMaxRecordsPerDraw && !raster_.exhausted(); ++played) {
      if (at > bytes.size() || bytes.size() - at < kWmfRecordHeader) return;
      const std::uint64_t size = std::uint64_t{bmp::readU32le(bytes, at)} * 2;
      if (size < kWmfRecordHeader || size > bytes.size() - at) return;
      const std::uint16_t function = bmp::readU16le(bytes, at + 4);
      if (function == kWmfEof) return;
      wmfRecord(function, Fields(bytes.subspan(at, static_cast<std::size_t>(size))));
      at += static_cast<std::size_t>(size);
    }
  }

  void playEmf(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (std::uint32_t played = 0; played < kMaxRecordsPerDraw && !raster_.exhausted(); ++played) {
      if (at > bytes.size() || bytes.size() - at < kEmfRecordHeader) return;
      const std::uint32_t type = bmp::readU32le(bytes, at);
      const std::uint32_t size = bmp::readU32le(bytes, at + 4);
      if (size < kEmfRecordHeader || size % 4 != 0 || size > bytes.size() - at) return;
      if (type == kEmfEof) return;
      if (at > 0) emfRecord(type, Fields(bytes.subspan(at, size)));
      at += size;
    }
  }

 private:
  static constexpr std::size_t kWmfRecordHeader = 6;
  static constexpr std::uint16_t kWmfEof = 0x0000;
  static constexpr std::size_t kEmfRecordHeader = 8;
  static constexpr std::uint32_t kEmfEof = 14;

  // ---- mapping ----

  PointD toPixel(double x, double y) const {
    const Transform& w = dc_.world;
    const double wx = w.m11 * x + w.m21 * y + w.dx;
    const double wy = w.m12 * x + w.m22 * y + w.dy;
    if (layout_.kind == MetafileKind::Wmf) {
      return {left_ + (wx - dc_.windowX) * width_ / nonZero(dc_.windowWidth),
              top_ + (wy - dc_.windowY) * height_ / nonZero(dc_.windowHeight)};
    }
    double dx = 0;
    double dy = 0;
    const double lx = wx - dc_.windowX;
    const double ly = wy - dc_.windowY;
    switch (dc_.mapMode) {
      case kMapIsotropic:
      case kMapAnisotropic:
        dx = lx * dc_.viewportWidth / nonZero(dc_.windowWidth);
        dy = ly * dc_.viewportHeight / nonZero(dc_.windowHeight);
        break;
      case kMapLoMetric:
      case kMapHiMetric:
      case kMapLoEnglish:
      case kMapHiEnglish:
      case kMapTwips: {
        const double mm = metricUnit(dc_.mapMode);
        dx = lx * mm * layout_.pixelsPerMmX;
        dy = -ly * mm * layout_.pixelsPerMmY;  // y grows upwards
        break;
      }
      default:
        dx = lx;
        dy = ly;
        break;
    }
    dx += dc_.viewportX;
    dy += dc_.viewportY;
    return {left_ + (dx - layout_.frameLeft) * width_ / layout_.frameWidth,
            top_ + (dy - layout_.frameTop) * height_ / layout_.frameHeight};
  }

  static double nonZero(double v) { return v == 0 ? 1 : v; }

  static double metricUnit(std::uint32_t mode) {
    switch (mode) {
      case kMapLoMetric:
        return 0.1;
      case kMapHiMetric:
        return 0.01;
      case kMapLoEnglish:
        return 0.254;
      case kMapHiEnglish:
        return 0.0254;
      default:
        return 25.4 / 1440;
    }
  }

  PointD toPixel(LogicalPoint p) const { return toPixel(p.x, p.y); }

  // Pixels covered by `length` logical units along x (a pen width, a font height along y).
  double pixelsAlongX(double length) const {
    const PointD a = toPixel(0, 0);
    const PointD b = toPixel(length, 0);
    return std::hypot(b.x - a.x, b.y - a.y);
  }
  double pixelsAlongY(double length) const {
    const PointD a = toPixel(0, 0);
    const PointD b = toPixel(0, length);
    return std::hypot(b.x - a.x, b.y - a.y);
  }

  bool axisAligned() const { return dc_.world.m12 == 0 && dc_.world.m21 == 0; }

  // ---- drawing ----

  double penPixels() const { return dc_.pen.width <= 1 ? 1 : pixelsAlongX(dc_.pen.width); }

  void strokeFigure(std::span<const PointD> points, bool closed) {
    if (dc_.pen.visible) raster_.stroke(points, closed, penPixels(), dc_.pen.color);
  }

  std::vector<PointD> toPixels(std::span<const LogicalPoint> points) const {
    std::vector<PointD> out;
    out.reserve(points.size());
    for (const LogicalPoint& p : points) out.push_back(toPixel(p));
    return out;
  }

  // Polygons: into the path when one is open, else filled with the brush and outlined.
  void polygons(std::span<const LogicalPoint> points, std::span<const std::size_t> counts) {
    const std::vector<PointD> pixels = toPixels(points);
    if (inPath_) {
      std::size_t at = 0;
      for (std::size_t count : counts) {
        path_.push_back(Figure{{pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                pixels.begin() + static_cast<std::ptrdiff_t>(at + count)},
                               true});
        at += count;
      }
      return;
    }
    if (dc_.brush.visible) raster_.fillPolygons(pixels, counts, dc_.fillRule, dc_.brush.paint);
    std::size_t at = 0;
    for (std::size_t count : counts) {
      if (count >= 2) strokeFigure(std::span(pixels).subspan(at, count), true);
      at += count;
    }
  }

  void polyline(std::span<const LogicalPoint> points) {
    if (points.empty()) return;
    const std::vector<PointD> pixels = toPixels(points);
    if (inPath_) {
      path_.push_back(Figure{pixels, false});
      return;
    }
    if (pixels.size() >= 2) strokeFigure(pixels, false);
  }

  // Lines on from the current position, which moves to the last point.
  void polylineTo(std::span<const LogicalPoint> points) {
    if (points.empty()) return;
    std::vector<PointD> pixels{toPixel(dc_.currentX, dc_.currentY)};
    for (const LogicalPoint& p : points) pixels.push_back(toPixel(p));
    dc_.currentX = points.back().x;
    dc_.currentY = points.back().y;
    if (inPath_) {
      if (path_.empty() || path_.back().closed) path_.push_back(Figure{{pixels[0]}, false});
      path_.back().points.insert(path_.back().points.end(), pixels.begin() + 1, pixels.end());
      return;
    }
    strokeFigure(pixels, false);
  }

  void moveTo(double x, double y) {
    dc_.currentX = x;
    dc_.currentY = y;
    if (inPath_) path_.push_back(Figure{{toPixel(x, y)}, false});
  }

  // Cubic Bézier curves from `start` through groups of three points, as straight segments.
  static std::vector<LogicalPoint> flattenBeziers(LogicalPoint start,
                                                  std::span<const LogicalPoint> rest) {
    std::vector<LogicalPoint> out{start};
    for (std::size_t i = 0; i + 3 <= rest.size(); i += 3) {
      const LogicalPoint p0 = out.back();
      const LogicalPoint c1 = rest[i];
      const LogicalPoint c2 = rest[i + 1];
      const LogicalPoint p3 = rest[i + 2];
      for (int step = 1; step <= kBezierSteps; ++step) {
        const double t = static_cast<double>(step) / kBezierSteps;
        const double u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back(
            {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
      }
    }
    return out;
  }

  // The corners of a logical rectangle as whole pixels, left <= right and top <= bottom.
  Rect pixelRect(double left, double top, double right, double bottom) const {
    const PointD a = toPixel(left, top);
    const PointD b = toPixel(right, bottom);
    auto whole = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e8, 1e8))); };
    return Rect{whole(std::min(a.x, b.x)), whole(std::min(a.y, b.y)), whole(std::max(a.x, b.x)),
                whole(std::max(a.y, b.y))};
  }

  // Fills pixels [left, right) x [top, bottom); the outline runs along the rectangle's
  // outermost pixels inside it.
  void rectangle(double left, double top, double right, double bottom) {
    if (!axisAligned() || inPath_) {
      const LogicalPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
      const std::size_t four = 4;
      polygons(corners, std::span<const std::size_t>(&four, 1));
      return;
    }
    const Rect r = pixelRect(left, top, right, bottom);
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (dc_.brush.visible) raster_.fillRect(r.left, r.top, r.right, r.bottom, dc_.brush.paint);
    const PointD outline[4] = {{double(r.left), double(r.top)},
                               {double(r.right - 1), double(r.top)},
                               {double(r.right - 1), double(r.bottom - 1)},
                               {double(r.left), double(r.bottom - 1)}};
    strokeFigure(outline, true);
  }

  // The ellipse inside the rectangle: filled where pixel centres lie inside it, outlined half
  // a pixel inside its edge so that the outline stays within the rectangle.
  void ellipse(double left, double top, double right, double bottom) {
    if (!axisAligned() || inPath_) {
      const double cx = (left + right) / 2, cy = (top + bottom) / 2;
      const double rx = (right - left) / 2, ry = (bottom - top) / 2;
      const int sides = ellipseSides(pixelsAlongX(std::abs(rx)) + pixelsAlongY(std::abs(ry)));
      std::vector<LogicalPoint> ring;
      for (int i = 0; i < sides; ++i) {
        const double angle = 2 * std::numbers::pi * i / sides;
        ring.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
      }
      const std::size_t count = ring.size();
      polygons(ring, std::span<const std::size_t>(&count, 1));
      return;
    }
    const Rect r = pixelRect(left, top, right, bottom);
    if (r.right <= r.left || r.bottom <= r.top) return;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    const int sides = ellipseSides(rx + ry);
    auto ring = [&](double ax, double ay) {
      std::vector<PointD> points;
      for (int i = 0; i < sides; ++i) {
        const double angle = 2 * std::numbers::pi * i / sides;
        points.push_back({cx + ax * std::cos(angle), cy + ay * std::sin(angle)});
      }
      return points;
    };
    if (dc_.brush.visible) {
      const std::vector<PointD> fill = ring(rx, ry);
      const std::size_t count = fill.size();
      raster_.fillPolygons(fill, std::span<const std::size_t>(&count, 1), FillRule::Winding,
                           dc_.brush.paint);
    }
    strokeFigure(ring(std::max(rx - 0.5, 0.0), std::max(ry - 0.5, 0.0)), true);
  }

  static int ellipseSides(double pixelRadii) {
    return static_cast<int>(std::clamp(pixelRadii * 2, 16.0, 2048.0));
  }

  void fillPath(bool fill, bool stroke) {
    if (fill && dc_.brush.visible) {
      std::vector<PointD> points;
      std::vector<std::size_t> counts;
      for (const Figure& f : path_) {
        points.insert(points.end(), f.points.begin(), f.points.end());
        counts.push_back(f.points.size());
      }
      raster_.fillPolygons(points, counts, dc_.fillRule, dc_.brush.paint);
    }
    if (stroke) {
      for (const Figure& f : path_) {
        if (f.points.size() >= 2) strokeFigure(f.points, f.closed || fill);
      }
    }
    path_.clear();
    inPath_ = false;
  }

  // Text in the built-in font at the logical reference point, placed by the text alignment.
  void text(double x, double y, std::u16string_view chars) {
    if (dc_.textAlign & kAlignUpdateCurrent) {
      x = dc_.currentX;
      y = dc_.currentY;
    }
    const double fontPixels = pixelsAlongY(std::abs(dc_.font.height));
    const int scale = static_cast<int>(
        std::round(std::clamp(fontPixels / Raster::kCellHeight, 1.0, double{kMaxTextScale})));
    const PointD at = toPixel(x, y);
    if (!sane(at.x) || !sane(at.y)) return;
    const std::int64_t width = static_cast<std::int64_t>(chars.size()) * Raster::kCellWidth * scale;
    auto left = static_cast<std::int64_t>(std::floor(at.x));
    auto top = static_cast<std::int64_t>(std::floor(at.y));
    if ((dc_.textAlign & kAlignCenter) == kAlignCenter) {
      left -= width / 2;
    } else if (dc_.textAlign & kAlignRight) {
      left -= width;
    }
    if ((dc_.textAlign & kAlignBaseline) == kAlignBaseline) {
      top -= Raster::kGlyphHeight * scale;
    } else if (dc_.textAlign & kAlignBottom) {
      top -= Raster::kCellHeight * scale;
    }
    if (dc_.opaqueBackground) {
      raster_.fillRect(left, top, left + width, top + Raster::kCellHeight * scale,
                       Paint{dc_.backColor});
    }
    raster_.text(left, top, chars, scale, dc_.textColor);
    if (dc_.textAlign & kAlignUpdateCurrent) {
      dc_.currentX += width / std::max(pixelsAlongX(1), 1e-9);
    }
  }

  // The rectangle of ExtTextOut's opaque option, in logical units.
  void opaqueBox(double left, double top, double right, double bottom) {
    const Rect r = pixelRect(left, top, right, bottom);
    raster_.fillRect(r.left, r.top, r.right, r.bottom, Paint{dc_.backColor});
  }

  // Draws rows `srcTop` to `srcTop + srcHeight` and columns `srcLeft` on of `dib` stretched
  // over the logical rectangle at (x, y) of `width` by `height`; a negative width or height
  // mirrors. Every target pixel takes the source pixel under its centre.
  void drawDib(const TBitmap& dib, std::int64_t srcLeft, std::int64_t srcTop, std::int64_t srcWidth,
               std::int64_t srcHeight, double x, double y, double width, double height,
               std::uint32_t rop) {
    if (inPath_) return;
    srcLeft = std::clamp<std::int64_t>(srcLeft, 0, dib.width());
    srcTop = std::clamp<std::int64_t>(srcTop, 0, dib.height());
    srcWidth = std::min<std::int64_t>(srcWidth, dib.width() - srcLeft);
    srcHeight = std::min<std::int64_t>(srcHeight, dib.height() - srcTop);
    if (srcWidth <= 0 || srcHeight <= 0) return;
    const PointD a = toPixel(x, y);
    const PointD b = toPixel(x + width, y + height);
    if (!sane(a.x) || !sane(a.y) || !sane(b.x) || !sane(b.y)) return;
    const double ax = std::round(a.x), ay = std::round(a.y);
    const double bx = std::round(b.x), by = std::round(b.y);
    if (ax == bx || ay == by) return;
    const Rect& clip = raster_.clip();
    const auto left =
        std::max<std::int64_t>(clip.left, static_cast<std::int64_t>(std::min(ax, bx)));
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
          srcTop + std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * srcHeight), 0,
                                            srcHeight - 1);
      const std::uint8_t* row = dib.scanLine(static_cast<int>(sy));
      for (std::int64_t px = left; px < right; ++px) {
        const Color source = codec.decode(
            readValue(row, columns[static_cast<std::size_t>(px - left)], codec.bits()));
        const Color color = applyRop(rop, source, static_cast<int>(px), static_cast<int>(py));
        raster_.plot(static_cast<int>(px), static_cast<int>(py), color);
      }
    }
  }

  Color applyRop(std::uint32_t rop, Color source, int x, int y) const {
    auto combine = [&](auto op) {
      const Color dest = raster_.pixel(x, y);
      return Color{static_cast<std::uint8_t>(op(dest.red, source.red)),
                   static_cast<std::uint8_t>(op(dest.green, source.green)),
                   static_cast<std::uint8_t>(op(dest.blue, source.blue))};
    };
    switch (rop) {
      case kRopSourcePaint:
        return combine([](int d, int s) { return d | s; });
      case kRopSourceAnd:
        return combine([](int d, int s) { return d & s; });
      case kRopSourceInvert:
        return combine([](int d, int s) { return d ^ s; });
      case kRopNotSourceCopy:
        return Color{static_cast<std::uint8_t>(~source.red),
                     static_cast<std::uint8_t>(~source.green),
                     static_cast<std::uint8_t>(~source.blue)};
      case kRopSourceCopy:
      default:  // every other operation that uses the source copies it too
        return source;
    }
  }

  // ---- state ----

  void saveDc() {
    if (saved_.size() < kMaxSavedStates) saved_.push_back(dc_);
  }

  // A negative `which` goes back that many saved states; a positive one to that saved state.
  void restoreDc(std::int64_t which) {
    std::int64_t keep = which < 0 ? static_cast<std::int64_t>(saved_.size()) + which : which - 1;
    if (keep < 0 || keep >= static_cast<std::int64_t>(saved_.size())) return;
    dc_ = saved_[static_cast<std::size_t>(keep)];
    saved_.resize(static_cast<std::size_t>(keep));
  }

  void select(const Object& object) {
    switch (object.type) {
      case Object::Type::Pen:
        dc_.pen = object.pen;
        break;
      case Object::Type::Brush:
        dc_.brush = object.brush;
        break;
      case Object::Type::Font:
        dc_.font = object.font;
        break;
      default:
        break;
    }
  }

  static Brush brushOf(std::uint32_t style, std::uint32_t color, std::uint32_t hatch) {
    Brush brush;
    brush.paint.color = colorRef(color);
    if (style == kBrushSolid) return brush;
    if (style == kBrushHatched && hatch <= 5) {
      brush.paint.hatch = static_cast<int>(hatch);
      return brush;
    }
    // Hollow, and the pattern brushes, whose bitmaps are not drawn: no fill.
    brush.visible = false;
    return brush;
  }

  static Pen penOf(std::uint32_t style, double width, std::uint32_t color) {
    Pen pen;
    pen.visible = (style & kPenStyleMask) != kPenNull;
    pen.color = colorRef(color);
    pen.width = width;
    return pen;
  }

  // ---- Windows metafile records ----

  static constexpr std::uint16_t kWmfSaveDc = 0x001E;
  static constexpr std::uint16_t kWmfSetBkMode = 0x0102;
  static constexpr std::uint16_t kWmfSetPolyFillMode = 0x0106;
  static constexpr std::uint16_t kWmfRestoreDc = 0x0127;
  static constexpr std::uint16_t kWmfSelectObject = 0x012D;
  static constexpr std::uint16_t kWmfSetTextAlign = 0x012E;
  static constexpr std::uint16_t kWmfDeleteObject = 0x01F0;
  static constexpr std::uint16_t kWmfSetBkColor = 0x0201;
  static constexpr std::uint16_t kWmfSetTextColor = 0x0209;
  static constexpr std::uint16_t kWmfSetWindowOrg = 0x020B;
  static constexpr std::uint16_t kWmfSetWindowExt = 0x020C;
  static constexpr std::uint16_t kWmfOffsetWindowOrg = 0x020F;
  static constexpr std::uint16_t kWmfLineTo = 0x0213;
  static constexpr std::uint16_t kWmfMoveTo = 0x0214;
  static constexpr std::uint16_t kWmfCreatePenIndirect = 0x02FA;
  static constexpr std::uint16_t kWmfCreateFontIndirect = 0x02FB;
  static constexpr std::uint16_t kWmfCreateBrushIndirect = 0x02FC;
  static constexpr std::uint16_t kWmfPolygon = 0x0324;
  static constexpr std::uint16_t kWmfPolyline = 0x0325;
  static constexpr std::uint16_t kWmfEllipse = 0x0418;
  static constexpr std::uint16_t kWmfRectangle = 0x041B;
  static constexpr std::uint16_t kWmfTextOut = 0x0521;
  static constexpr std::uint16_t kWmfPolyPolygon = 0x0538;
  static constexpr std::uint16_t kWmfRoundRect = 0x061C;
  static constexpr std::uint16_t kWmfExtTextOut = 0x0A32;
  static constexpr std::uint16_t kWmfDibBitBlt = 0x0940;
  static constexpr std::uint16_t kWmfDibStretchBlt = 0x0B41;
  static constexpr std::uint16_t kWmfStretchDib = 0x0F43;
  // Records that make an object the player does not use, which still takes a slot.
  static constexpr std::uint16_t kWmfCreatePalette = 0x00F7;
  static constexpr std::uint16_t kWmfCreatePatternBrush = 0x01F9;
  static constexpr std::uint16_t kWmfDibCreatePatternBrush = 0x0142;
  static constexpr std::uint16_t kWmfCreateRegion = 0x06FF;

  void addWmfObject(const Object& object) {
    for (Object& slot : objects_) {
      if (slot.type == Object::Type::Free) {
        slot = object;
        return;
      }
    }
    // Some writers count their objects short; the table grows rather than drop one.
    if (objects_.size() < kMaxObjects) objects_.push_back(object);
  }

  std::vector<LogicalPoint> wmfPoints(const Fields& r, std::size_t at, std::size_t count) const {
    std::vector<LogicalPoint> points;
    if (!r.has(at, count * 4)) return points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      points.push_back({double(r.s16(at + 4 * i)), double(r.s16(at + 4 * i + 2))});
    }
    return points;
  }

  void wmfRecord(std::uint16_t function, const Fields& r) {
    switch (function) {
      case kWmfSaveDc:
        saveDc();
        break;
      case kWmfRestoreDc:
        restoreDc(r.s16(6));
        break;
      case kWmfSetBkMode:
        dc_.opaqueBackground = r.u16(6) == kBackgroundOpaque;
        break;
      case kWmfSetPolyFillMode:
        dc_.fillRule = r.u16(6) == kFillWinding ? FillRule::Winding : FillRule::EvenOdd;
        break;
      case kWmfSetTextAlign:
        dc_.textAlign = r.u16(6);
        break;
      case kWmfSetBkColor:
        dc_.backColor = colorRef(r.u32(6));
        break;
      case kWmfSetTextColor:
        dc_.textColor = colorRef(r.u32(6));
        break;
      case kWmfSetWindowOrg:
        if (r.has(6, 4)) {
          dc_.windowY = r.s16(6);
          dc_.windowX = r.s16(8);
        }
        break;
      case kWmfSetWindowExt:
        if (r.has(6, 4)) {
          dc_.windowHeight = r.s16(6);
          dc_.windowWidth = r.s16(8);
        }
        break;
      case kWmfOffsetWindowOrg:
        if (r.has(6, 4)) {
          dc_.windowY += r.s16(6);
          dc_.windowX += r.s16(8);
        }
        break;
      case kWmfMoveTo:
        if (r.has(6, 4)) moveTo(r.s16(8), r.s16(6));
        break;
      case kWmfLineTo:
        if (r.has(6, 4)) {
          const LogicalPoint to{double(r.s16(8)), double(r.s16(6))};
          polylineTo(std::span(&to, 1));
        }
        break;
      case kWmfCreatePenIndirect:
        if (r.has(6, 10)) {
          Object object;
          object.type = Object::Type::Pen;
          object.pen = penOf(r.u16(6), std::abs(r.s16(8)), r.u32(12));
          addWmfObject(object);
        }
        break;
      case kWmfCreateBrushIndirect:
        if (r.has(6, 8)) {
          Object object;
          object.type = Object::Type::Brush;
          object.brush = brushOf(r.u16(6), r.u32(8), r.u16(12));
          addWmfObject(object);
        }
        break;
      case kWmfCreateFontIndirect: {
        Object object;
        object.type = Object::Type::Font;
        object.font.height = r.s16(6);
        addWmfObject(object);
        break;
      }
      case kWmfCreatePalette:
      case kWmfCreatePatternBrush:
      case kWmfDibCreatePatternBrush:
      case kWmfCreateRegion: {
        Object object;
        object.type = Object::Type::Other;
        addWmfObject(object);
        break;
      }
      case kWmfSelectObject:
        if (r.u16(6) < objects_.size()) select(objects_[r.u16(6)]);
        break;
      case kWmfDeleteObject:
        if (r.u16(6) < objects_.size()) objects_[r.u16(6)] = Object{};
        break;
      case kWmfRectangle:
      case kWmfRoundRect:  // drawn with square corners
        if (r.size() >= 14) {
          const std::size_t at = r.size() - 8;  // the last four words: bottom, right, top, left
          rectangle(r.s16(at + 6), r.s16(at + 4), r.s16(at + 2), r.s16(at));
        }
        break;
      case kWmfEllipse:
        if (r.has(6, 8)) ellipse(r.s16(12), r.s16(10), r.s16(8), r.s16(6));
        break;
      case kWmfPolygon:
      case kWmfPolyline: {
        const std::size_t count = r.u16(6);
        const std::vector<LogicalPoint> points = wmfPoints(r, 8, count);
        if (points.empty()) break;
        if (function == kWmfPolygon) {
          const std::size_t counts[1] = {points.size()};
          polygons(points, counts);
        } else {
          polyline(points);
        }
        break;
      }
      case kWmfPolyPolygon: {
        const std::size_t figures = r.u16(6);
        if (!r.has(8, figures * 2)) break;
        std::vector<std::size_t> counts;
        std::size_t total = 0;
        for (std::size_t i = 0; i < figures; ++i) {
          counts.push_back(r.u16(8 + 2 * i));
          total += counts.back();
        }
        const std::vector<LogicalPoint> points = wmfPoints(r, 8 + 2 * figures, total);
        if (points.size() == total && total > 0) polygons(points, counts);
        break;
      }
      case kWmfTextOut: {
        const std::size_t length = r.u16(6);
        const std::size_t padded = length + (length & 1);
        if (!r.has(8, padded + 4)) break;
        text(r.s16(8 + padded + 2), r.s16(8 + padded), ansiText(r.bytes(8, length)));
        break;
      }
      case kWmfExtTextOut: {
        if (!r.has(6, 8)) break;
        const double y = r.s16(6);
        const double x = r.s16(8);
        const std::size_t length = r.u16(10);
        const std::uint16_t options = r.u16(12);
        std::size_t at = 14;
        if (options & (kTextOpaque | kTextClipped)) {
          if (!r.has(at, 8)) break;
          if (options & kTextOpaque) {
            opaqueBox(r.s16(at), r.s16(at + 2), r.s16(at + 4), r.s16(at + 6));
          }
          at += 8;
        }
        if (!r.has(at, length)) break;
        text(x, y, ansiText(r.bytes(at, length)));
        break;
      }
      case kWmfStretchDib:
        if (r.has(6, 22) && r.u16(10) != kDibPaletteColors) {
          wmfDib(r, 28, r.s16(18), r.s16(16), r.s16(14), r.s16(12), r.s16(26), r.s16(24), r.s16(22),
                 r.s16(20), r.u32(6), true);
        }
        break;
      case kWmfDibStretchBlt:
        if (r.has(6, 20)) {
          wmfDib(r, 26, r.s16(16), r.s16(14), r.s16(12), r.s16(10), r.s16(24), r.s16(22), r.s16(20),
                 r.s16(18), r.u32(6), false);
        }
        break;
      case kWmfDibBitBlt:
        if (r.has(6, 16)) {
          wmfDib(r, 22, r.s16(12), r.s16(10), r.s16(16), r.s16(14), r.s16(20), r.s16(18), r.s16(16),
                 r.s16(14), r.u32(6), false);
        }
        break;
      default:
        break;  // a record this player does not draw: skipped by its size
    }
  }

  static std::u16string ansiText(std::span<const std::uint8_t> bytes) {
    std::u16string out;
    for (std::uint8_t b : bytes) out.push_back(static_cast<char16_t>(b));
    return out;
  }

  // A DIB stored at `at` to the end of the record, drawn from the source rectangle to the
  // logical destination rectangle. `fromBottom`: the source rectangle's y counts from the
  // bottom row of a bottom-up bitmap.
  void wmfDib(const Fields& r, std::size_t at, std::int64_t srcX, std::int64_t srcY,
              std::int64_t srcWidth, std::int64_t srcHeight, double x, double y, double width,
              double height, std::uint32_t rop, bool fromBottom) {
    if (!r.has(at, 4)) return;
    const Fields dib(r.bytes(at, r.size() - at));
    const std::optional<std::size_t> infoSize = bitmapInfoSize(dib);
    if (!infoSize || !dib.has(0, *infoSize)) return;
    const Fields info(dib.bytes(0, *infoSize));
    std::optional<TBitmap> bitmap =
        readDib(info, dib.bytes(*infoSize, dib.size() - *infoSize), raster_);
    if (!bitmap) return;
    drawDibRect(*bitmap, srcX, srcY, srcWidth, srcHeight, x, y, width, height, rop, fromBottom);
  }

  void drawDibRect(const TBitmap& dib, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
                   std::int64_t srcHeight, double x, double y, double width, double height,
                   std::uint32_t rop, bool fromBottom) {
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
    const std::int64_t top = fromBottom && !dib.topDown() ? dib.height() - srcY - srcHeight : srcY;
    drawDib(dib, srcX, top, srcWidth, srcHeight, x, y, width, height, rop);
  }

  // ---- enhanced metafile records ----

  static constexpr std::uint32_t kEmfPolyBezier = 2;
  static constexpr std::uint32_t kEmfPolygon = 3;
  static constexpr std::uint32_t kEmfPolyline = 4;
  static constexpr std::uint32_t kEmfPolyBezierTo = 5;
  static constexpr std::uint32_t kEmfPolylineTo = 6;
  static constexpr std::uint32_t kEmfPolyPolyline = 7;
  static constexpr std::uint32_t kEmfPolyPolygon = 8;
  static constexpr std::uint32_t kEmfSetWindowExt = 9;
  static constexpr std::uint32_t kEmfSetWindowOrg = 10;
  static constexpr std::uint32_t kEmfSetViewportExt = 11;
  static constexpr std::uint32_t kEmfSetViewportOrg = 12;
  static constexpr std::uint32_t kEmfSetPixel = 15;
  static constexpr std::uint32_t kEmfSetMapMode = 17;
  static constexpr std::uint32_t kEmfSetBkMode = 18;
  static constexpr std::uint32_t kEmfSetPolyFillMode = 19;
  static constexpr std::uint32_t kEmfSetTextAlign = 22;
  static constexpr std::uint32_t kEmfSetTextColor = 24;
  static constexpr std::uint32_t kEmfSetBkColor = 25;
  static constexpr std::uint32_t kEmfMoveTo = 27;
  static constexpr std::uint32_t kEmfSaveDc = 33;
  static constexpr std::uint32_t kEmfRestoreDc = 34;
  static constexpr std::uint32_t kEmfSetWorldTransform = 35;
  static constexpr std::uint32_t kEmfModifyWorldTransform = 36;
  static constexpr std::uint32_t kEmfSelectObject = 37;
  static constexpr std::uint32_t kEmfCreatePen = 38;
  static constexpr std::uint32_t kEmfCreateBrush = 39;
  static constexpr std::uint32_t kEmfDeleteObject = 40;
  static constexpr std::uint32_t kEmfEllipse = 42;
  static constexpr std::uint32_t kEmfRectangle = 43;
  static constexpr std::uint32_t kEmfRoundRect = 44;
  static constexpr std::uint32_t kEmfLineTo = 54;
  static constexpr std::uint32_t kEmfBeginPath = 59;
  static constexpr std::uint32_t kEmfCloseFigure = 61;
  static constexpr std::uint32_t kEmfFillPath = 62;
  static constexpr std::uint32_t kEmfStrokeAndFillPath = 63;
  static constexpr std::uint32_t kEmfStrokePath = 64;
  static constexpr std::uint32_t kEmfAbortPath = 68;
  static constexpr std::uint32_t kEmfBitBlt = 76;
  static constexpr std::uint32_t kEmfStretchBlt = 77;
  static constexpr std::uint32_t kEmfStretchDibits = 81;
  static constexpr std::uint32_t kEmfCreateFont = 82;
  static constexpr std::uint32_t kEmfExtTextOutA = 83;
  static constexpr std::uint32_t kEmfExtTextOutW = 84;
  static constexpr std::uint32_t kEmfPolyBezier16 = 85;
  static constexpr std::uint32_t kEmfPolygon16 = 86;
  static constexpr std::uint32_t kEmfPolyline16 = 87;
  static constexpr std::uint32_t kEmfPolyBezierTo16 = 88;
  static constexpr std::uint32_t kEmfPolylineTo16 = 89;
  static constexpr std::uint32_t kEmfPolyPolyline16 = 90;
  static constexpr std::uint32_t kEmfPolyPolygon16 = 91;
  static constexpr std::uint32_t kEmfCreateMonoBrush = 93;
  static constexpr std::uint32_t kEmfCreateDibPatternBrush = 94;
  static constexpr std::uint32_t kEmfExtCreatePen = 95;
  static constexpr std::uint32_t kEmfCreatePalette = 49;

  static constexpr std::uint32_t kStockObject = 0x80000000;
  static constexpr std::uint32_t kModifyIdentity = 1;
  static constexpr std::uint32_t kModifyLeft = 2;
  static constexpr std::uint32_t kModifyRight = 3;
  static constexpr std::uint32_t kModifySet = 4;

  void setEmfObject(std::uint32_t index, const Object& object) {
    if (index == 0 || index >= kMaxObjects) return;  // slot 0 is the metafile itself
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = object;
  }

  void selectStock(std::uint32_t which) {
    auto grey = [](std::uint8_t level) { return Brush{true, Paint{Color{level, level, level}}}; };
    switch (which) {
      case 0:  // white brush
        dc_.brush = grey(255);
        break;
      case 1:  // light grey brush
        dc_.brush = grey(192);
        break;
      case 2:  // grey brush
        dc_.brush = grey(128);
        break;
      case 3:  // dark grey brush
        dc_.brush = grey(64);
        break;
      case 4:  // black brush
        dc_.brush = grey(0);
        break;
      case 5:  // null brush
        dc_.brush.visible = false;
        break;
      case 6:  // white pen
        dc_.pen = Pen{true, Color{255, 255, 255}, 0};
        break;
      case 7:  // black pen
        dc_.pen = Pen{true, Color{0, 0, 0}, 0};
        break;
      case 8:  // null pen
        dc_.pen.visible = false;
        break;
      case 10:  // the fonts: the built-in one at its own size
      case 11:
      case 12:
      case 13:
      case 14:
      case 16:
        dc_.font = Font{};
        break;
      default:
        break;
    }
  }

  // `count` points of 32 bits (or 16 with `small`) each from `at`; none when they do not fit.
  static std::vector<LogicalPoint> emfPoints(const Fields& r, std::size_t at, std::uint64_t count,
                                             bool small) {
    const std::size_t size = small ? 4 : 8;
    std::vector<LogicalPoint> points;
    if (count > r.size() / size || !r.has(at, static_cast<std::size_t>(count) * size)) {
      return points;
    }
    points.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = at + i * size;
      if (small) {
        points.push_back({double(r.s16(p)), double(r.s16(p + 2))});
      } else {
        points.push_back({double(r.s32(p)), double(r.s32(p + 4))});
      }
    }
    return points;
  }

  void emfPolyPoints(std::uint32_t type, const Fields& r, bool small) {
    const std::vector<LogicalPoint> points = emfPoints(r, 28, r.u32(24), small);
    if (points.empty()) return;
    switch (type) {
      case kEmfPolygon:
      case kEmfPolygon16: {
        const std::size_t counts[1] = {points.size()};
        polygons(points, counts);
        break;
      }
      case kEmfPolyline:
      case kEmfPolyline16:
        polyline(points);
        break;
      case kEmfPolylineTo:
      case kEmfPolylineTo16:
        polylineTo(points);
        break;
      case kEmfPolyBezier:
      case kEmfPolyBezier16:
        polyline(flattenBeziers(points[0], std::span(points).subspan(1)));
        break;
      default: {  // the Bézier curves on from the current position
        const std::vector<LogicalPoint> flat = flattenBeziers({dc_.currentX, dc_.currentY}, points);
        polylineTo(std::span(flat).subspan(1));
        break;
      }
    }
  }

  void emfPolyPoly(bool closed, const Fields& r, bool small) {
    const std::uint32_t figures = r.u32(24);
    const std::uint32_t total = r.u32(28);
    if (figures > r.size() / 4 || !r.has(32, std::size_t{figures} * 4)) return;
    std::vector<std::size_t> counts;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < figures; ++i) {
      counts.push_back(r.u32(32 + 4 * i));
      sum += counts.back();
    }
    if (sum != total) return;
    const std::vector<LogicalPoint> points =
        emfPoints(r, 32 + std::size_t{figures} * 4, total, small);
    if (points.empty()) return;
    if (closed) {
      polygons(points, counts);
      return;
    }
    std::size_t at = 0;
    for (std::size_t count : counts) {
      polyline(std::span(points).subspan(at, count));
      at += count;
    }
  }

  std::optional<Transform> emfTransform(const Fields& r, std::size_t at) const {
    if (!r.has(at, 24)) return std::nullopt;
    const Transform t{r.f32(at),      r.f32(at + 4),  r.f32(at + 8),
                      r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
    for (double v : {t.m11, t.m12, t.m21, t.m22, t.dx, t.dy}) {
      if (!sane(v)) return std::nullopt;
    }
    return t;
  }

  // A DIB given by offsets and sizes inside the record.
  std::optional<TBitmap> emfDib(const Fields& r, std::size_t offsetsAt) {
    const std::uint32_t offInfo = r.u32(offsetsAt);
    const std::uint32_t infoSize = r.u32(offsetsAt + 4);
    const std::uint32_t offBits = r.u32(offsetsAt + 8);
    const std::uint32_t bitsSize = r.u32(offsetsAt + 12);
    if (infoSize == 0 || !r.has(offInfo, infoSize) || !r.has(offBits, bitsSize)) {
      return std::nullopt;
    }
    return readDib(Fields(r.bytes(offInfo, infoSize)), r.bytes(offBits, bitsSize), raster_);
  }

  void emfText(const Fields& r, bool wide) {
    if (!r.has(8, 68)) return;
    const double x = r.s32(36);
    const double y = r.s32(40);
    const std::uint32_t length = r.u32(44);
    const std::uint32_t offString = r.u32(48);
    const std::uint32_t options = r.u32(52);
    if (options & kTextOpaque) opaqueBox(r.s32(56), r.s32(60), r.s32(64), r.s32(68));
    const std::size_t unit = wide ? 2 : 1;
    if (length > r.size() || !r.has(offString, std::size_t{length} * unit)) return;
    std::u16string chars;
    for (std::size_t i = 0; i < length; ++i) {
      chars.push_back(wide ? static_cast<char16_t>(r.u16(offString + 2 * i))
                           : static_cast<char16_t>(r.bytes(offString + i, 1)[0]));
    }
    text(x, y, chars);
  }

  void emfRecord(std::uint32_t type, const Fields& r) {
    switch (type) {
      case kEmfPolygon:
      case kEmfPolyline:
      case kEmfPolylineTo:
      case kEmfPolyBezier:
      case kEmfPolyBezierTo:
        emfPolyPoints(type, r, false);
        break;
      case kEmfPolygon16:
      case kEmfPolyline16:
      case kEmfPolylineTo16:
      case kEmfPolyBezier16:
      case kEmfPolyBezierTo16:
        emfPolyPoints(type, r, true);
        break;
      case kEmfPolyPolygon:
      case kEmfPolyPolyline:
        emfPolyPoly(type == kEmfPolyPolygon, r, false);
        break;
      case kEmfPolyPolygon16:
      case kEmfPolyPolyline16:
        emfPolyPoly(type == kEmfPolyPolygon16, r, true);
        break;
      case kEmfSetWindowExt:
        if (r.has(8, 8)) {
          dc_.windowWidth = r.s32(8);
          dc_.windowHeight = r.s32(12);
        }
        break;
      case kEmfSetWindowOrg:
        if (r.has(8, 8)) {
          dc_.windowX = r.s32(8);
          dc_.windowY = r.s32(12);
        }
        break;
      case kEmfSetViewportExt:
        if (r.has(8, 8)) {
          dc_.viewportWidth = r.s32(8);
          dc_.viewportHeight = r.s32(12);
        }
        break;
      case kEmfSetViewportOrg:
        if (r.has(8, 8)) {
          dc_.viewportX = r.s32(8);
          dc_.viewportY = r.s32(12);
        }
        break;
      case kEmfSetMapMode:
        dc_.mapMode = r.u32(8);
        break;
      case kEmfSetBkMode:
        dc_.opaqueBackground = r.u32(8) == kBackgroundOpaque;
        break;
      case kEmfSetPolyFillMode:
        dc_.fillRule = r.u32(8) == kFillWinding ? FillRule::Winding : FillRule::EvenOdd;
        break;
      case kEmfSetTextAlign:
        dc_.textAlign = r.u32(8);
        break;
      case kEmfSetTextColor:
        dc_.textColor = colorRef(r.u32(8));
        break;
      case kEmfSetBkColor:
        dc_.backColor = colorRef(r.u32(8));
        break;
      case kEmfSetPixel:
        if (r.has(8, 12) && !inPath_) {
          const PointD p = toPixel(r.s32(8), r.s32(12));
          if (sane(p.x) && sane(p.y)) {
            raster_.plot(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)),
                         colorRef(r.u32(16)));
          }
        }
        break;
      case kEmfMoveTo:
        if (r.has(8, 8)) moveTo(r.s32(8), r.s32(12));
        break;
      case kEmfLineTo:
        if (r.has(8, 8)) {
          const LogicalPoint to{double(r.s32(8)), double(r.s32(12))};
          polylineTo(std::span(&to, 1));
        }
        break;
      case kEmfSaveDc:
        saveDc();
        break;
      case kEmfRestoreDc:
        restoreDc(r.s32(8));
        break;
      case kEmfSetWorldTransform:
        if (auto t = emfTransform(r, 8)) dc_.world = *t;
        break;
      case kEmfModifyWorldTransform: {
        const std::uint32_t mode = r.u32(32);
        if (mode == kModifyIdentity) {
          dc_.world = Transform{};
        } else if (auto t = emfTransform(r, 8)) {
          if (mode == kModifyLeft) dc_.world = t->followedBy(dc_.world);
          if (mode == kModifyRight) dc_.world = dc_.world.followedBy(*t);
          if (mode == kModifySet) dc_.world = *t;
        }
        break;
      }
      case kEmfSelectObject: {
        const std::uint32_t index = r.u32(8);
        if (index & kStockObject) {
          selectStock(index & ~kStockObject);
        } else if (index < objects_.size()) {
          select(objects_[index]);
        }
        break;
      }
      case kEmfDeleteObject:
        if (r.u32(8) < objects_.size()) objects_[r.u32(8)] = Object{};
        break;
      case kEmfCreatePen:
        if (r.has(8, 20)) {
          Object object;
          object.type = Object::Type::Pen;
          object.pen = penOf(r.u32(12), std::abs(double(r.s32(16))), r.u32(24));
          setEmfObject(r.u32(8), object);
        }
        break;
      case kEmfExtCreatePen:
        if (r.has(8, 36)) {
          Object object;
          object.type = Object::Type::Pen;
          const std::uint32_t style = r.u32(28);
          const double width = (style & kPenGeometric) ? double(r.u32(32)) : 0;
          object.pen = penOf(style, width, r.u32(40));
          if (r.u32(36) == kBrushNull) object.pen.visible = false;
          setEmfObject(r.u32(8), object);
        }
        break;
      case kEmfCreateBrush:
        if (r.has(8, 16)) {
          Object object;
          object.type = Object::Type::Brush;
          object.brush = brushOf(r.u32(12), r.u32(16), r.u32(20));
          setEmfObject(r.u32(8), object);
        }
        break;
      case kEmfCreateMonoBrush:
      case kEmfCreateDibPatternBrush: {
        Object object;
        object.type = Object::Type::Brush;
        object.brush.visible = false;  // the pattern's bitmap is not drawn
        setEmfObject(r.u32(8), object);
        break;
      }
      case kEmfCreatePalette: {
        Object object;
        object.type = Object::Type::Other;
        setEmfObject(r.u32(8), object);
        break;
      }
      case kEmfCreateFont:
        if (r.has(8, 8)) {
          Object object;
          object.type = Object::Type::Font;
          object.font.height = r.s32(12);
          setEmfObject(r.u32(8), object);
        }
        break;
      case kEmfRectangle:
      case kEmfRoundRect:  // drawn with square corners
        if (r.has(8, 16)) rectangle(r.s32(8), r.s32(12), r.s32(16), r.s32(20));
        break;
      case kEmfEllipse:
        if (r.has(8, 16)) ellipse(r.s32(8), r.s32(12), r.s32(16), r.s32(20));
        break;
      case kEmfBeginPath:
        path_.clear();
        inPath_ = true;
        break;
      case kEmfCloseFigure:
        if (inPath_ && !path_.empty()) path_.back().closed = true;
        break;
      case kEmfFillPath:
        fillPath(true, false);
        break;
      case kEmfStrokeAndFillPath:
        fillPath(true, true);
        break;
      case kEmfStrokePath:
        fillPath(false, true);
        break;
      case kEmfAbortPath:
        path_.clear();
        inPath_ = false;
        break;
      case kEmfStretchDibits:
        if (r.has(8, 72) && r.u32(64) != kDibPaletteColors) {
          if (auto dib = emfDib(r, 48)) {
            drawDibRect(*dib, r.s32(32), r.s32(36), r.s32(40), r.s32(44), r.s32(24), r.s32(28),
                        r.s32(72), r.s32(76), r.u32(68), true);
          }
        }
        break;
      case kEmfBitBlt:
        if (r.has(8, 92)) {
          if (auto dib = emfDib(r, 84)) {
            drawDibRect(*dib, r.s32(44), r.s32(48), r.s32(32), r.s32(36), r.s32(24), r.s32(28),
                        r.s32(32), r.s32(36), r.u32(40), false);
          }
        }
        break;
      case kEmfStretchBlt:
        if (r.has(8, 100)) {
          if (auto dib = emfDib(r, 84)) {
            drawDibRect(*dib, r.s32(44), r.s32(48), r.s32(100), r.s32(104), r.s32(24), r.s32(28),
                        r.s32(32), r.s32(36), r.u32(40), false);
          }
        }
        break;
      case kEmfExtTextOutA:
      case kEmfExtTextOutW:
        emfText(r, type == kEmfExtTextOutW);
        break;
      default:
        break;  // a record this player does not draw: skipped by its size
    }
  }

  Raster raster_;
  const MetafileLayout& layout_;
  int left_;
  int top_;
  int width_;
  int height_;
  DcState dc_;
  std::vector<DcState> saved_;
  std::vector<Object> objects_;
  bool inPath_ = false;
  std::vector<Figure> path_;
};

}  // namespace

void playMetafile(TBitmap& target, int x, int y, int width, int height,
                  std::span<const std::uint8_t> bytes, const MetafileLayout& layout) {
  if (!target.hasPixels() || width <= 0 || height <= 0) return;
  Player player(target, x, y, width, height, layout);
  if (layout.kind == MetafileKind::Wmf) {
    player.playWmf(bytes);
  } else {
    player.playEmf(bytes);
  }
}

}  // namespace picture::internal
