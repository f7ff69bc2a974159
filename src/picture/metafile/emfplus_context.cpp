/*
 * Draws EMF+ content onto a Painter's raster, holding the objects read from records (joining any
 * split over several records), a graphics state of world, container, page scale, smoothing and
 * clip, and the states saved by index. toTarget composes world, container, page scale,
 * device-to-target and a half-pixel shift; fill, stroke and image map points through it and hand
 * coverage fills with a shade to fillCovered. Clip regions are built from paths or region trees,
 * combined with the current clip and trimmed to the raster's area. drawPlus and drawGdi switch the
 * raster's limit between this clip and the GDI one. Metafile images are drawn nested, at most
 * kMaxNesting deep, with raster work spent first.
 */
#include "metafile/emfplus_context.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "io/byte_source.h"
#include "metafile/emfplus_images.h"
#include "metafile/emfplus_shade.h"
#include "metafile/metafile.h"
#include "metafile/metafile_records.h"

namespace picture::internal {
namespace {

// Metafiles inside metafiles are drawn this many deep, at most.
constexpr int kMaxNesting = 4;
// Per thread, so pictures drawn on different threads keep their own depth; only Nested changes it.
thread_local int nesting = 0;

// Coordinates (pixels) the raster's scan takes as they are, at most.
constexpr double kNearEnough = 1 << 26;

// The most bytes an object continued over several records may hold.
constexpr std::uint32_t kMaxObjectBytes = 1u << 28;

// Pixels of the device one unit covers, at `dpi`.
double unitFactor(std::uint32_t unit, double dpi) {
  // For example, at 96 dpi a point is 96 / 72 = 1.333 pixels and a millimetre 96 / 25.4 = 3.78.
  switch (unit) {
    case kUnitPoint: return dpi / 72;
    case kUnitInch: return dpi;
    case kUnitDocument: return dpi / 300;
    case kUnitMillimeter: return dpi / 25.4;
    default: return 1;  // world, display and pixel units: one device pixel
  }
}

// Counts the metafiles being drawn inside others while it lives.
struct Nested {
  // The destructor also runs when drawing throws, so the depth falls back as the exception leaves.
  Nested() { ++nesting; }
  ~Nested() { --nesting; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
};

// Whether the parallelogram of pixels `c` (top-left, top-right, bottom-left) is an upright
// rectangle, neither turned, slanted nor mirrored.
bool upright(std::span<const PointD> c) {
  // The strict comparisons make a zero-sized or mirrored parallelogram not upright; `c` needs at
  // least three points.
  constexpr double kNear = 1e-6;
  return std::abs(c[1].y - c[0].y) < kNear && std::abs(c[2].x - c[0].x) < kNear &&
         c[1].x > c[0].x && c[2].y > c[0].y;
}

// Whether `p` is one figure of four corners with level and upright sides (pixels), as a clip
// rectangle is; its left, top, right and bottom then in `box`.
bool levelBox(std::span<const PointD> p, std::span<const std::size_t> counts, double box[4]) {
  // The sides must be exactly level or upright, taken either across-first or down-first; the
  // negated comparisons also reject NaN and coordinates past kNearEnough. The box comes from the
  // opposite corners p[0] and p[2].
  if (counts.size() != 1 || counts[0] != 4 || p.size() != 4) return false;
  const bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!across && !down) return false;
  for (const PointD& q : p) {
    if (!(std::abs(q.x) <= kNearEnough) || !(std::abs(q.y) <= kNearEnough)) return false;
  }
  box[0] = std::min(p[0].x, p[2].x), box[1] = std::min(p[0].y, p[2].y);
  box[2] = std::max(p[0].x, p[2].x), box[3] = std::max(p[0].y, p[2].y);
  return true;
}

// The pixels whose centres lie inside `box`, within the raster's area: what the raster's scan
// of the figure finds, for the work it spends, without scanning each row.
std::optional<ClipRegion> boxRegion(Raster& raster, const double box[4]) {
  // The pixel at i has its centre at i + 0.5, so ceil(v - 0.5) is the first pixel whose centre is
  // at or past v: a box from 2.5 to 5.5 gives pixels 2, 3 and 4, and one from 2.6 gives 3 and 4.
  if (box[1] == box[3]) return ClipRegion();  // level edges cross no row of centres
  const auto centre = [](double v) { return static_cast<std::int64_t>(std::ceil(v - 0.5)); };
  const Rect& area = raster.area();
  const std::int64_t left = std::max<std::int64_t>(area.left, centre(box[0]));
  const std::int64_t top = std::max<std::int64_t>(area.top, centre(box[1]));
  const std::int64_t right = std::min<std::int64_t>(area.right, centre(box[2]));
  const std::int64_t bottom = std::min<std::int64_t>(area.bottom, centre(box[3]));
  // A unit for each of the two upright edges, three for each row they cross.
  const auto rows = static_cast<std::uint64_t>(std::max<std::int64_t>(bottom - top, 0));
  // Spent before the empty check, so an empty box still costs; rows 10 to 20 cost 2 + 30 = 32.
  // Running out gives no region, not an empty one.
  if (!raster.spend(2 + 3 * rows) || raster.exhausted()) return std::nullopt;
  if (left >= right || top >= bottom) return ClipRegion();
  return ClipRegion::rectangle({int(left), int(top), int(right), int(bottom)});
}

// `shade` copied rather than laid over: what it gives replaces what is there, whatever its
// alpha; only the edges' cover still mixes.
Shade copied(Shade shade) {
  // Any alpha above zero becomes 255 and zero stays zero, so a fully transparent tint still leaves
  // the target untouched.
  const auto opaque = [](Tint tint) {
    return Tint{tint.color, tint.alpha > 0 ? std::uint8_t{255} : std::uint8_t{0}};
  };
  shade.tint = opaque(shade.tint);
  if (shade.at) {
    shade.at = [at = std::move(shade.at), opaque](double x, double y) { return opaque(at(x, y)); };
  }
  return shade;
}

}  // namespace

// One closed figure of four corners going round the box, as a clip or fill path.
PlusPath rectanglePath(double x, double y, double width, double height) {
  return PlusPath{{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}, {4}, {true}};
}

// The device-to-target transform is taken once, at construction.
PlusContext::PlusContext(Painter& painter, double dpiX, double dpiY)
    : painter_(painter), dpiX_(dpiX), dpiY_(dpiY), deviceToTarget_(painter.dc().deviceToTarget()) {}

// A record that neither is continued nor matches the pending object is read at once, and a failed
// read empties the slot. Otherwise the pieces gather in pending_ up to the declared total, capped
// at kMaxObjectBytes, and are read when the total is reached or a piece is not marked continued.
// Example: total 10000 sent as 4000, 4000, 4000 waits after 8000, takes 2000 of the third and
// reads.
void PlusContext::takeObject(std::uint8_t id, std::uint32_t type,
                             std::span<const std::uint8_t> data, bool continued,
                             std::uint32_t total) {
  if (id >= kSlots || !raster().spend(kObjectWork)) return;
  // A piece of another id or type starts a new pending object, and the old bytes are dropped.
  const bool continues = !pending_.bytes.empty() && pending_.id == id && pending_.type == type;
  if (!continued && !continues) {
    pending_.bytes.clear();
    std::optional<PlusObject> read = readPlusObject(type, Fields(data), spendFrom(raster()));
    objects_[id] = read ? std::make_shared<const PlusObject>(std::move(*read)) : nullptr;
    return;
  }
  // Bytes past the total are never kept, so `room` is zero once it is reached.
  if (!continues) pending_ = {id, type, std::min(total, kMaxObjectBytes), {}};
  const std::size_t room = pending_.total > pending_.bytes.size()
                               ? pending_.total - pending_.bytes.size() : 0;
  pending_.bytes.insert(pending_.bytes.end(), data.begin(),
                        data.begin() + std::ptrdiff_t(std::min(room, data.size())));
  if (continued && pending_.bytes.size() < pending_.total) return;
  std::optional<PlusObject> read =
      readPlusObject(type, Fields(pending_.bytes), spendFrom(raster()));
  objects_[id] = read ? std::make_shared<const PlusObject>(std::move(*read)) : nullptr;
  pending_.bytes.clear();
}

// Null for an id out of range, an empty slot or an object of another type.
const PlusObject* PlusContext::object(std::size_t id, PlusObject::Type type) const {
  if (id >= kSlots || !objects_[id] || objects_[id]->type != type) return nullptr;
  return objects_[id].get();
}

// Points go through world, container, page scale, device-to-target, then the shift. Example: page
// unit millimetre, scale 1, 96 dpi: one unit becomes 3.78 device pixels before device-to-target.
Transform PlusContext::toTarget() const {
  const double sx = state_.pageScale * unitFactor(state_.pageUnit, dpiX_);
  const double sy = state_.pageScale * unitFactor(state_.pageUnit, dpiY_);
  // Without the half-pixel offset, GDI+ puts pixel centres at whole coordinates.
  const double offset = state_.halfPixelOffset ? 0 : 0.5;
  return state_.world.followedBy(state_.container)
      .followedBy(Transform{sx, 0, 0, sy, 0, 0})
      .followedBy(deviceToTarget_)
      .followedBy(Transform{1, 0, 0, 1, offset, offset});
}

// The transform is built once for all the points.
std::vector<PointD> PlusContext::toPixels(std::span<const LogicalPoint> points) const {
  const Transform t = toTarget();
  std::vector<PointD> out;
  out.reserve(points.size());
  for (const LogicalPoint& p : points) out.push_back(apply(t, p.x, p.y));
  return out;
}

// World lengths scale by the square root of the whole transform's determinant, so stretching x by
// 4 and y by 1 doubles them; other units use only device-to-target and the unit at the mean dpi:
// width 2 in points at 96 dpi, identity, is 2.67 pixels.
double PlusContext::pixelsOf(double length, std::uint32_t unit) const {
  const Transform t = unit == kUnitWorld ? toTarget() : deviceToTarget_;
  const double scale = std::sqrt(std::abs(t.m11 * t.m22 - t.m12 * t.m21));
  return length * scale * (unit == kUnitWorld ? 1 : unitFactor(unit, (dpiX_ + dpiY_) / 2));
}

// At most 4096 indexes are kept; past that only indexes already held are overwritten and new ones
// are dropped.
void PlusContext::save(std::uint32_t index) {
  if (saved_.size() < 4096 || saved_.contains(index)) saved_[index] = state_;
}

// An unknown index changes nothing; every saved index larger than this one is erased with it.
void PlusContext::restore(std::uint32_t index) {
  const auto found = saved_.find(index);
  if (found == saved_.end()) return;
  state_ = found->second;
  saved_.erase(found, saved_.end());  // the states saved after it go too
}

// Saves the state under `index`, then maps the source rectangle (in `unit`) onto the destination.
// Example: dest {10, 20, 200, 100}, source {0, 0, 100, 50} in pixels: scale 2 each way, offset
// (10, 20). A missing or zero-sized source keeps identity. The old world moves into the container
// and the world restarts at identity.
void PlusContext::beginContainer(std::uint32_t index, const double* dest, const double* source,
                                 std::uint32_t unit) {
  save(index);
  Transform inside;
  if (dest && source && source[2] != 0 && source[3] != 0) {
    const double f = unitFactor(unit, dpiX_) / unitFactor(kUnitPixel, dpiX_);
    const double sx = dest[2] / (source[2] * f), sy = dest[3] / (source[3] * f);
    inside = {sx, 0, 0, sy, dest[0] - source[0] * f * sx, dest[1] - source[1] * f * sy};
  }
  state_.container = inside.followedBy(state_.world.followedBy(state_.container));
  state_.world = Transform{};
}

// Mode 1 intersects, 2 unites, 3 is exclusive-or, 4 takes the region from the clip, 5 takes the
// clip from the region, and any other replaces. No clip counts as the whole raster; the result is
// trimmed to the area, and a failed combine leaves the clip as it was.
void PlusContext::combineClip(const ClipRegion& region, std::uint32_t mode) {
  const SpendWork spend = spendFrom(raster());
  const ClipRegion whole = ClipRegion::rectangle(raster().area());
  const ClipRegion& current = state_.clip ? *state_.clip : whole;
  std::optional<ClipRegion> next;
  switch (mode) {
    case 1: next = current.combined(region, RegionOp::And, spend); break;
    case 2: next = current.combined(region, RegionOp::Or, spend); break;
    case 3: next = current.combined(region, RegionOp::Xor, spend); break;
    case 4: next = current.combined(region, RegionOp::Diff, spend); break;
    case 5: next = region.combined(current, RegionOp::Diff, spend); break;
    default: next = region; break;
  }
  if (next) next = next->combined(whole, RegionOp::And, spend);
  if (next) state_.clip = std::make_shared<const ClipRegion>(std::move(*next));
}

// A single level box skips the raster's scan; an empty path gives an empty region.
std::optional<ClipRegion> PlusContext::regionOf(const PlusPath& path, FillRule rule) {
  const std::vector<PointD> points = toPixels(path.points);
  if (points.empty()) return ClipRegion();
  double box[4];
  if (levelBox(points, path.counts, box)) return boxRegion(raster(), box);
  return raster().regionOf(points, path.counts, rule);
}

// Rectangle nodes fill by winding, path nodes even-odd. Depth past 64, a bad index, or a failed
// child fails the whole tree.
std::optional<ClipRegion> PlusContext::regionOf(const std::vector<PlusRegionNode>& nodes,
                                                std::size_t at, int depth) {
  if (at >= nodes.size() || depth > 64) return std::nullopt;
  const PlusRegionNode& node = nodes[at];
  switch (node.kind) {
    case PlusRegionNode::Kind::Rect:
      return regionOf(rectanglePath(node.x, node.y, node.width, node.height), FillRule::Winding);
    case PlusRegionNode::Kind::Path: return regionOf(node.path, FillRule::EvenOdd);
    case PlusRegionNode::Kind::Empty: return ClipRegion();
    case PlusRegionNode::Kind::Infinite: return ClipRegion::rectangle(raster().area());
    case PlusRegionNode::Kind::Combine: break;
  }
  std::optional<ClipRegion> left = regionOf(nodes, node.left, depth + 1);
  std::optional<ClipRegion> right = regionOf(nodes, node.right, depth + 1);
  if (!left || !right) return std::nullopt;
  const SpendWork spend = spendFrom(raster());
  // Code 5 takes the left from the right; 0 and 1 intersect, 2 unites, 3 is exclusive-or, and 4 or
  // above takes the right from the left.
  if (node.combine == 5) return right->combined(*left, RegionOp::Diff, spend);
  constexpr RegionOp kOps[] = {RegionOp::And, RegionOp::And, RegionOp::Or, RegionOp::Xor,
                               RegionOp::Diff};
  return left->combined(*right, kOps[std::min<std::uint32_t>(node.combine, 4)], spend);
}

// Callers set the raster's limit this way before EMF+ drawing, and with drawGdi before GDI
// drawing.
void PlusContext::drawPlus() { raster().limitTo(state_.clip); }

// Only the raster's limit changes, not the saved clip, so a later drawPlus restores it; if the
// region cannot be built, the limit stays as it is.
void PlusContext::clipDrawingTo(const PlusPath& path) {
  std::optional<ClipRegion> region = regionOf(path, FillRule::Winding);
  const ClipRegion whole = ClipRegion::rectangle(raster().area());
  if (region) region = region->combined(state_.clip ? *state_.clip : whole, RegionOp::And,
                                        spendFrom(raster()));
  if (region) raster().limitTo(std::make_shared<const ClipRegion>(std::move(*region)));
}

void PlusContext::drawGdi() { raster().limitTo(painter_.state().drawClip); }

// A solid value is an ARGB colour; otherwise it is a slot, and a slot holding no brush gives
// nothing.
std::optional<PlusBrush> PlusContext::brushOf(bool solid, std::uint32_t value) const {
  if (solid) {
    PlusBrush brush;
    brush.fore = argbOf(value);
    return brush;
  }
  if (const PlusObject* o = object(value, PlusObject::Type::Brush)) return o->brush;
  return std::nullopt;
}

// The rendering origin goes through only the linear part of device-to-target, without its
// translation.
Shade PlusContext::shadeOf(const PlusBrush& brush) const {
  const Transform t = deviceToTarget_;
  const PointD origin{t.m11 * state_.originX + t.m21 * state_.originY,
                      t.m12 * state_.originX + t.m22 * state_.originY};
  Shade shade = brushShade(brush, toTarget(), origin);
  return state_.copy ? copied(std::move(shade)) : shade;
}

void PlusContext::fill(const PlusPath& path, FillRule rule, const PlusBrush& brush) {
  const std::vector<PointD> points = toPixels(path.points);
  fillCovered(raster(), points, path.counts, rule, shadeOf(brush), state_.smooth);
}

// Points already in pixels, filled by winding and without smoothing.
void PlusContext::fillPixels(std::span<const PointD> points, std::span<const std::size_t> counts,
                             const PlusBrush& brush) {
  fillCovered(raster(), points, counts, FillRule::Winding, shadeOf(brush), false);
}

// At least one pixel wide. A custom start or end shape replaces that end's cap with a flat one.
void PlusContext::stroke(const PlusPath& path, const PlusPen& pen) {
  StrokeStyle style{std::max(1.0, pixelsOf(pen.width, pen.unit)), pen.startCap, pen.endCap,
                    pen.join, pen.miterLimit, pen.dashes, pen.dashOffset, {}, {}};
  for (const LogicalPoint& p : pen.startShape) style.startShape.push_back({p.x, p.y});
  for (const LogicalPoint& p : pen.endShape) style.endShape.push_back({p.x, p.y});
  if (!style.startShape.empty()) style.startCap = LineCap::Flat;
  if (!style.endShape.empty()) style.endCap = LineCap::Flat;
  style.startOutlined = pen.startOutlined, style.endOutlined = pen.endOutlined;
  style.startInset = pen.startInset, style.endInset = pen.endInset;
  style.inset = pen.inset;
  style.compound = pen.compound;
  const std::vector<PointD> points = toPixels(path.points);
  StrokeOutline all;
  std::size_t first = 0;
  // Counts past the points are cut short, and the closed flag is read for each figure by the same
  // index.
  for (std::size_t i = 0; i < path.counts.size() && first < points.size(); ++i) {
    const std::size_t count = std::min(path.counts[i], points.size() - first);
    // Each stripe of a compound line is outlined on its own.
    if (!raster().spend(count * std::max<std::size_t>(1, style.compound.size() / 2))) return;
    StrokeOutline one = strokeOutline(std::span(points).subspan(first, count), path.closed[i], style);
    all.points.insert(all.points.end(), one.points.begin(), one.points.end());
    all.counts.insert(all.counts.end(), one.counts.begin(), one.counts.end());
    first += count;
  }
  // All figures are filled in one pass by winding, so overlapping outlines add rather than cancel.
  fillCovered(raster(), all.points, all.counts, FillRule::Winding, shadeOf(pen.brush),
              state_.smooth);
}

// Draws an upright metafile into a bitmap of the visible part of its bounding box, corners clamped
// to ±1e8 and rounded. Example: box (-10, 0, 90, 50) in clip (0, 0, 100, 100) gives seen (0, 0,
// 90, 50), and the picture is drawn at x -10, 100 wide, so its left strip falls off.
void PlusContext::metafileImage(std::span<const std::uint8_t> file,
                                std::span<const PointD, 4> corners) {
  double minX = corners[0].x, minY = corners[0].y, maxX = minX, maxY = minY;
  for (const PointD& p : corners) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const Rect& clip = raster().clip();
  const Rect box{int(std::lround(std::clamp(minX, -1e8, 1e8))), int(std::lround(std::clamp(minY, -1e8, 1e8))),
                 int(std::lround(std::clamp(maxX, -1e8, 1e8))), int(std::lround(std::clamp(maxY, -1e8, 1e8)))};
  const Rect seen{std::max(box.left, clip.left), std::max(box.top, clip.top),
                  std::min(box.right, clip.right), std::min(box.bottom, clip.bottom)};
  if (nesting >= kMaxNesting || seen.left >= seen.right || seen.top >= seen.bottom) return;
  const auto area = std::uint64_t(seen.right - seen.left) * std::uint64_t(seen.bottom - seen.top);
  // At most half of the work left, and the pixels themselves are paid for first.
  const std::uint64_t budget = std::min(raster().remaining() / 2, workBudget(area));
  if (!raster().spend(area) || !raster().spend(budget)) return;
  auto picture = std::make_shared<TBitmap>();
  try {
    MemorySource source(file);
    TMetafile inner;
    inner.loadFromSource(source);
    picture->setWidth(seen.right - seen.left);
    picture->setHeight(seen.bottom - seen.top);
    // What is there shows through where the picture inside draws nothing.
    for (int y = seen.top; y < seen.bottom; ++y) {
      for (int x = seen.left; x < seen.right; ++x) {
        picture->setPixel(x - seen.left, y - seen.top, raster().pixel(x, y));
      }
    }
    const Nested nested;
    inner.drawInto(*picture, box.left - seen.left, box.top - seen.top, box.right - box.left,
                   box.bottom - box.top, budget);
  } catch (const PictureError&) {
    return;  // a damaged picture inside is not drawn
  }
  // Sampled at the floor of each position and clamped to the bitmap, fully opaque, without
  // smoothing.
  Shade shade;
  shade.at = [picture, seen](double x, double y) {
    const int px = std::clamp(int(std::floor(x)) - seen.left, 0, picture->width() - 1);
    const int py = std::clamp(int(std::floor(y)) - seen.top, 0, picture->height() - 1);
    return Tint{picture->pixel(px, py), 255};
  };
  const std::size_t counts[1] = {4};
  fillCovered(raster(), corners, counts, FillRule::Winding, shade, false);
}

// Renders a turned metafile upright at about its side lengths. Example: a 1000 by 1000 raster and
// sides 4000 by 2000 shrink by √(1e6 / 8e6) ≈ 0.354 to 1414 by 707; sides are then kept between 1
// and 8192.
std::shared_ptr<const PlusPixels> PlusContext::turnedMetafile(std::span<const std::uint8_t> file,
                                                             std::span<const PointD> c) {
  // As many pixels as the parallelogram's sides are long, but no more than the target has
  // (a picture far larger than the target is drawn smaller and sampled up).
  constexpr double kMaxSide = 8192;
  double across = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
  double down = std::hypot(c[2].x - c[0].x, c[2].y - c[0].y);
  if (nesting >= kMaxNesting || !sane(across) || !sane(down)) return nullptr;
  const Rect& a = raster().area();
  const double room = std::max(double(a.right - a.left) * double(a.bottom - a.top), 65536.0);
  const double shrink = std::min(1.0, std::sqrt(room / std::max(across * down, 1.0)));
  across *= shrink, down *= shrink;
  const int width = int(std::lround(std::clamp(across, 1.0, kMaxSide)));
  const int height = int(std::lround(std::clamp(down, 1.0, kMaxSide)));
  const auto area = std::uint64_t(width) * std::uint64_t(height);
  // A third of the work left at most, spent twice over with twice the pixels.
  const std::uint64_t budget = std::min(raster().remaining() / 3, workBudget(area));
  if (!raster().spend(2 * area) || !raster().spend(2 * budget)) return nullptr;
  const Nested nested;
  std::optional<PlusPixels> pixels = renderedMetafile(file, width, height, budget);
  if (!pixels) return nullptr;
  return std::make_shared<const PlusPixels>(std::move(*pixels));
}

// The three destination points are top-left, top-right and bottom-left; the fourth corner is c1 +
// c2 - c0, so (0, 0), (10, 0), (0, 5) add (10, 5), and the corners go round in order.
void PlusContext::image(const PlusImage& image, const double* source,
                        std::span<const LogicalPoint, 3> dest,
                        const PlusImageAttributes* attributes) {
  const std::vector<PointD> c = toPixels(dest);
  const PointD corners[4] = {c[0], c[1], {c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y},
                             c[2]};
  std::shared_ptr<const PlusPixels> pixels = image.pixels;
  double whole[4] = {0, 0, 0, 0};
  if (!pixels) {
    if (image.metafile.empty()) return;
    // An upright metafile is drawn in place; a turned one is drawn upright and turned after.
    if (upright(c)) return metafileImage(image.metafile, corners);
    pixels = turnedMetafile(image.metafile, c);
    if (!pixels) return;
    // The rendered picture is sampled whole, in its own pixels.
    whole[2] = pixels->width, whole[3] = pixels->height;
    source = whole;
  }
  // The unit square onto the parallelogram, and back.
  const Transform onto{c[1].x - c[0].x, c[1].y - c[0].y, c[2].x - c[0].x,
                       c[2].y - c[0].y, c[0].x,          c[0].y};
  // A parallelogram of no area has no inverse and draws nothing.
  const std::optional<Transform> back = inverse(onto);
  if (!back) return;
  const std::size_t counts[1] = {4};
  Shade shade = imageShade(pixels, *back, source, state_.smoothImages, attributes);
  if (state_.copy) shade = copied(std::move(shade));
  fillCovered(raster(), corners, counts, FillRule::Winding, shade, state_.smooth);
}

}  // namespace picture::internal
