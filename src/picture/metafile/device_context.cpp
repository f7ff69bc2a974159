/*
 * Turns the fields of pen, brush, font and palette records into the player's objects, keeps the
 * object table's slots, and maps logical coordinates to the target's pixels. A point goes first
 * through the world transform, then through the window, viewport and mapping mode to device units,
 * then from the picture's device frame onto the target rectangle; a WMF skips the middle step and
 * maps its window straight onto the target. The state that all of this reads is saved and restored
 * as a stack, and select and selectStock replace its pen, brush or font.
 */
#include "metafile/device_context.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "metafile/record_fields.h"
#include "core/pixel_codec.h"
#include "metafile/code_pages.h"
#include "metafile/symbol_fonts.h"

namespace picture::internal {
namespace {

// Guards the divisions by window extents: an extent of 0 divides as 1, so the result stays finite.
double nonZero(double v) { return v == 0 ? 1 : v; }

// Millimetres per logical unit of a metric or English mapping mode.
double metricUnit(std::uint32_t mode) {
  // The default case is twips: 25.4 / 1440 mm, a 1440th of an inch. LoEnglish is 0.01 inch, so
  // 0.254 mm.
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

}  // namespace

// The low style bits pick the dash, the higher ones the end cap and join; unknown cap or join bits
// fall back to round. Only the dash styles set `dash`, so solid, inside-frame and null pens keep
// 0.
Pen penOf(std::uint32_t style, double width, std::uint32_t color) {
  Pen pen;
  pen.visible = (style & kPenStyleMask) != kPenNull;
  const std::uint32_t dash = style & kPenStyleMask;
  if (dash >= kPenDash && dash <= kPenDashDotDot) pen.dash = static_cast<std::uint8_t>(dash);
  pen.insideFrame = dash == kPenInsideFrame;
  const std::uint32_t cap = style & kPenEndCapMask;
  const std::uint32_t join = style & kPenJoinMask;
  pen.cap = cap == kPenEndCapSquare ? LineCap::Square
            : cap == kPenEndCapFlat ? LineCap::Flat
                                    : LineCap::Round;
  pen.join = join == kPenJoinBevel   ? LineJoin::Bevel
             : join == kPenJoinMiter ? LineJoin::Miter
                                     : LineJoin::Round;
  pen.color = colorRef(color);
  pen.width = width;
  return pen;
}

// Missing flag bytes read as 0, so a cut-short record gives a plain font in the ANSI set. Bytes 4,
// 5 and 7 (precisions, pitch) are not used.
Font fontOf(double height, double width, double escapement, int weight,
            std::span<const std::uint8_t> flags, std::string face) {
  Font font;
  font.height = height;
  font.width = width;
  font.escapement = escapement;
  font.weight = weight;
  const auto flag = [&](std::size_t i) -> std::uint8_t { return i < flags.size() ? flags[i] : 0; };
  font.italic = flag(0) != 0;
  font.underline = flag(1) != 0;
  font.strikeOut = flag(2) != 0;
  font.charset = flag(3);
  font.quality = flag(6);
  font.face = std::move(face);
  const bool symbolFace = symbolFaceOf(font.face) != SymbolFace::None;
  // With the symbol set the text is decoded as U+F000 plus each byte.
  if (font.charset == kCharsetDefault && symbolFace) {
    font.charset = kCharsetSymbol;
  } else if (font.charset == kCharsetAnsi && symbolFace) {
    // The font mapper weighs the character set above the name: an ordinary face draws it.
    font.face.clear();
  } else if (font.charset == kCharsetDefault) {
    // The default set is the writer's system's; a face made for one code page tells which.
    if (const std::uint8_t own = charsetOfFace(font.face); own != kCharsetAnsi) font.charset = own;
  }
  return font;
}

// A hatch index above kLastHatch is not drawn as a hatch; it falls through to the hollow brush
// below.
Brush brushOf(std::uint32_t style, std::uint32_t color, std::uint32_t hatch) {
  Brush brush;
  brush.paint.color = colorRef(color);
  if (style == kBrushSolid) return brush;
  if (style == kBrushHatched && hatch <= kLastHatch) {
    brush.paint.hatch = static_cast<int>(hatch);
    return brush;
  }
  // Hollow, and pattern brushes without their bitmap: no fill.
  brush.visible = false;
  return brush;
}

namespace {

// A brush of the pattern `width` by `height` whose colours `colorAt(x, y)` gives.
template <typename ColorAt>
Brush brushOfPattern(int width, int height, bool monochrome, ColorAt colorAt) {
  // Colours are stored row by row, so pixel (x, y) sits at y * width + x.
  auto pattern = std::make_shared<Pattern>();
  pattern->width = width;
  pattern->height = height;
  pattern->colors.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pattern->colors.push_back(colorAt(x, y));
  }
  Brush brush;
  brush.paint.pattern = std::move(pattern);
  brush.monochrome = monochrome;
  return brush;
}

// The colour a monochrome pattern holds for a bit: black for 0, white for 1.
Color bitColor(bool one) { return one ? Color{255, 255, 255} : Color{0, 0, 0}; }

}  // namespace

Brush patternBrushOf(const TBitmap& bitmap, bool monochrome) {
  if (!bitmap.hasPixels()) {
    Brush hollow;
    hollow.visible = false;
    return hollow;
  }
  // For a multi-bit bitmap the threshold is a sum of 384: grey (128, 128, 128) becomes white (bit
  // 1), (127, 128, 128) black.
  return brushOfPattern(bitmap.width(), bitmap.height(), monochrome, [&](int x, int y) {
    const Color c = bitmap.pixel(x, y);
    if (!monochrome) return c;
    // The bit itself in a one-bit bitmap; in any other, light pixels stand for 1.
    return bitColor(bitmap.bitsPerPixel() == 1 ? readValue(bitmap.scanLine(y), x, 1) != 0
                                               : c.red + c.green + c.blue >= 3 * 128);
  });
}

Brush monochromeBrushOf(int width, int height, std::size_t stride,
                        std::span<const std::uint8_t> bits) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Checking the stride first keeps it at least 1, so the division cannot be by zero; dividing
  // instead of multiplying h * stride avoids overflow. Example: width 8, stride 2, height 8 with
  // 15 bytes: 15 / 2 = 7 < 8, so the brush is hollow.
  if (width <= 0 || height <= 0 || stride < (w + 7) / 8 || h > bits.size() / stride) {
    Brush hollow;
    hollow.visible = false;
    return hollow;
  }
  return brushOfPattern(width, height, true, [&](int x, int y) {
    return bitColor(readValue(bits.data() + static_cast<std::size_t>(y) * stride, x, 1) != 0);
  });
}

