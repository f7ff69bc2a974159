// The metafile player's device context: the pen, brush and font in use, colours and modes,
// the object table the records create objects in, the mapping from logical units to the
// picture's pixels (window, viewport, mapping mode, world transform) and the saved states.
// It draws nothing; the painter draws with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "metafile/clip_region.h"
#include "metafile/metafile_player.h"
#include "metafile/metafile_raster.h"
#include "metafile/record_types.h"

namespace picture::internal {

struct Pen {
  bool visible = true;
  Color color{0, 0, 0};
  double width = 0;              // logical units; 0 or a cosmetic pen draws one pixel wide
  std::uint8_t dash = 0;         // the pen style: solid (0), dash, dot, dash-dot, dash-dot-dot
  LineCap cap = LineCap::Round;  // of a wide pen
  LineJoin join = LineJoin::Round;
  bool insideFrame = false;  // a wide pen drawn inside a figure's bounding rectangle
};

struct Brush {
  bool visible = true;
  Paint paint{Color{255, 255, 255}};
  // A pattern made from a one-bit bitmap, its 0 bits drawn in the text colour and its 1 bits
  // in the background colour at the time of the fill (its pattern holds black and white).
  bool monochrome = false;
};

struct Font {
  double height = 0;      // logical units; 0 is the default size
  double width = 0;       // average character width, logical units; 0 keeps the face's shape
  double escapement = 0;  // tenths of a degree, counter-clockwise
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint8_t charset = 0;
  std::uint8_t quality = 0;
  std::string face;  // UTF-8
};

struct Object {
  enum class Type : std::uint8_t {
    Free,
    Pen,
    Brush,
    Font,
    Region,
    Palette,
    Other
  } type = Type::Free;
  Pen pen;
  Brush brush;
  Font font;
  std::vector<Rect> region;  // logical units
  std::shared_ptr<const std::vector<Color>> palette;
};

// A palette of `entries`, four bytes each (red, green, blue, flags), as the palette records
// hold them.
Object paletteObject(std::span<const std::uint8_t> entries);

// A pen or brush as the creating records describe it: style, width, COLORREF, hatch.
Pen penOf(std::uint32_t style, double width, std::uint32_t color);
Brush brushOf(std::uint32_t style, std::uint32_t color, std::uint32_t hatch);
// A pattern brush of `bitmap`'s pixels; a hollow brush when it has none. A `monochrome` one
// keeps only each pixel's bit (its colours are black for 0 and white for 1).
Brush patternBrushOf(const TBitmap& bitmap, bool monochrome);
// A monochrome pattern brush of `height` rows of bits, `stride` bytes apart, the first bit of
// a byte its leftmost pixel; a hollow brush when the rows do not fit in `bits`.
Brush monochromeBrushOf(int width, int height, std::size_t stride,
                        std::span<const std::uint8_t> bits);
// A font as a LOGFONT describes it: height, width, escapement, weight, the eight flag bytes
// after the weight (italic, underline, strike-out, character set, two precisions, quality,
// pitch; none when the record is cut short) and the face name in UTF-8. A symbol face (Symbol,
// Wingdings, Webdings) asked for with the default set keeps its own symbol set, as the face
// that is found has no other; asked for with the ANSI set it gives way to an ordinary face,
// as the font mapper weighs the set above the name. The default set with a face made for one
// Asian code page (MS Gothic, SimSun, Batang, ...) is that page's set.
Font fontOf(double height, double width, double escapement, int weight,
            std::span<const std::uint8_t> flags, std::string face);

struct Transform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  // This transform followed by `then`.
  Transform followedBy(const Transform& then) const;
};

