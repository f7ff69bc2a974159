// The objects of an EMF+ stream as its Object records describe them: brushes, pens, paths,
// regions, images, fonts and string formats. Each object's data begin with a graphics
// version; the readers take the fields after it through range-checked helpers and give
// nothing for data that do not hold what their fields say.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metafile/device_context.h"
#include "metafile/emfplus_fill.h"
#include "metafile/record_fields.h"

namespace picture::internal {

// A colour as EMF+ stores it: blue, green, red and alpha bytes.
inline Tint argbOf(std::uint32_t value) {
  return Tint{Color{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)},
              static_cast<std::uint8_t>(value >> 24)};
}

// Pixels top row first, each with its alpha.
struct PlusPixels {
  int width = 0;
  int height = 0;
  std::vector<Tint> tints;
};

struct PlusBrush {
  enum class Kind : std::uint8_t { Solid, Hatch, Texture, PathGradient, LinearGradient };
  Kind kind = Kind::Solid;
  Tint fore;  // solid, hatch lines, the start of a gradient, the centre of a path gradient
  Tint back;  // hatch gaps, the end of a gradient, the surround of a path gradient
  int hatch = 0;
  // Where a gradient runs (world units): the rectangle of a linear one, the centre and the
  // boundary's box of a path gradient.
  double x = 0, y = 0, width = 0, height = 0;
  // A path gradient's boundary: its box's corner (and the size above), and whether it is
  // round (an ellipse) rather than a rectangle.
  double boxLeft = 0, boxTop = 0;
  bool round = false;
  Transform transform;  // of the brush's own space onto the world
  std::shared_ptr<const PlusPixels> texture;
  std::uint32_t wrap = 0;  // 0 tiled, 1 flipped across, 2 flipped down, 3 both, 4 clamped
  // A gradient's blend, at positions from 0 to 1 along it (from the boundary in, for a path
  // gradient): the share of the end colour at each, or a colour each; none: even.
  std::vector<double> blendPositions;
  std::vector<double> blendFactors;
  std::vector<Tint> blendColors;
};

struct PlusPen {
  double width = 1;  // world units (or the pen's unit)
  std::uint32_t unit = 0;
  LineCap startCap = LineCap::Flat;
  LineCap endCap = LineCap::Flat;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dashes;  // in widths; none for a solid pen
  double dashOffset = 0;
  // Custom caps: the outline filled at each end, in widths, y running out along the line
  // from its end; none for the cap of the style.
  std::vector<LogicalPoint> startShape;
  std::vector<LogicalPoint> endShape;
  // Arrow caps: outlined rather than filled, and how far (in widths) the line stops short of
  // the end to meet the arrow's base.
  bool startOutlined = false, endOutlined = false;
  double startInset = 0, endInset = 0;
  bool inset = false;            // a closed figure's line inside it rather than on it
  std::vector<double> compound;  // stripes across the line: each one's start and end, 0 to 1
  PlusBrush brush;
};

// A path's figures, flattened: straight segments from point to point.
struct PlusPath {
  std::vector<LogicalPoint> points;
  std::vector<std::size_t> counts;
  std::vector<bool> closed;
};

// A region as its tree of nodes, the root first; a combining node's two children follow it.
struct PlusRegionNode {
  enum class Kind : std::uint8_t { Combine, Rect, Path, Empty, Infinite };
  Kind kind = Kind::Empty;
  std::uint32_t combine = 0;  // 1 and, 2 or, 3 xor, 4 exclude, 5 complement
  double x = 0, y = 0, width = 0, height = 0;
  PlusPath path;
  std::size_t left = 0, right = 0;  // children, by index
};

struct PlusFont {
  double emSize = 0;
  std::uint32_t unit = 0;
  std::uint32_t style = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
  std::string family;       // UTF-8
};

struct PlusStringFormat {
  std::uint32_t flags = 0;
  std::uint32_t align = 0;      // along the line: 0 near, 1 centre, 2 far
  std::uint32_t lineAlign = 0;  // across it
  // Space kept free before and after the lines, in ems; a format's own, or GDI+'s default.
  double leadingMargin = 1.0 / 6;
  double trailingMargin = 1.0 / 6;
  // How a line cut short ends: 0 as it is, 1 at a character, 2 at a word, 3 to 5 with an
  // ellipsis after a character, after a word, or in the middle of a path.
  std::uint32_t trimming = 1;
  double firstTabOffset = 0;   // world units
  std::vector<double> tabStops;  // world units, each from the one before
};

struct PlusImage {
  std::shared_ptr<const PlusPixels> pixels;  // a bitmap
  std::vector<std::uint8_t> metafile;        // a metafile inside, as its file holds it
};

// How an image is sampled past its edges: tiled (0), mirrored across x (1), y (2) or both
// (3), or in the clamp colour (4).
struct PlusImageAttributes {
  std::uint32_t wrap = 4;
  Tint clamp{Color{}, 0};
};

struct PlusObject {
  enum class Type : std::uint8_t {
    Invalid, Brush, Pen, Path, Region, Image, Font, StringFormat, ImageAttributes, CustomLineCap
  } type = Type::Invalid;
  PlusBrush brush;
  PlusPen pen;
  PlusPath path;
  std::vector<PlusRegionNode> region;
  PlusImage image;
  PlusFont font;
  PlusStringFormat format;
  PlusImageAttributes attributes;
};

// The brush or pen whose data begin at `at` (a brush after its version) or make `r` (a pen,
// its version first); nothing when they do not fit.
std::optional<PlusBrush> readPlusBrush(const Fields& r, std::size_t at, const SpendWork& spend);
std::optional<PlusPen> readPlusPen(const Fields& r, const SpendWork& spend);
// The path object at `at`, its version first.
std::optional<PlusPath> readPlusPath(const Fields& r, std::size_t at);

// Reads an object of `type` (the object record's type field) from its data; nothing when
// the data are not sound. Decoding a picture spends from `spend` first, a unit a pixel.
std::optional<PlusObject> readPlusObject(std::uint32_t type, const Fields& data,
                                         const SpendWork& spend);

// The points of a record's point data at `at`: `count` of them as floats, 16-bit integers
// (`compressed`) or relative steps (`relative`); none when they do not fit.
std::vector<LogicalPoint> plusPoints(const Fields& r, std::size_t at, std::uint64_t count,
                                     bool compressed, bool relative = false);

}  // namespace picture::internal