// Each entry's fourth byte, the flags, is dropped, and a trailing part shorter than four bytes is
// ignored.
Object paletteObject(std::span<const std::uint8_t> entries) {
  auto colors = std::make_shared<std::vector<Color>>();
  colors->reserve(entries.size() / 4);
  for (std::size_t at = 0; at + 4 <= entries.size(); at += 4) {
    colors->push_back(Color{entries[at], entries[at + 1], entries[at + 2]});
  }
  Object object;
  object.type = Object::Type::Palette;
  object.palette = std::move(colors);
  return object;
}

// Points are row vectors (x, y, 1) multiplied on the right, so this product applies this transform
// first: its translation is carried through `then`'s matrix before `then`'s own is added.
Transform Transform::followedBy(const Transform& then) const {
  return {m11 * then.m11 + m12 * then.m21,         m11 * then.m12 + m12 * then.m22,
          m21 * then.m11 + m22 * then.m21,         m21 * then.m12 + m22 * then.m22,
          dx * then.m11 + dy * then.m21 + then.dx, dx * then.m12 + dy * then.m22 + then.dy};
}

// ---- the object table ----

bool ObjectTable::add(const Object& object) {
  // The heap may hold indexes that put() has filled again, or the same index twice after repeated
  // frees; such entries are popped and discarded until a free one turns up.
  while (!freed_.empty()) {
    const std::size_t index = freed_.top();
    freed_.pop();
    if (slots_[index].type == Object::Type::Free) {
      slots_[index] = object;
      return true;
    }
  }
  // Appends only when no freed slot is left, and never beyond kMaxObjects.
  if (slots_.size() >= kMaxObjects) return false;
  slots_.push_back(object);
  return true;
}

void ObjectTable::put(std::size_t index, const Object& object) {
  if (index >= kMaxObjects) return;
  // Growing fills the new slots below `index` with free objects.
  if (index >= slots_.size()) slots_.resize(index + 1);
  slots_[index] = object;
}

void ObjectTable::remove(std::size_t index) {
  // Only an occupied slot is queued, so freeing an already free slot adds no entry.
  if (index >= slots_.size() || slots_[index].type == Object::Type::Free) return;
  slots_[index] = Object{};
  freed_.push(index);
}

