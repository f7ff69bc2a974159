// The readers of EMF+ objects. Every object's data start with a 4-byte graphics version.
#include "metafile/emfplus_objects.h"

#include <algorithm>
#include <cmath>

#include "metafile/emfplus_images.h"
#include "metafile/metafile_painter.h"
#include "metafile/metafile_text.h"

namespace picture::internal {
namespace {

// The graphics version takes 4 bytes at the start of each object's data, so the readers below add
// this to every field offset.
constexpr std::size_t kVersion = 4;
// Points a path may hold, at most.
constexpr std::uint32_t kMaxPathPoints = 262144;

// Path flags: point steps stored relative to the previous point, point types stored in runs, and
// points as 16-bit integers rather than floats.
enum : std::uint32_t {
  kPathRelative = 0x0800,
  kPathRunLengthTypes = 0x1000,
  kPathCompressed = 0x4000,
};
// The low four bits of a point's type give its kind; the 0x80 bit closes the figure after that
// point.
enum : std::uint8_t { kPointStart = 0, kPointLine = 1, kPointBezier = 3, kPointClose = 0x80 };

// Gives 0 past the end instead of failing, so callers must check `has` first where a missing byte
// matters.
std::uint8_t byteAt(const Fields& r, std::size_t at) {
  return r.has(at, 1) ? r.bytes(at, 1)[0] : 0;
}

// A relative coordinate: 7 bits in one byte, or 15 in two when the first byte's top bit is set.
std::optional<double> relativeCoordinate(const Fields& r, std::size_t& at) {
  // The first byte must be present; when the second is missing, `at` has already moved past the
  // first byte before the failure is reported.
  if (!r.has(at, 1)) return std::nullopt;
  const std::uint8_t first = byteAt(r, at++);
  // Bit 0x40 is the sign of a 7-bit two's-complement value, e.g. 0x05 gives 5 and 0x7F gives 127 -
  // 128 = -1.
  if (!(first & 0x80)) return double((first & 0x40) ? int(first) - 0x80 : int(first));
  if (!r.has(at, 1)) return std::nullopt;
  // Here bit 0x4000 is the sign, e.g. the bytes 0xC0 0x00 give 0x4000 - 0x8000 = -16384.
  const int value = ((first & 0x7F) << 8) | byteAt(r, at++);
  return double((value & 0x4000) ? value - 0x8000 : value);
}

// ---- paths, regions, fonts and formats ----

// The figures of `points` by their `types`, Bézier runs flattened.
PlusPath figuresOf(const std::vector<LogicalPoint>& points, const std::vector<std::uint8_t>& types) {
  PlusPath path;
  std::vector<LogicalPoint> figure;
  // Closes the open figure into `path`, recording its point count and whether it is closed; an
  // empty figure adds nothing.
  auto end = [&](bool closed) {
    if (!figure.empty()) {
      path.points.insert(path.points.end(), figure.begin(), figure.end());
      path.counts.push_back(figure.size());
      path.closed.push_back(closed);
    }
    figure.clear();
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint8_t kind = types[i] & 0x0F;
    // A start point, or any point with no figure open, begins a new figure; the previous figure is
    // kept as open.
    if (kind == kPointStart || figure.empty()) {
      end(false);
      figure.push_back(points[i]);
    } else if (kind == kPointBezier && i + 2 < points.size()) {
      const std::vector<LogicalPoint> flat =
          flattenBeziers(figure.back(), std::span(points).subspan(i, 3));
      figure.insert(figure.end(), flat.begin() + 1, flat.end());
      // Skips the two points the curve consumed, so the close test below reads the curve's end
      // point.
      i += 2;
    } else {
      figure.push_back(points[i]);
    }
    if (types[i] & kPointClose) end(true);
  }
  // Flushes the last figure as open when no close flag ended it.
  end(false);
  return path;
}

// A path object from `at` (its version first); nothing when it does not fit.
std::optional<PlusPath> pathAt(const Fields& r, std::size_t at) {
  if (!r.has(at + kVersion, 8)) return std::nullopt;
  const std::uint32_t count = r.u32(at + kVersion);
  const std::uint32_t flags = r.u32(at + kVersion + 4);
  // No buffer can hold more points than it has bytes, so larger counts are rejected before any
  // allocation.
  if (count > kMaxPathPoints || count > r.size()) return std::nullopt;
  std::size_t next = at + kVersion + 8;
  std::vector<LogicalPoint> points;
  if (flags & kPathRelative) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::optional<double> dx = relativeCoordinate(r, next);
      const std::optional<double> dy = relativeCoordinate(r, next);
      if (!dx || !dy) return std::nullopt;
      // Each step adds to the previous point, and the first adds to the origin, e.g. steps
      // (5,0),(-1,2) give (5,0),(4,2).
      const LogicalPoint last = points.empty() ? LogicalPoint{} : points.back();
      points.push_back({last.x + *dx, last.y + *dy});
    }
  } else {
    const bool small = (flags & kPathCompressed) != 0;
    points = plusPoints(r, next, count, small);
    if (points.size() != count) return std::nullopt;
    // Compressed points take two int16 values (4 bytes), others two floats (8 bytes); the types
    // follow the points.
    next += std::size_t{count} * (small ? 4 : 8);
  }
  std::vector<std::uint8_t> types;
  while (types.size() < count) {
    if (!r.has(next, 1)) return std::nullopt;
    if (flags & kPathRunLengthTypes) {  // a run: its length (low 6 bits), then the type
      // A run is clamped to the types still missing; a zero-length run adds nothing but still
      // moves on two bytes, so the loop always advances.
      const std::size_t run = std::min<std::size_t>(byteAt(r, next) & 0x3F, count - types.size());
      types.insert(types.end(), run, byteAt(r, next + 1));
      next += 2;
    } else {
      types.push_back(byteAt(r, next++));
    }
  }
  return figuresOf(points, types);
}

