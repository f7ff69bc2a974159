// The EMF+ records that set how later drawing is composed: the compositing mode, the rendering
// origin that hatch patterns start from, and the two terminal-server records, which carry a
// whole graphics state and a clip of device rectangles at once.
#include "metafile/emfplus_records.h"
#include "metafile/metafile_records.h"

namespace picture::internal {
namespace {

// Rectangles a terminal-server clip may have, as the 15 bits of its count allow.
constexpr std::uint16_t kTsClipCount = 0x7FFF;
constexpr std::uint16_t kTsClipCompressed = 0x8000;
// The graphics state of a terminal-server record, before any palette.
constexpr std::size_t kTsGraphicsSize = 12 + 24;

std::int16_t signed16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Smoothing modes that anti-alias: high quality, anti-alias and anti-alias 8 by 8.
bool smoothingSmooths(std::uint8_t mode) { return mode == 2 || mode == 4 || mode == 5; }

}  // namespace

// Source over (0) or source copy (1), in the low byte of the flags.
void plusSetCompositingMode(PlusContext& c, const PlusRecord& r) {
  c.state().copy = (r.flags & 0xFF) == 1;
}

// The origin's x and y, in pixels of the device.
void plusSetRenderingOrigin(PlusContext& c, const PlusRecord& r) {
  if (!r.data.has(0, 8)) return;
  const auto x = static_cast<std::int32_t>(r.data.u32(0));
  const auto y = static_cast<std::int32_t>(r.data.u32(4));
  c.state().originX = std::clamp(x, -(1 << 24), 1 << 24);
  c.state().originY = std::clamp(y, -(1 << 24), 1 << 24);
}

// The smoothing mode, text hint, compositing mode and quality (a byte each), the rendering
// origin (16 bits each), the text contrast, the filter and pixel offset modes (a byte each),
// the world-to-device transform, then perhaps a palette, which draws nothing here.
void plusSetTsGraphics(PlusContext& c, const PlusRecord& r) {
  const Fields& d = r.data;
  if (!d.has(0, kTsGraphicsSize)) return;
  const std::optional<Transform> toDevice = transformAt(d, 12);
  if (!toDevice) return;
  const std::span<const std::uint8_t> modes = d.bytes(0, 4);
  PlusState& s = c.state();
  s.smooth = smoothingSmooths(modes[0]);
  s.smoothText = modes[1] != 1 && modes[1] != 2;
  s.copy = modes[2] == 1;
  s.originX = signed16(d.u16(4));
  s.originY = signed16(d.u16(6));
  const std::span<const std::uint8_t> filters = d.bytes(10, 2);
  s.smoothImages = filters[0] > 1;  // no filter and the point filter take the nearest pixel
  s.halfPixelOffset = filters[1] == 2 || filters[1] == 4;
  // The transform maps the world straight onto device pixels.
  s.world = *toDevice;
  s.container = Transform{};
  s.pageUnit = kUnitPixel;
  s.pageScale = 1;
}

// The number of rectangles in the low 15 bits of the flags; each rectangle's left, top,
// right and bottom as 16-bit device coordinates. The compressed form, whose coordinates are
// steps of one or two bytes from the rectangle before, is left: the clip stays as it was.
void plusSetTsClip(PlusContext& c, const PlusRecord& r) {
  const std::uint16_t count = r.flags & kTsClipCount;
  if ((r.flags & kTsClipCompressed) || !r.data.has(0, std::size_t{count} * 8)) return;
  PlusPath boxes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 8 * i;
    const double left = signed16(r.data.u16(at)), top = signed16(r.data.u16(at + 2));
    const double right = signed16(r.data.u16(at + 4)), bottom = signed16(r.data.u16(at + 6));
    const PlusPath box = rectanglePath(left, top, right - left, bottom - top);
    boxes.points.insert(boxes.points.end(), box.points.begin(), box.points.end());
    boxes.counts.push_back(4);
    boxes.closed.push_back(true);
  }
  // Device pixels, their edges on whole coordinates: the world is the device for a moment.
  const PlusState before = c.state();
  PlusState& s = c.state();
  s.world = s.container = Transform{};
  s.pageUnit = kUnitPixel;
  s.pageScale = 1;
  s.halfPixelOffset = true;
  std::optional<ClipRegion> region =
      boxes.points.empty() ? ClipRegion() : c.regionOf(boxes, FillRule::Winding);
  c.state() = before;
  if (region) c.combineClip(*region, 0);
}

}  // namespace picture::internal