const Object* ObjectTable::find(std::size_t index) const {
  if (index >= slots_.size() || slots_[index].type == Object::Type::Free) return nullptr;
  return &slots_[index];
}

// ---- the context ----

DeviceContext::DeviceContext(const MetafileLayout& layout, int x, int y, int width, int height)
    : layout_(layout), left_(x), top_(y), width_(width), height_(height) {
  // An enhanced metafile starts from the default window (0, 0, 1, 1) and sets its own with
  // records.
  if (layout.kind == MetafileKind::Wmf) {
    state_.windowX = layout.windowLeft;
    state_.windowY = layout.windowTop;
    state_.windowWidth = layout.windowWidth;
    state_.windowHeight = layout.windowHeight;
  }
}

PointD DeviceContext::toPixel(double x, double y) const {
  const Transform& w = state_.world;
  // The world transform in the same row-vector form as followedBy, before the mapping.
  return mapped(w.m11 * x + w.m21 * y + w.dx, w.m12 * x + w.m22 * y + w.dy);
}

PointD DeviceContext::mappingSigns() const {
  const PointD origin = mapped(0, 0);
  // Compares the images of unit steps from the origin, so the world transform plays no part.
  return {mapped(1, 0).x < origin.x ? -1.0 : 1.0, mapped(0, 1).y < origin.y ? -1.0 : 1.0};
}

PointD DeviceContext::mapped(double wx, double wy) const {
  if (layout_.kind == MetafileKind::Wmf) {
    // Example: a window 1000 wide shown 500 pixels wide puts x = 250 (window left 0) at left_ +
    // 125.
    return {left_ + (wx - state_.windowX) * width_ / nonZero(state_.windowWidth),
            top_ + (wy - state_.windowY) * height_ / nonZero(state_.windowHeight)};
  }
  double dx = 0;
  double dy = 0;
  const double lx = wx - state_.windowX;
  const double ly = wy - state_.windowY;
  switch (state_.mapMode) {
    case kMapIsotropic:
    case kMapAnisotropic:
      // Each axis is scaled by its own viewport-to-window ratio.
      dx = lx * state_.viewportWidth / nonZero(state_.windowWidth);
      dy = ly * state_.viewportHeight / nonZero(state_.windowHeight);
      break;
    case kMapLoMetric:
    case kMapHiMetric:
    case kMapLoEnglish:
    case kMapHiEnglish:
    case kMapTwips: {
      const double mm = metricUnit(state_.mapMode);
      // Example: HiMetric 100 units are 1 mm, so pixelsPerMmX device units.
      dx = lx * mm * layout_.pixelsPerMmX;
      dy = -ly * mm * layout_.pixelsPerMmY;  // y grows upwards
      break;
    }
    default:
      // Text and other modes: one logical unit is one device unit.
      dx = lx;
      dy = ly;
      break;
  }
  dx += state_.viewportX;
  dy += state_.viewportY;
  // The device frame the picture was made for is stretched onto the target rectangle.
  return {left_ + (dx - layout_.frameLeft) * width_ / layout_.frameWidth,
          top_ + (dy - layout_.frameTop) * height_ / layout_.frameHeight};
}

std::vector<PointD> DeviceContext::toPixels(std::span<const LogicalPoint> points) const {
  std::vector<PointD> out;
  out.reserve(points.size());
  for (const LogicalPoint& p : points) out.push_back(toPixel(p));
  return out;
}

double DeviceContext::pixelsAlongX(double length) const {
  const PointD a = toPixel(0, 0);
  const PointD b = toPixel(length, 0);
  // Measures the length of the mapped vector, so a rotated or mirrored transform still gives a
  // positive size.
  return std::hypot(b.x - a.x, b.y - a.y);
}

double DeviceContext::pixelsAlongY(double length) const {
  const PointD a = toPixel(0, 0);
  const PointD b = toPixel(0, length);
  return std::hypot(b.x - a.x, b.y - a.y);
}

namespace {

Rect wholePixels(PointD a, PointD b) {
  // Clamping to ±1e8 keeps lround's result within int; the corners are ordered after mapping
  // because a flipped mapping swaps them.
  auto whole = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e8, 1e8))); };
  return Rect{whole(std::min(a.x, b.x)), whole(std::min(a.y, b.y)), whole(std::max(a.x, b.x)),
              whole(std::max(a.y, b.y))};
}

}  // namespace

