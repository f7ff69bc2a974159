// The readers of EMF+ brushes and pens. A brush is its type and the type's data: a colour, a
// hatch style and two colours, a texture, or a gradient with its wrap mode, its transform
// and its blend where the flags say. A pen is its flags, unit and width, the optional
// fields its flags name in their order, then its brush.
#include <algorithm>
#include <cmath>

#include "metafile/emfplus_images.h"
#include "metafile/emfplus_objects.h"
#include "metafile/metafile_records.h"

namespace picture::internal {
namespace {

constexpr std::size_t kVersion = 4;
// Positions a blend may have, at most.
constexpr std::uint32_t kMaxPositions = 4096;
// Edges a compound line's stripes may have, at most: each stripe is a line of its own.
constexpr std::uint32_t kMaxStripeEdges = 64;

enum : std::uint32_t {
  kPlusSolid = 0,
  kPlusHatch = 1,
  kPlusTexture = 2,
  kPlusPathGradient = 3,
  kPlusLinearGradient = 4,
};
enum : std::uint32_t {
  kBoundaryPath = 0x01,
  kBrushTransform = 0x02,
  kPresetColors = 0x04,
  kBlendFactorsH = 0x08,
  kBlendFactorsV = 0x10,
};

// Moves `at` past the brush's transform where its flags hold one, taking it when it is sane.
void transformIn(const Fields& r, std::size_t& at, std::uint32_t flags, PlusBrush& brush) {
  if (!(flags & kBrushTransform)) return;
  if (std::optional<Transform> t = transformAt(r, at)) brush.transform = *t;
  at += 24;
}

// A blend at `at`: the count of positions, the positions, then a colour or a factor each.
// An even blend is kept where it does not fit or its positions do not run from 0 to 1.
void blendIn(const Fields& r, std::size_t at, std::uint32_t flags, PlusBrush& brush) {
  const bool colours = (flags & kPresetColors) != 0;
  if (!colours && !(flags & (kBlendFactorsH | kBlendFactorsV))) return;
  const std::uint32_t count = r.u32(at);
  if (!r.has(at, 4) || count < 2 || count > kMaxPositions ||
      !r.has(at + 4, std::size_t{count} * 8)) {
    return;
  }
  std::vector<double> positions, factors;
  std::vector<Tint> tints;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double position = r.f32(at + 4 + 4 * std::size_t{i});
    const std::size_t value = at + 4 + 4 * std::size_t{count + i};
    if (!std::isfinite(position) || (i > 0 && position < positions.back())) return;
    positions.push_back(std::clamp(position, 0.0, 1.0));
    if (colours) {
      tints.push_back(argbOf(r.u32(value)));
    } else {
      const double factor = r.f32(value);
      if (!std::isfinite(factor)) return;
      factors.push_back(std::clamp(factor, 0.0, 1.0));
    }
  }
  brush.blendPositions = std::move(positions);
  brush.blendFactors = std::move(factors);
  brush.blendColors = std::move(tints);
}

// The box of a path gradient's boundary (a path, or points), after its surrounding colours:
// the gradient runs from the centre out to it. None (a width of 0) when it does not fit.
// Where the data after the boundary begin, or 0.
std::size_t pathGradientBounds(const Fields& r, std::size_t at, PlusBrush& brush) {
  const std::uint32_t colours = r.u32(at + 20);
  if (colours > r.size() / 4) return 0;
  const std::size_t from = at + 24 + std::size_t{colours} * 4;
  std::vector<LogicalPoint> boundary;
  std::size_t end = 0;
  if (r.u32(at) & kBoundaryPath) {
    if (std::optional<PlusPath> path =
            r.has(from + 4, r.u32(from)) ? readPlusPath(r, from + 4) : std::nullopt) {
      boundary = std::move(path->points);
      end = from + 4 + r.u32(from);
    }
  } else {
    boundary = plusPoints(r, from + 4, r.u32(from), false);
    end = from + 4 + 8 * std::size_t{r.u32(from)};
  }
  if (boundary.empty()) return 0;
  double left = boundary[0].x, top = boundary[0].y, right = left, bottom = top;
  for (const LogicalPoint& p : boundary) {
    if (!sane(p.x) || !sane(p.y)) return 0;
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  brush.width = right - left;
  brush.height = bottom - top;
  brush.round = boundary.size() > 4;  // an ellipse's curve rather than a rectangle
  brush.boxLeft = left;
  brush.boxTop = top;
  return end;
}

std::optional<PlusBrush> linearGradientAt(const Fields& r, std::size_t at) {
  // Flags, wrap, the rectangle, the two colours, two reserved fields, the optional data.
  if (!r.has(at, 40)) return std::nullopt;
  PlusBrush brush;
  brush.kind = PlusBrush::Kind::LinearGradient;
  const std::uint32_t flags = r.u32(at);
  brush.wrap = r.u32(at + 4);
  brush.x = r.f32(at + 8), brush.y = r.f32(at + 12);
  brush.width = r.f32(at + 16), brush.height = r.f32(at + 20);
  brush.fore = argbOf(r.u32(at + 24));
  brush.back = argbOf(r.u32(at + 28));
  std::size_t next = at + 40;
  transformIn(r, next, flags, brush);
  blendIn(r, next, flags, brush);
  return brush;
}

std::optional<PlusBrush> pathGradientAt(const Fields& r, std::size_t at) {
  // Flags, wrap, the centre's colour and place, the surrounding colours, the boundary, the
  // optional data.
  if (!r.has(at, 24)) return std::nullopt;
  PlusBrush brush;
  brush.kind = PlusBrush::Kind::PathGradient;
  brush.wrap = r.u32(at + 4);
  brush.fore = argbOf(r.u32(at + 8));
  brush.x = r.f32(at + 12), brush.y = r.f32(at + 16);
  brush.back = r.u32(at + 20) > 0 && r.has(at + 24, 4) ? argbOf(r.u32(at + 24)) : brush.fore;
  std::size_t next = pathGradientBounds(r, at, brush);
  if (next > 0) {
    transformIn(r, next, r.u32(at), brush);
    blendIn(r, next, r.u32(at), brush);
  }
  return brush;
}

std::optional<PlusBrush> textureAt(const Fields& r, std::size_t at, const SpendWork& spend) {
  // Flags, wrap, the transform where the flags say, then the image (with its version).
  if (!r.has(at, 12)) return std::nullopt;
  PlusBrush brush;
  brush.kind = PlusBrush::Kind::Texture;
  brush.wrap = r.u32(at + 4);
  std::size_t from = at + 8;
  transformIn(r, from, r.u32(at), brush);
  from += kVersion;
  if (!r.has(from, 4)) return std::nullopt;
  const Fields image(r.bytes(from, r.size() - from));
  std::optional<PlusImage> read = readPlusImage(image, spend);
  if (!read || !read->pixels) return std::nullopt;
  brush.texture = read->pixels;
  return brush;
}

LineCap capOf(std::uint32_t cap) {
  if (cap == 1) return LineCap::Square;
  if (cap == 2) return LineCap::Round;
  return LineCap::Flat;  // flat, and the triangle and anchor caps drawn flat
}

LineJoin joinOf(std::uint32_t join) {
  if (join == 1) return LineJoin::Bevel;
  if (join == 2) return LineJoin::Round;
  return LineJoin::Miter;
}

// The dash patterns of the pen's line styles, in widths.
std::vector<double> dashesOf(std::uint32_t style) {
  switch (style) {
    case 1:
      return {3, 1};
    case 2:
      return {1, 1};
    case 3:
      return {3, 1, 1, 1};
    case 4:
      return {3, 1, 1, 1, 1, 1};
    default:
      return {};
  }
}

// The width scale of a custom cap's data at `scaleAt`: 1 where it is not sound.
double widthScale(const Fields& cap, std::size_t scaleAt) {
  const double scale = cap.f32(scaleAt);
  return sane(scale) && scale > 0 && scale <= 100 ? scale : 1;
}

struct CapShape {
  std::vector<LogicalPoint> shape;
  bool outlined = false;
  double inset = 0;
};

// A custom cap of the default type: its flags, base cap, inset, stroke caps and join, miter
// limit, width scale and two hot spots, then the path it fills. Its first figure, scaled by
// the width scale; none for a cap without a fill path.
CapShape filledCapAt(const Fields& cap) {
  constexpr std::size_t kFixed = 8 + 48;
  constexpr std::uint32_t kCapFillPath = 1;
  if (cap.size() < kFixed + 4 || !(cap.u32(8) & kCapFillPath)) return {};
  const double scale = cap.f32(8 + 28);
  const std::optional<PlusPath> path =
      cap.has(kFixed + 4, cap.u32(kFixed)) ? readPlusPath(cap, kFixed + 4) : std::nullopt;
  if (!path || path->counts.empty() || !sane(scale) || scale <= 0 || scale > 100) return {};
  std::vector<LogicalPoint> shape(path->points.begin(),
                                  path->points.begin() + std::ptrdiff_t(path->counts[0]));
  for (LogicalPoint& p : shape) {
    if (!sane(p.x) || !sane(p.y)) return {};
    p = {p.x * scale, p.y * scale};
  }
  return {std::move(shape), false, 0};
}

// An adjustable arrow: its width and height (in widths), the middle inset of its base, whether
// it is filled, the caps and join of its outline, its width scale and two hot spots. Its
// point lies on the end of the line, which stops at the middle of its base.
CapShape arrowCapAt(const Fields& cap) {
  constexpr std::size_t kArrowSize = 8 + 52;
  if (cap.size() < kArrowSize) return {};
  const double scale = widthScale(cap, 8 + 32);
  const double width = cap.f32(8) * scale, height = cap.f32(12) * scale;
  const double middle = cap.f32(16) * scale;
  if (!sane(width) || !sane(height) || !sane(middle) || width <= 0 || height <= 0 || width > 1000 ||
      height > 1000) {
    return {};
  }
  const double notch = std::clamp(middle, 0.0, height);
  return {{{-width / 2, -height}, {0, 0}, {width / 2, -height}, {0, notch - height}},
          cap.u32(20) == 0,
          height - notch};
}

// A custom cap of `size` bytes at `at`: its version and type, then the type's data.
CapShape capShapeAt(const Fields& r, std::size_t at, std::uint32_t size) {
  if (!r.has(at, size) || size < 8) return {};
  const Fields cap(r.bytes(at, size));
  if (cap.u32(4) == 0) return filledCapAt(cap);
  if (cap.u32(4) == 1) return arrowCapAt(cap);
  return {};
}

// A compound line's stripes: their edges in pairs, from 0 to 1 in order. None where they are
// not sound, or are the one stripe of the whole width.
std::vector<double> compoundAt(const Fields& r, std::size_t at, std::uint32_t count) {
  if (count < 2 || count % 2 || count > kMaxStripeEdges || !r.has(at, std::size_t{count} * 4)) {
    return {};
  }
  std::vector<double> edges;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double edge = r.f32(at + 4 * std::size_t{i});
    if (!std::isfinite(edge) || edge < 0 || edge > 1 || (i > 0 && edge < edges.back())) return {};
    edges.push_back(edge);
  }
  if (edges.size() == 2 && edges[0] == 0 && edges[1] == 1) return {};
  return edges;
}

enum : std::uint32_t {
  kPenTransform = 0x1,
  kPenStartCap = 0x2,
  kPenEndCap = 0x4,
  kPenJoin = 0x8,
  kPenMiterLimit = 0x10,
  kPenLineStyle = 0x20,
  kPenDashedLineCap = 0x40,
  kPenDashedLineOffset = 0x80,
  kPenDashedLine = 0x100,
  kPenAlignment = 0x200,
  kPenCompoundLine = 0x400,
  kPenCustomStartCap = 0x800,
  kPenCustomEndCap = 0x1000,
};
constexpr std::uint32_t kAlignmentInset = 1;

// The custom caps at `at` where the flags hold them; moves `at` past them.
void customCapsIn(const Fields& r, std::size_t& at, std::uint32_t flags, PlusPen& pen) {
  for (const bool start : {true, false}) {
    if (!(flags & (start ? kPenCustomStartCap : kPenCustomEndCap)) || !r.has(at, 4)) continue;
    CapShape cap = capShapeAt(r, at + 4, r.u32(at));
    (start ? pen.startShape : pen.endShape) = std::move(cap.shape);
    (start ? pen.startOutlined : pen.endOutlined) = cap.outlined;
    (start ? pen.startInset : pen.endInset) = cap.inset;
    at += 4 + std::size_t{r.u32(at)};
  }
}

}  // namespace