// A point of a record, in logical units.
struct LogicalPoint {
  double x = 0;
  double y = 0;
};

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  Color textColor{0, 0, 0};
  Color backColor{255, 255, 255};
  bool opaqueBackground = true;
  FillRule fillRule = FillRule::EvenOdd;
  double miterLimit = 10;
  // The clip region in pixels of the target (none: the whole picture), the meta region that
  // limits every clip (none: nothing more), and the pixels drawing reaches: the two together.
  std::shared_ptr<const ClipRegion> clip;
  std::shared_ptr<const ClipRegion> metaClip;
  std::shared_ptr<const ClipRegion> drawClip;
  std::uint32_t mix = kMixCopyPen;  // the binary raster operation of pens and brushes
  // The selected palette, which DIBs of palette indexes take their colours from (none: the
  // default palette, which such DIBs are not drawn with).
  std::shared_ptr<const std::vector<Color>> palette;
  std::uint32_t textAlign = 0;
  std::uint32_t mapMode = kMapText;
  double windowX = 0, windowY = 0, windowWidth = 1, windowHeight = 1;
  double viewportX = 0, viewportY = 0, viewportWidth = 1, viewportHeight = 1;
  Transform world;
  double currentX = 0, currentY = 0;  // logical
};

// The objects the records create, by index. A slot costs memory only once it is used, and
// finding the lowest free slot costs the logarithm of the slots freed, not a scan.
class ObjectTable {
 public:
  static constexpr std::size_t kMaxObjects = 65536;

  // Puts `object` in the lowest free slot, as Windows metafiles number their objects. Some
  // writers count their objects short, so the table grows past the slots the header declares
  // rather than drop one; false when all kMaxObjects slots are taken.
  bool add(const Object& object);
  // Puts `object` at `index`, as enhanced metafiles name their slots; ignored past the table.
  void put(std::size_t index, const Object& object);
  // Frees the slot; a free slot or one past the table is left as it is.
  void remove(std::size_t index);
  // The object at `index`, or nullptr for a free slot or one past the table.
  const Object* find(std::size_t index) const;

 private:
  std::vector<Object> slots_;
  // Slots below slots_.size() that were freed, lowest first; an entry whose slot has been
  // taken again since is dropped when it comes up.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> freed_;
};

class DeviceContext {
 public:
  // A context for drawing the picture of `layout` into the `width` by `height` pixels at
  // (x, y).
  DeviceContext(const MetafileLayout& layout, int x, int y, int width, int height);

  DcState& state() { return state_; }
  const DcState& state() const { return state_; }
  ObjectTable& objects() { return objects_; }

  // Logical units to the target's pixels, through the world transform and the mapping.
  PointD toPixel(double x, double y) const;
  PointD toPixel(LogicalPoint p) const { return toPixel(p.x, p.y); }
  std::vector<PointD> toPixels(std::span<const LogicalPoint> points) const;
  // Whether the mapping alone (without the world transform) keeps the directions of x and y
  // (+1) or turns them round (-1).
  PointD mappingSigns() const;
  // Pixels covered by `length` logical units along x (a pen width) or y (a font height).
  double pixelsAlongX(double length) const;
  double pixelsAlongY(double length) const;
  // Whether logical rectangles stay rectangles of pixels (no rotation or shear).
  bool axisAligned() const { return state_.world.m12 == 0 && state_.world.m21 == 0; }
  // The corners of a logical rectangle as whole pixels, left <= right and top <= bottom.
  Rect pixelRect(double left, double top, double right, double bottom) const;
  // The same for a rectangle in units of the device the picture was made for (the units of
  // an enhanced metafile's regions).
  Rect deviceRect(double left, double top, double right, double bottom) const;
  // Units of the device the picture was made for to the target's pixels.
  Transform deviceToTarget() const;
  // The width in pixels the current pen draws.
  double penPixels() const;
  // What a fill with the current brush puts down, with the colours it takes from the state.
  Paint fillPaint() const;

  void save();
  // A negative `which` goes back that many saved states; a positive one to that saved state.
  void restore(std::int64_t which);
  // Makes a pen, brush or font current; other objects change nothing.
  void select(const Object& object);
  // Makes one of the stock objects current (its number without the stock flag).
  void selectStock(std::uint32_t which);

 private:
  static constexpr std::size_t kMaxSavedStates = 1024;

  // Page units (after the world transform) to the target's pixels.
  PointD mapped(double wx, double wy) const;

  const MetafileLayout& layout_;
  int left_;
  int top_;
  int width_;
  int height_;
  DcState state_;
  std::vector<DcState> saved_;
  ObjectTable objects_;
};

}  // namespace picture::internal