Rect DeviceContext::pixelRect(double left, double top, double right, double bottom) const {
  return wholePixels(toPixel(left, top), toPixel(right, bottom));
}

Rect DeviceContext::deviceRect(double left, double top, double right, double bottom) const {
  // A WMF has no device units apart from its window, so its rectangle goes through the window
  // mapping.
  if (layout_.kind == MetafileKind::Wmf)
    return wholePixels(mapped(left, top), mapped(right, bottom));
  auto onTarget = [&](double dx, double dy) {
    return PointD{left_ + (dx - layout_.frameLeft) * width_ / layout_.frameWidth,
                  top_ + (dy - layout_.frameTop) * height_ / layout_.frameHeight};
  };
  return wholePixels(onTarget(left, top), onTarget(right, bottom));
}

Transform DeviceContext::deviceToTarget() const {
  // The same scale and offset as onTarget in deviceRect, as a transform.
  const double sx = width_ / layout_.frameWidth;
  const double sy = height_ / layout_.frameHeight;
  return {sx, 0, 0, sy, left_ - layout_.frameLeft * sx, top_ - layout_.frameTop * sy};
}

Paint DeviceContext::fillPaint() const {
  Paint paint = state_.brush.paint;
  // Hatch gaps are filled with the background colour only for an opaque background; otherwise they
  // stay unset.
  if (paint.hatch >= 0 && state_.opaqueBackground) paint.gaps = state_.backColor;
  if (state_.brush.monochrome && paint.pattern) {
    // The pattern is copied so the shared one in the brush and object keeps its black and white.
    // Black pixels become the text colour, white the background colour.
    auto coloured = std::make_shared<Pattern>(*paint.pattern);
    for (Color& c : coloured->colors) c = c.red == 0 ? state_.textColor : state_.backColor;
    paint.pattern = std::move(coloured);
  }
  return paint;
}

double DeviceContext::penPixels() const {
  // A width of 1 or less draws one pixel whatever the scale.
  return state_.pen.width <= 1 ? 1 : pixelsAlongX(state_.pen.width);
}

void DeviceContext::save() {
  // Saves beyond kMaxSavedStates are dropped without notice.
  if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
}

void DeviceContext::restore(std::int64_t which) {
  // Example: with 3 saved states, -1 restores saved_[2] and -2 saved_[1]; 1 restores saved_[0].
  // The restored state and all later ones leave the stack. 0 or an index out of range changes
  // nothing.
  const std::int64_t keep =
      which < 0 ? static_cast<std::int64_t>(saved_.size()) + which : which - 1;
  if (keep < 0 || keep >= static_cast<std::int64_t>(saved_.size())) return;
  state_ = saved_[static_cast<std::size_t>(keep)];
  saved_.resize(static_cast<std::size_t>(keep));
}

void DeviceContext::select(const Object& object) {
  switch (object.type) {
    case Object::Type::Pen:
      state_.pen = object.pen;
      break;
    case Object::Type::Brush:
      state_.brush = object.brush;
      break;
    case Object::Type::Font:
      state_.font = object.font;
      break;
    default:
      break;
  }
}

void DeviceContext::selectStock(std::uint32_t which) {
  // The stock brushes before the null brush: white, light grey, grey, dark grey, black.
  constexpr std::uint8_t kStockBrushGreys[] = {255, 192, 128, 64, 0};
  if (which < std::size(kStockBrushGreys)) {
    const std::uint8_t level = kStockBrushGreys[which];
    // A stock brush replaces the whole brush, so any pattern, hatch or monochrome flag is dropped.
    state_.brush = Brush{true, Paint{Color{level, level, level}}};
  } else if (which == kStockNullBrush) {
    // Only hides the brush; its paint stays for a later brush that shares it.
    state_.brush.visible = false;
  } else if (which == kStockWhitePen || which == kStockBlackPen) {
    const std::uint8_t level = which == kStockWhitePen ? 255 : 0;
    // Width 0: a stock pen draws one pixel wide.
    state_.pen = Pen{true, Color{level, level, level}, 0};
  } else if (which == kStockNullPen) {
    state_.pen.visible = false;
  } else if ((which >= kStockFirstFont && which <= kStockLastFont) || which == kStockGuiFont) {
    state_.font = Font{};  // the built-in font at its own size
  }
}

}  // namespace picture::internal