enum : std::uint32_t {
  kNodeRect = 0x10000000, kNodePath = 0x10000001, kNodeEmpty = 0x10000002,
  kNodeInfinite = 0x10000003,
};
constexpr std::size_t kMaxRegionNodes = 4096;

// The node at `at` and its children, into `nodes`; false when they do not fit.
bool regionNodeAt(const Fields& r, std::size_t& at, std::vector<PlusRegionNode>& nodes, int depth) {
  // Caps the node count and the recursion depth, so deep or looping data cannot exhaust the stack
  // or memory.
  if (!r.has(at, 4) || nodes.size() >= kMaxRegionNodes || depth > 64) return false;
  const std::uint32_t type = r.u32(at);
  at += 4;
  const std::size_t index = nodes.size();
  // The slot is reserved before the children are read, keeping a parent ahead of its children; the
  // node is built in a local because the recursion may reallocate `nodes`.
  nodes.emplace_back();
  PlusRegionNode node;
  if (type >= 1 && type <= 5) {
    node.kind = PlusRegionNode::Kind::Combine;
    node.combine = type;
    // The left child is the next node appended, and the right child starts wherever the left
    // subtree ends.
    node.left = nodes.size();
    if (!regionNodeAt(r, at, nodes, depth + 1)) return false;
    node.right = nodes.size();
    if (!regionNodeAt(r, at, nodes, depth + 1)) return false;
  } else if (type == kNodeRect && r.has(at, 16)) {
    node.kind = PlusRegionNode::Kind::Rect;
    node.x = r.f32(at), node.y = r.f32(at + 4), node.width = r.f32(at + 8);
    node.height = r.f32(at + 12);
    at += 16;
  } else if (type == kNodePath && r.has(at, 4)) {
    const std::uint32_t size = r.u32(at);
    std::optional<PlusPath> path = r.has(at + 4, size) ? pathAt(r, at + 4) : std::nullopt;
    if (!path) return false;
    node.kind = PlusRegionNode::Kind::Path;
    node.path = std::move(*path);
    // Moves past the declared path size rather than the bytes `pathAt` used, so the next node
    // starts where the size says.
    at += 4 + size;
  } else if (type == kNodeEmpty || type == kNodeInfinite) {
    node.kind = type == kNodeEmpty ? PlusRegionNode::Kind::Empty : PlusRegionNode::Kind::Infinite;
  } else {
    return false;
  }
  nodes[index] = std::move(node);
  return true;
}

// Em size, unit, style, reserved, the name's length, the name (UTF-16).
std::optional<PlusFont> fontAt(const Fields& r) {
  // The version is followed by 20 bytes: em size, unit, style, a reserved field, and the name's
  // length at offset 16.
  if (!r.has(kVersion, 20)) return std::nullopt;
  PlusFont font;
  font.emSize = r.f32(kVersion);
  font.unit = r.u32(kVersion + 4);
  font.style = r.u32(kVersion + 8);
  // Names longer than 64 UTF-16 units are cut; a name that runs past the data ends early and is
  // still kept.
  const std::uint32_t length = std::min<std::uint32_t>(r.u32(kVersion + 16), 64);
  std::u16string name;
  for (std::uint32_t i = 0; i < length && r.has(kVersion + 20 + 2 * i, 2); ++i) {
    name.push_back(static_cast<char16_t>(r.u16(kVersion + 20 + 2 * i)));
  }
  font.family = utf8Of(name);
  // A non-finite em size rejects the whole font.
  if (!std::isfinite(font.emSize)) return std::nullopt;
  return font;
}