std::optional<PlusBrush> readPlusBrush(const Fields& r, std::size_t at, const SpendWork& spend) {
  if (!r.has(at, 8)) return std::nullopt;
  PlusBrush brush;
  const std::uint32_t type = r.u32(at);
  at += 4;
  switch (type) {
    case kPlusSolid:
      brush.fore = argbOf(r.u32(at));
      return brush;
    case kPlusHatch:
      if (!r.has(at, 12)) return std::nullopt;
      brush.kind = PlusBrush::Kind::Hatch;
      brush.hatch = static_cast<int>(r.u32(at));
      brush.fore = argbOf(r.u32(at + 4));
      brush.back = argbOf(r.u32(at + 8));
      return brush;
    case kPlusLinearGradient:
      return linearGradientAt(r, at);
    case kPlusPathGradient:
      return pathGradientAt(r, at);
    case kPlusTexture:
      return textureAt(r, at, spend);
    default:
      return std::nullopt;
  }
}

std::optional<PlusPen> readPlusPen(const Fields& r, const SpendWork& spend) {
  if (!r.has(kVersion, 16)) return std::nullopt;
  PlusPen pen;
  const std::uint32_t flags = r.u32(kVersion + 4);
  pen.unit = r.u32(kVersion + 8);
  pen.width = std::abs(r.f32(kVersion + 12));
  std::size_t at = kVersion + 16;
  auto take = [&](std::uint32_t flag, std::size_t size) {
    const bool has = (flags & flag) && r.has(at, size);
    const std::size_t was = at;
    if (flags & flag) at += size;
    return has ? std::optional<std::size_t>(was) : std::nullopt;
  };
  take(kPenTransform, 24);
  if (auto f = take(kPenStartCap, 4)) pen.startCap = capOf(r.u32(*f));
  if (auto f = take(kPenEndCap, 4)) pen.endCap = capOf(r.u32(*f));
  if (auto f = take(kPenJoin, 4)) pen.join = joinOf(r.u32(*f));
  if (auto f = take(kPenMiterLimit, 4)) pen.miterLimit = std::clamp(double(r.f32(*f)), 1.0, 100.0);
  if (auto f = take(kPenLineStyle, 4)) pen.dashes = dashesOf(r.u32(*f));
  take(kPenDashedLineCap, 4);
  if (auto f = take(kPenDashedLineOffset, 4)) pen.dashOffset = r.f32(*f);
  if ((flags & kPenDashedLine) && r.has(at, 4)) {
    const std::uint32_t count = r.u32(at);
    if (count > 64 || !r.has(at + 4, std::size_t{count} * 4)) return std::nullopt;
    pen.dashes.clear();
    for (std::uint32_t i = 0; i < count; ++i) pen.dashes.push_back(r.f32(at + 4 + 4 * i));
    at += 4 + std::size_t{count} * 4;
  }
  if (auto f = take(kPenAlignment, 4)) pen.inset = r.u32(*f) == kAlignmentInset;
  if ((flags & kPenCompoundLine) && r.has(at, 4)) {
    pen.compound = compoundAt(r, at + 4, r.u32(at));
    at += 4 + std::size_t{r.u32(at)} * 4;
  }
  customCapsIn(r, at, flags, pen);
  for (double d : pen.dashes) {
    if (!std::isfinite(d) || d < 0) pen.dashes.clear();
  }
  if (!std::isfinite(pen.width) || !std::isfinite(pen.dashOffset)) return std::nullopt;
  std::optional<PlusBrush> brush = readPlusBrush(r, at + kVersion, spend);
  if (!brush) return std::nullopt;
  pen.brush = *brush;
  return pen;
}

}  // namespace picture::internal