// Flags, language, alignment, line alignment, digit substitution and its language, the
// first tab's offset, the hot key prefix, the leading and trailing margins, the tracking, the
// trimming, the number of tab stops and of character ranges, then the tab stops.
std::optional<PlusStringFormat> stringFormatAt(const Fields& r) {
  if (!r.has(kVersion, 16)) return std::nullopt;
  PlusStringFormat format{
      .flags = r.u32(kVersion), .align = r.u32(kVersion + 8), .lineAlign = r.u32(kVersion + 12)};
  // Data shorter than the full 56 bytes keep the struct's defaults, margins of 1/6 em and trimming
  // 1.
  if (!r.has(kVersion, 56)) return format;  // the short form: the rest as GDI+'s default
  const auto finite = [](double v, double otherwise) { return sane(v) ? v : otherwise; };
  format.firstTabOffset = finite(r.f32(kVersion + 24), 0);
  // Margins are in ems and kept within 0 to 16.
  format.leadingMargin = std::clamp(finite(r.f32(kVersion + 32), 0), 0.0, 16.0);
  format.trailingMargin = std::clamp(finite(r.f32(kVersion + 36), 0), 0.0, 16.0);
  format.trimming = r.u32(kVersion + 44);
  const std::uint32_t tabs = r.u32(kVersion + 48);
  constexpr std::uint32_t kMaxTabStops = 256;
  // Too many tab stops, or stops that do not fit, leave the list empty while the other fields are
  // kept.
  if (tabs <= kMaxTabStops && r.has(kVersion + 56, std::size_t{tabs} * 4)) {
    for (std::uint32_t i = 0; i < tabs; ++i) {
      format.tabStops.push_back(finite(r.f32(kVersion + 56 + 4 * std::size_t{i}), 0));
    }
  }
  return format;
}

}  // namespace

std::optional<PlusPath> readPlusPath(const Fields& r, std::size_t at) { return pathAt(r, at); }

std::vector<LogicalPoint> plusPoints(const Fields& r, std::size_t at, std::uint64_t count,
                                     bool compressed, bool relative) {
  std::vector<LogicalPoint> out;
  // Even one relative point needs two bytes, so a count above the size can never fit.
  if (count > r.size()) return out;
  if (relative) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::optional<double> dx = relativeCoordinate(r, at);
      const std::optional<double> dy = relativeCoordinate(r, at);
      if (!dx || !dy) return {};
      const LogicalPoint last = out.empty() ? LogicalPoint{} : out.back();
      out.push_back({last.x + *dx, last.y + *dy});
    }
    return out;
  }
  const std::size_t size = compressed ? 4 : 8;
  // `count` is at most `size()` here, so the product cannot overflow.
  if (!r.has(at, static_cast<std::size_t>(count) * size)) return out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t q = at + i * size;
    if (compressed) {
      out.push_back({double(r.s16(q)), double(r.s16(q + 2))});
    } else {
      out.push_back({double(r.f32(q)), double(r.f32(q + 4))});
    }
  }
  return out;
}

std::optional<PlusObject> readPlusObject(std::uint32_t type, const Fields& data,
                                         const SpendWork& spend) {
  PlusObject object;
  // Clamping keeps the cast within the enum's range; type 0 is Invalid and is rejected by the
  // default branch.
  object.type = static_cast<PlusObject::Type>(std::min<std::uint32_t>(type, 9));
  switch (object.type) {
    case PlusObject::Type::Brush: {
      std::optional<PlusBrush> brush = readPlusBrush(data, kVersion, spend);
      if (!brush) return std::nullopt;
      object.brush = std::move(*brush);
      return object;
    }
    case PlusObject::Type::Pen: {
      std::optional<PlusPen> pen = readPlusPen(data, spend);
      if (!pen) return std::nullopt;
      object.pen = std::move(*pen);
      return object;
    }
    case PlusObject::Type::Path: {
      // Starts at 0 because `pathAt` skips the version itself, while the brush reader above is
      // given the offset after it.
      std::optional<PlusPath> path = pathAt(data, 0);
      if (!path) return std::nullopt;
      object.path = std::move(*path);
      return object;
    }
    case PlusObject::Type::Region: {
      // The node count is skipped; the tree is read by its own structure instead.
      std::size_t at = kVersion + 4;  // after the node count
      if (!regionNodeAt(data, at, object.region, 0)) return std::nullopt;
      return object;
    }
    case PlusObject::Type::Image: {
      std::optional<PlusImage> image = readPlusImage(
          Fields(data.bytes(kVersion, data.size() > kVersion ? data.size() - kVersion : 0)), spend);
      if (!image) return std::nullopt;
      object.image = std::move(*image);
      return object;
    }
    case PlusObject::Type::Font: {
      std::optional<PlusFont> font = fontAt(data);
      if (!font) return std::nullopt;
      object.font = std::move(*font);
      return object;
    }
    case PlusObject::Type::StringFormat: {
      std::optional<PlusStringFormat> format = stringFormatAt(data);
      if (!format) return std::nullopt;
      object.format = std::move(*format);
      return object;
    }
    case PlusObject::Type::ImageAttributes:
      // Reserved, the wrap mode, the clamp colour, whether the clamp is the object's.
      if (data.has(kVersion, 12)) {
        object.attributes = {data.u32(kVersion + 4), argbOf(data.u32(kVersion + 8))};
      }
      return object;
    case PlusObject::Type::CustomLineCap:
      // No data are read for a custom line cap object.
      return object;
    default:
      return std::nullopt;
  }
}

}  // namespace picture::internal
